/*
 * Joins a TerminalView to a LocalProcess. The view registers itself as its own terminal delegate,
 * so the keys and pastes it produces go to the process through send and paste. Bytes that arrive
 * in dataReceived are fed back to the screen. Size, title, directory and exit events are passed on
 * to an optional processDelegate_, with this view named as their source. The destructor clears the
 * process's delegate before releasing it, so the release has no delegate left to call.
 */
#include "terminal/view/LocalProcessTerminalView.h"

#include <QMessageBox>

#include <algorithm>

namespace terminal {

LocalProcessTerminalView::LocalProcessTerminalView(QWidget* parent, const std::optional<QFont>& font)
    : TerminalView(parent, font)
    , process_(this)
{
    setTerminalDelegate(this);
}

LocalProcessTerminalView::~LocalProcessTerminalView()
{
    process_.setDelegate(nullptr);
    process_.release();
}

void LocalProcessTerminalView::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                            const std::optional<std::vector<std::string>>& environment,
                                            const std::optional<std::string>& execName)
{
    process_.startProcess(executable, args, environment, execName);
}

void LocalProcessTerminalView::sizeChanged(TerminalView&, int cols, int rows)
{
    // With no running process there is nothing to resize, and processDelegate_ is not told of the
    // new size either.
    if (!process_.running())
        return;
    process_.setWindowSize(getWindowSize());
    if (processDelegate_)
        processDelegate_->sizeChanged(*this, cols, rows);
}

void LocalProcessTerminalView::hostCurrentDirectoryUpdate(TerminalView&, const std::optional<QString>& directory)
{
    if (processDelegate_)
        processDelegate_->hostCurrentDirectoryUpdate(*this, directory);
}

void LocalProcessTerminalView::setTerminalTitle(TerminalView&, const QString& title)
{
    if (processDelegate_)
        processDelegate_->setTerminalTitle(*this, title);
}

void LocalProcessTerminalView::send(TerminalView&, std::span<const std::uint8_t> data)
{
    // Typed keys are sent as input; paste uses a separate send kind, and only that kind can be
    // refused.
    process_.send(data, LocalProcess::SendKind::input);
}

void LocalProcessTerminalView::paste(TerminalView&, std::span<const std::uint8_t> data)
{
    // Only a refused paste produces a warning; every other SendResult returns silently.
    if (process_.send(data, LocalProcess::SendKind::paste) != LocalProcess::SendResult::refused)
        return;
    // open() shows the box without blocking this call, and WA_DeleteOnClose frees it once it is
    // dismissed.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Paste Too Large"),
                                tr("The text was not pasted: the terminal is still sending an earlier paste, and this "
                                   "one would put more than 16 MB in waiting."),
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void LocalProcessTerminalView::processTerminated(LocalProcess&, std::optional<int> exitCode)
{
    if (processDelegate_)
        processDelegate_->processTerminated(*this, exitCode);
}

void LocalProcessTerminalView::dataReceived(std::span<const std::uint8_t> slice)
{
    feed(slice);
}

WindowSize LocalProcessTerminalView::getWindowSize()
{
    // Pixel sizes are clamped to 0..65535. For example, a cell area 70000 pixels wide is reported
    // as 65535, and a negative width is reported as 0.
    auto clamp16 = [](int value) { return std::clamp(value, 0, 65535); };
    const QRect area = cellArea();
    return {terminal().rows(), terminal().cols(), clamp16(area.width()), clamp16(area.height())};
}

} // namespace terminal
