/*
 * Ties a terminal pane's working directory to a shell session. TerminalContainerView builds a
 * header and a LocalProcessTerminalView, registers the view with the view model's session service,
 * and on its first show hands its directory to TerminalViewModel::update. A changed directory
 * starts the shell the first time; after that it sends a cd line whenever cdLine produces one. An
 * empty directory stops the session, and so does destroying the pane.
 */
#include "terminal/view/TerminalPane.h"

#include "terminal/process/ShellLaunch.h"
#include "terminal/view/LocalProcessTerminalView.h"

#include <platform/FilePath.h>

#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace terminal {

void TerminalSessionService::setSession(LocalProcessTerminalView* view)
{
    session_ = view;
    // A new view has no shell yet.
    hasStartedProcess_ = false;
}

void TerminalSessionService::start(const QUrl& workingDirectoryURL)
{
    if (!session_)
        return;
    // The folder is turned into an encoded local path string before it goes to shellLaunch or
    // cdLine.
    const std::string folder = platform::encodePath(platform::localPath(workingDirectoryURL)).toStdString();
    if (!hasStartedProcess_) {
        // Started in the folder, with its cd line typed when that is safe.
        startShell(session_->process(), shellLaunch(folder));
        hasStartedProcess_ = true;
        return;
    }
    // When cdLine gives no line, the running shell is left where it is.
    if (const auto line = cdLine(folder))
        session_->process().send(*line);
}

void TerminalSessionService::stop()
{
    // Only a process started by this service is released. The session is dropped either way, so
    // later start calls do nothing until setSession is called again.
    if (hasStartedProcess_ && session_)
        session_->process().release();
    hasStartedProcess_ = false;
    session_ = nullptr;
}

void TerminalViewModel::update(const std::optional<QUrl>& workingDirectoryURL)
{
    // An unchanged value, including two empty ones, does nothing, so the shell is neither
    // restarted nor sent another cd.
    if (workingDirectoryURL == workingDirectoryURL_)
        return;
    workingDirectoryURL_ = workingDirectoryURL;
    emit workingDirectoryURLChanged();
    applyWorkingDirectory();
}

void TerminalViewModel::applyWorkingDirectory()
{
    if (workingDirectoryURL_)
        sessionService_.start(*workingDirectoryURL_);
    else
        sessionService_.stop();
}

TerminalContainerView::TerminalContainerView(std::optional<QUrl> workingDirectoryURL, QWidget* parent)
    : QWidget(parent)
    , workingDirectoryURL_(std::move(workingDirectoryURL))
    , header_(new QLabel(tr("Terminal")))
{
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPixelSize(12);
    monospaced.setWeight(QFont::Normal);
    // The view is created without a parent; the layout below makes it a child of this widget.
    view_ = new LocalProcessTerminalView(nullptr, monospaced);
    view_->configureNativeColors();
    // Registered before the first show, which is where update starts the shell.
    viewModel_.sessionService().setSession(view_);

    QFont callout = header_->font();
    callout.setPixelSize(12);
    header_->setFont(callout);
    header_->setTextFormat(Qt::PlainText);
    header_->setContentsMargins(10, 4, 4, 4);
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::Window);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(view_, 1);
    // Focus given to the pane goes to the terminal view.
    setFocusProxy(view_);
}

TerminalContainerView::~TerminalContainerView()
{
    // The pane going away is the shell's end; a hidden pane keeps its shell.
    viewModel_.sessionService().stop();
}

void TerminalContainerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts the shell; showing the pane again after hiding it keeps the same
    // shell.
    if (appeared_)
        return;
    appeared_ = true;
    viewModel_.update(workingDirectoryURL_);
}

} // namespace terminal
