#include "entry/QuilloraApp.h"

#include "core/AppLogger.h"
#include "core/AppViewModel.h"
#include "core/LogStore.h"
#include "feedback/Plendra.h"
#include "feedback/board/FeedbackListView.h"
#include "terminal/view/TerminalPane.h"
#include "window/ContentView.h"
#include "window/DocumentLoadThread.h"
#include "window/LogsView.h"
#include "window/SettingsView.h"
#include "window/ViewParts.h"

#include <chatview/ChatView.h>
#include <platform/EndSignals.h>
#include <platform/FilePath.h>
#include <platform/FreedMemory.h>
#include <platform/UserDefaults.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace quillora {
namespace {

// The first main window of a run opens where the last one closed stood; a later one, at its size
// where the window manager places it. None opens larger than its screen's available area.
void placeMainWindow(ContentView& window, const std::optional<WindowFrame>& saved, bool first)
{
    QList<QRect> screens; // the primary screen's first
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens << primary->availableGeometry();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens << screen->availableGeometry();
    }
    if (saved && first) {
        const WindowFrame frame = saved->placedOn(screens);
        window.setGeometry(frame.geometry);
        if (frame.maximized)
            window.setWindowState(Qt::WindowMaximized);
        return;
    }
    QSize size = saved ? saved->geometry.size() : window.size();
    if (!screens.isEmpty())
        size = size.boundedTo(screens.first().size());
    window.resize(size);
}

void bringForward(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

QuilloraApp::QuilloraApp()
{
    AppLogger::takeInPlatformMessages();
    platform::keepHeapsCompact();
    plendra::Plendra::configure(QStringLiteral("5C21E8A7-0B93-4F6D-8E42-A917D3C06B5E"));
    auto config = plendra::Plendra::config();
    config.buttons.addButton.location = plendra::Configuration::AddButton::Location::navigationBar;
    plendra::Plendra::setConfig(config);
    auto theme = plendra::Plendra::theme();
    theme.primaryColor = QColor(0, 122, 255); // the system blue
    plendra::Plendra::setTheme(theme);
    // Asked to end by a signal (the session ending, `kill`, Ctrl+C or the loss of the terminal
    // that started it), the application ends as Quit ends it: the windows closed and their frame
    // saved, each window's chat tool and shell ended, every chat tool's group gone, then exit.
    // A second signal ends it at once, every chat tool's group killed first; the shells end with
    // their terminals.
    platform::onEndSignals(this, [] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
}

QuilloraApp::~QuilloraApp()
{
    // Windows refer to the view model; they go first.
    for (auto& window : mainWindows_)
        delete window.data();
    delete settingsWindow_.data();
    delete logsWindow_.data();
}

AppViewModel& QuilloraApp::appViewModel()
{
    if (!appViewModel_)
        appViewModel_ = std::make_unique<AppViewModel>(AppViewModelServices::standard());
    return *appViewModel_;
}

void QuilloraApp::launch(const QStringList& arguments)
{
    // The arguments are opened before the window shows the view model's selection: the file
    // restored from the last run is never loaded when another replaces it.
    QStringList refusals;
    for (const auto& argument : arguments) {
        const auto reason = openURL(urlFromArgument(argument));
        if (!reason)
            continue;
        // The argument as given, in its own bytes.
        std::fprintf(stderr, "quillora: %s: %s\n", platform::encodePath(argument).constData(), reason->toUtf8().constData());
        refusals << platform::displayedPath(argument) + QStringLiteral(": ") + *reason;
    }
    ContentView* window = newMainWindow();
    if (qEnvironmentVariable("QUILLORA_QUIT_AFTER_FIRST_PAINT") == u"1") {
        // The moment is told on standard output: the exit can come later, once work still under
        // way in the background (the whole of a long document being parsed) has ended.
        connect(
            window, &ContentView::contentPainted, QCoreApplication::instance(),
            [] {
                std::fputs("first paint\n", stdout);
                std::fflush(stdout);
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
    }
    if (refusals.isEmpty())
        return;
    QMessageBox* alert = makePlainAlert(window, QStringLiteral("Unable to Open"), refusals.join(u'\n'));
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert->open();
}

std::optional<QString> QuilloraApp::openURL(const QUrl& url)
{
    return appViewModel().handleDroppedURL(url);
}

QUrl QuilloraApp::urlFromArgument(const QString& argument)
{
    // A name on disk wins, so that "notes:v2.md" is the file, not a URL of the scheme "notes".
    const QString path = QDir::cleanPath(platform::absolutePath(argument));
    struct stat info {};
    if (::lstat(platform::encodePath(path).constData(), &info) != 0) {
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            return url;
    }
    return platform::fileURL(path);
}

ContentView* QuilloraApp::newMainWindow()
{
    WindowServices services;
    chat::installChatPane(services.panes);
    services.newWindow = [this] { newMainWindow(); };
    services.showSettings = [this] { showSettings(); };
    services.panes.makeFeedbackBoard = [] { return new plendra::FeedbackListView; };
    services.panes.makeTerminalPane = [](const std::optional<QUrl>& folder) -> QWidget* {
        auto* pane = new terminal::TerminalContainerView(folder);
        // Ctrl+Tab and Ctrl+Shift+Tab leave the terminal; every other key reaches its program.
        pane->terminalView()->setWindowKeys(ContentView::terminalPaneKeys());
        return pane;
    };
    auto* window = new ContentView(appViewModel(), std::move(services));
    window->setAttribute(Qt::WA_DeleteOnClose);
    std::erase_if(mainWindows_, [](const QPointer<ContentView>& closed) { return closed.isNull(); });
    placeMainWindow(*window, appViewModel().settingsStore().mainWindowFrame(), mainWindows_.empty());
    mainWindows_.emplace_back(window);
    window->show();
    return window;
}

void QuilloraApp::showSettings()
{
    if (!settingsWindow_)
        settingsWindow_ = new SettingsView(appViewModel(), [this](const QString& identifier) { openWindow(identifier); });
    bringForward(settingsWindow_);
}

void QuilloraApp::showLogs()
{
    if (!logsWindow_)
        logsWindow_ = new LogsView(LogStore::shared());
    bringForward(logsWindow_);
}

void QuilloraApp::openWindow(const QString& identifier)
{
    if (identifier == u"logs")
        showLogs();
}

int QuilloraApp::endRun(int status)
{
    if (!DocumentLoadThread::shared().isBusy())
        return status;
    QThreadPool::globalInstance()->waitForDone();
    platform::UserDefaults::standard()->flush();
    std::fflush(nullptr);
    // The session log is written line by line as it goes; nothing else is left to save.
    std::_Exit(status);
}

SettingsView* QuilloraApp::settingsWindow() const
{
    return settingsWindow_;
}

LogsView* QuilloraApp::logsWindow() const
{
    return logsWindow_;
}

std::vector<ContentView*> QuilloraApp::mainWindows() const
{
    std::vector<ContentView*> windows;
    for (const auto& window : mainWindows_) {
        if (window)
            windows.push_back(window);
    }
    return windows;
}

} // namespace quillora
