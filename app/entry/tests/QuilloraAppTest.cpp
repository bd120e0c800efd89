#include "entry/QuilloraApp.h"

#include "core/AppViewModel.h"
#include "core/DefaultsKeys.h"
#include "core/SettingsStore.h"
#include "window/LogsView.h"
#include "window/SettingsView.h"
#include "window/AppSidebarView.h"
#include "window/ContentView.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"
#include "feedback/Api.h"
#include "feedback/Plendra.h"
#include "feedback/WishModel.h"
#include "feedback/board/FeedbackListView.h"
#include "feedback/board/WishlistContainer.h"
#include "terminal/view/LocalProcessTerminalView.h"
#include "terminal/view/TerminalPane.h"
#include "window/AppDetailView.h"
#include "window/DetailViews.h"
#include "window/DocumentLoadThread.h"
#include "window/FeedbackButtonView.h"
#include "window/FileViewerModel.h"
#include "window/FileViewerView.h"
#include "window/FocusRing.h"
#include "window/MarkdownFileViewerBody.h"
#include "window/TextFileViewerBody.h"

#include "textviewer/view/TextView.h"

#include <chatview/ChatView.h>
#include <mddoc/Markdown.h>
#include <mdview/Host.h>

#include <platform/FilePath.h>
#include <platform/SecurityScopedResources.h>
#include <platform/UserDefaults.h>
#include <testsupport/CapturedStdout.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QScrollBar>
#include <QTreeView>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <iterator>
#include <latch>
#include <set>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QUrl& url, std::ostream* out) { *out << url.toString().toStdString(); }

using namespace quillora;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Every node of the window's tree, indented by depth, folders with a slash.
void appendRows(const FileTreeModel& model, const QModelIndex& parent, int depth, QStringList& lines)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        const bool folder = model.data(index, FileTreeModel::IsDirectoryRole).toBool();
        lines << QString(depth * 2, u' ') + model.data(index).toString() + (folder ? QStringLiteral("/") : QString());
        appendRows(model, index, depth + 1, lines);
    }
}

QString treeText(ContentView* window)
{
    QStringList lines;
    appendRows(*window->sidebar()->fileTree()->model(), {}, 0, lines);
    return lines.join(u'\n');
}


// The program in the terminal: a stand-in for the shell that reads its terminal raw and logs
// every byte it gets. SHELL names it while the object lives.
class StandInShell {
public:
    explicit StandInShell(const QString& folder)
        : m_log(folder + QStringLiteral("/keys.log"))
        , m_previous(qgetenv("SHELL"))
    {
        const QString script = folder + QStringLiteral("/stand-in-shell");
        writeFile(script, "#!/bin/sh\nstty raw -echo\nexec cat > '" + QFile::encodeName(m_log) + "'\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("SHELL", QFile::encodeName(script));
    }
    ~StandInShell() { qputenv("SHELL", m_previous); }

    QByteArray keys() const
    {
        QFile log(m_log);
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

private:
    QString m_log;
    QByteArray m_previous;
};

// A key as the window delivers it: to the widget with the focus, past the shortcuts first.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, key, modifiers);
}

// The parts of a window a keyboard walk stops at.
struct Panes {
    explicit Panes(ContentView* window)
        : window(window)
    {
    }
    QWidget* toolbarButton() const { return window->findChild<QToolBar*>()->widgetForAction(window->terminalToggle()); }
    QWidget* tree() const { return window->sidebar()->fileTree()->treeView(); }
    QWidget* document() const { return window->detail()->fileViewer()->findChild<mdview::DocumentView*>(); }
    QWidget* terminal() const
    {
        auto* pane = qobject_cast<terminal::TerminalContainerView*>(window->detail()->terminalPane());
        return pane ? pane->terminalView() : nullptr;
    }
    QWidget* composer() const
    {
        auto* chat = qobject_cast<chat::ChatView*>(window->detail()->chatPane());
        return chat ? chat->input()->composer() : nullptr;
    }
    ContentView* window;
};

// A window of the application over the project, its README shown, its shell started, the
// window active with the keyboard in the tree.
ContentView* openReadme(QuilloraApp& app, const QString& project)
{
    app.launch({project + QStringLiteral("/README.md")});
    const auto windows = app.mainWindows();
    if (windows.empty())
        return nullptr;
    ContentView* window = windows.front();
    const Panes panes(window);
    window->activateWindow();
    const bool ready = waitUntil(
        [&] {
            auto* pane = qobject_cast<terminal::TerminalContainerView*>(window->detail()->terminalPane());
            return QApplication::activeWindow() == window && panes.document() && panes.document()->isVisible() && pane
                && pane->terminalView()->process().running() && panes.tree()->hasFocus();
        },
        10000);
    return ready ? window : nullptr;
}

// The test main gives each test process a temporary HOME; the project lives beside it.
class QuilloraAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = QDir(dir.path()).filePath(QStringLiteral("project"));
        writeFile(project + QStringLiteral("/README.md"), "# Project\n");
        writeFile(project + QStringLiteral("/docs/guide.md"), "guide\n");
        // Defaults of this test only: nothing remembered by an earlier test of the process.
        previousDefaults = platform::UserDefaults::standard();
        platform::UserDefaults::setStandard(
            std::make_shared<platform::UserDefaults>(QDir(dir.path()).filePath(QStringLiteral("defaults.json"))));
    }

    void TearDown() override { platform::UserDefaults::setStandard(previousDefaults); }

    static ContentView* firstWindow(QuilloraApp& app)
    {
        const auto windows = app.mainWindows();
        return windows.empty() ? nullptr : windows.front();
    }

    QTemporaryDir dir;
    QString project;
    std::shared_ptr<platform::UserDefaults> previousDefaults;
};

TEST_F(QuilloraAppTest, ConfiguresTheFeedbackClientFirst)
{
    QuilloraApp app;
    EXPECT_EQ(plendra::Plendra::apiKey(), QStringLiteral("5C21E8A7-0B93-4F6D-8E42-A917D3C06B5E"));
    EXPECT_EQ(plendra::Plendra::config().buttons.addButton.location,
              plendra::Configuration::AddButton::Location::navigationBar);
    EXPECT_EQ(plendra::Plendra::theme().primaryColor, QColor(0, 122, 255));
}

TEST_F(QuilloraAppTest, TheFeedbackSheetHoldsTheBoard)
{
    // Nothing listens on port 1: the board asks and fails at once, without the network.
    plendra::Api::setShared(plendra::Api(QStringLiteral("http://127.0.0.1:1/api")));
    QuilloraApp app;
    ContentView* window = app.newMainWindow();
    window->setShowsFeedback(true);
    ASSERT_TRUE(window->feedbackSheet());
    auto* board = window->feedbackSheet()->findChild<plendra::FeedbackListView*>();
    ASSERT_TRUE(board);
    EXPECT_TRUE(board->container()->createButton()) << "the host puts the create button in the header";
    EXPECT_TRUE(waitUntil([&] { return board->container()->model().hasFetched(); }));
    window->setShowsFeedback(false);
    EXPECT_TRUE(waitUntil([&] { return !window->showsFeedback(); }));
    plendra::Api::setShared(plendra::Api(plendra::Api::baseURL()));
}

TEST_F(QuilloraAppTest, ANewProjectFolderReplacesTheTerminalPaneAndReapsTheOldShell)
{
    const QString other = QDir(dir.path()).filePath(QStringLiteral("other folder"));
    ASSERT_TRUE(QDir().mkpath(other));
    QuilloraApp app;
    app.launch({project});
    ContentView* window = firstWindow(app);
    ASSERT_NE(window, nullptr);
    auto pane = [&] { return qobject_cast<terminal::TerminalContainerView*>(window->detail()->terminalPane()); };
    auto shellIn = [](pid_t pid) { return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(); };
    ASSERT_TRUE(waitUntil([&] { return pane() && pane()->terminalView()->process().running(); }, 10000));
    const pid_t first = pane()->terminalView()->process().shellPid();
    // The child enters the folder between its fork and its exec.
    EXPECT_TRUE(waitUntil([&] { return shellIn(first) == QFileInfo(project).canonicalFilePath(); }, 5000));

    QPointer<QWidget> old = pane();
    app.openURL(QUrl::fromLocalFile(other));
    ASSERT_TRUE(waitUntil([&] { return pane() && pane() != old && pane()->terminalView()->process().running(); }, 10000));
    EXPECT_TRUE(old.isNull());
    const pid_t second = pane()->terminalView()->process().shellPid();
    EXPECT_TRUE(waitUntil([&] { return shellIn(second) == QFileInfo(other).canonicalFilePath(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(first)); }, 5000));
}

TEST_F(QuilloraAppTest, CommandLineArgumentsBecomeURLs)
{
    const QString odd = project + QStringLiteral("/notes:v2.md");
    writeFile(odd, "x");
    QDir::setCurrent(project);
    const std::vector<std::pair<QString, QUrl>> cases = {
        {project, QUrl::fromLocalFile(project)},
        {QStringLiteral("docs/../docs"), QUrl::fromLocalFile(project + QStringLiteral("/docs"))},
        {QStringLiteral("notes:v2.md"), QUrl::fromLocalFile(odd)},
        {QStringLiteral("missing.md"), QUrl::fromLocalFile(project + QStringLiteral("/missing.md"))},
        {QStringLiteral("file:///tmp"), QUrl(QStringLiteral("file:///tmp"))},
        {QStringLiteral("http://localhost/page"), QUrl(QStringLiteral("http://localhost/page"))},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(QuilloraApp::urlFromArgument(argument), expected) << argument.toStdString();

    // Made absolute against the working folder's own bytes.
    const QByteArray odder = QFile::encodeName(project) + "/bad\xff";
    ASSERT_EQ(::mkdir(odder.constData(), 0755), 0);
    {
        const testsupport::FileWithRawName file(odder + "/a.md", "x");
        ASSERT_EQ(::chdir(odder.constData()), 0);
        const QUrl url = QuilloraApp::urlFromArgument(QStringLiteral("a.md"));
        QDir::setCurrent(dir.path());
        EXPECT_EQ(url, platform::fileURL(platform::decodePath(file.path())));
    }
    ::rmdir(odder.constData()); // the temporary folder's removal cannot name it
}

TEST_F(QuilloraAppTest, ShowsTheTreeFollowsTheDiskAndQuitsCleanly)
{
    auto app = std::make_unique<QuilloraApp>();
    app->launch({project});
    auto* window = firstWindow(*app);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(waitUntil([&] { return treeText(window).contains(QStringLiteral("guide.md")); }))
        << treeText(window).toStdString();
    EXPECT_EQ(treeText(window), QStringLiteral("project/\n  docs/\n    guide.md\n  README.md"));

    // A change on disk reaches the tree through the watcher and one rescan.
    writeFile(project + QStringLiteral("/docs/new.md"), "new\n");
    ASSERT_TRUE(waitUntil([&] { return treeText(window).contains(QStringLiteral("new.md")); }, 5000))
        << treeText(window).toStdString();

    // A second main window shows the same project.
    auto* second = app->newMainWindow();
    EXPECT_EQ(treeText(second), treeText(window));

    // Settings and the session logs are single windows; the logs open from the settings, and a
    // second request, with the window open or closed, brings the same one forward.
    app->showSettings();
    SettingsView* settings = app->settingsWindow();
    app->showSettings();
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_FALSE(app->logsWindow());
    settings->showLogsButton()->click();
    LogsView* logs = app->logsWindow();
    ASSERT_TRUE(logs);
    EXPECT_TRUE(logs->isVisible());
    EXPECT_EQ(logs->objectName(), QStringLiteral("logs"));
    EXPECT_EQ(logs->windowTitle(), QStringLiteral("Session Logs"));
    settings->showLogsButton()->click();
    logs->close();
    settings->showLogsButton()->click();
    EXPECT_EQ(app->logsWindow(), logs);
    EXPECT_TRUE(logs->isVisible());
    int logWindows = 0;
    for (QWidget* topLevel : QApplication::topLevelWidgets())
        logWindows += qobject_cast<LogsView*>(topLevel) != nullptr;
    EXPECT_EQ(logWindows, 1);

    writeFile(project + QStringLiteral("/.hidden"), "");
    settings->hiddenFilesToggle()->click();
    ASSERT_TRUE(waitUntil([&] { return treeText(window).contains(QStringLiteral(".hidden")); }))
        << treeText(window).toStdString();

    QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
    EXPECT_EQ(QApplication::exec(), 0);
    app.reset();
}

TEST_F(QuilloraAppTest, ASecondLaunchRestoresTheProjectAndFile)
{
    {
        QuilloraApp first;
        first.launch({project + QStringLiteral("/README.md")});
        EXPECT_EQ(first.appViewModel().selectedFile()->url, QUrl::fromLocalFile(project + QStringLiteral("/README.md")));
    }
    QuilloraApp second;
    second.launch({});
    EXPECT_EQ(second.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project));
    ASSERT_TRUE(second.appViewModel().selectedFile());
    EXPECT_EQ(second.appViewModel().selectedFile()->name, QStringLiteral("README.md"));
}

// Starts with a file named on the command line after a run that showed a long document, many
// times over, the file named in the remembered project and in another folder: the document
// remembered is never opened, whatever the timing of the loads.
TEST_F(QuilloraAppTest, AStartWithAFileNamedReadsNoOtherFile)
{
    QByteArray document;
    for (int section = 0; document.size() < (8 << 20); ++section)
        document += "## Section " + QByteArray::number(section)
            + "\n\nA paragraph with *marks* and `code`, long enough to wrap once in the viewer.\n\n- an item\n- another\n\n";
    const QString remembered = project + QStringLiteral("/long.md");
    writeFile(remembered, document);
    const QString inProject = project + QStringLiteral("/named.md");
    const QString elsewhere = QDir(dir.path()).filePath(QStringLiteral("elsewhere/named.md"));
    writeFile(inProject, "# Named\n");
    writeFile(elsewhere, "# Named elsewhere\n");
    {
        QuilloraApp last;
        last.launch({remembered});
    }
    ASSERT_TRUE(waitUntil([] { return !DocumentLoadThread::shared().isBusy(); }, 60000));
    // The settings of that run, which each start begins from.
    platform::UserDefaults::standard()->flush();
    const QString settings = QDir(dir.path()).filePath(QStringLiteral("defaults.json"));
    const QString startSettings = QDir(dir.path()).filePath(QStringLiteral("start.json"));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(remembered).constData(), IN_OPEN | IN_ACCESS), 0);
    for (const QString& named : {inProject, elsewhere}) {
        for (int run = 0; run < 10; ++run) {
            SCOPED_TRACE(named.toStdString() + " run " + std::to_string(run));
            QFile::remove(startSettings);
            ASSERT_TRUE(QFile::copy(settings, startSettings));
            platform::UserDefaults::setStandard(std::make_shared<platform::UserDefaults>(startSettings));
            {
                QuilloraApp app;
                app.launch({named});
                ContentView* window = firstWindow(app);
                ASSERT_TRUE(window);
                const FileViewerModel& model = window->detail()->fileViewer()->model();
                ASSERT_TRUE(waitUntil([&] { return model.loadState().isLoaded(named) && !DocumentLoadThread::shared().isBusy(); }, 30000));
            }
            ASSERT_TRUE(waitUntil([] { return !DocumentLoadThread::shared().isBusy(); }, 60000));
            char events[4096];
            EXPECT_LT(::read(watch, events, sizeof events), 0) << "the remembered document was opened";
        }
    }
    ::close(watch);
}

// What the Markdown body shows in its viewport, without the scroll bar.
QImage markdownViewport(MarkdownFileViewerBody& body)
{
    return body.markdown()->findChild<QAbstractScrollArea*>()->viewport()->grab().toImage();
}

// The picture of a Markdown file's top in a body of its own of the given size, opened first.
QImage openedAlone(const std::shared_ptr<const FileViewerContent>& content, const QSize& size)
{
    MarkdownFileViewerBody body;
    body.resize(size);
    body.show();
    body.showDocument(QStringLiteral("alone"), content);
    if (!waitUntil([&] { return body.markdown()->host().isSettled(); }, 60000))
        return {};
    return markdownViewport(body);
}

// The everyday path through the viewer, in the whole window: launched on a long Markdown file,
// then a project whose files are selected one after another, each after the one before was read
// to its end. Each shows from its first block at the top of the viewport, painted whole: the
// picture of the file opened alone.
TEST_F(QuilloraAppTest, EveryFileSelectedShowsFromItsTopPainted)
{
    QByteArray changelog = "# Changelog\n\n";
    for (int release = 300; release > 0; --release) {
        changelog += "## Version 2." + QByteArray::number(release) + "\n\n";
        for (int change = 0; change < 6; ++change)
            changelog += "- `" + QByteArray::number(release * 10 + change) + "` **fix**: a change worth a line of its own\n";
        changelog += '\n';
    }
    QByteArray readme = "# Project\n\nAn introduction long enough to wrap in the viewer at the window's width.\n\n";
    for (int part = 0; part < 80; ++part)
        readme += "## Part " + QByteArray::number(part) + "\n\nWhat this part says, over a line or two of text.\n\n";
    writeFile(project + QStringLiteral("/CHANGELOG.md"), changelog);
    writeFile(project + QStringLiteral("/README.md"), readme);
    writeFile(project + QStringLiteral("/notes.md"), "# Notes\n\nShort file.\n");
    QByteArray todo;
    for (int line = 0; line < 400; ++line)
        todo += "plain text, line " + QByteArray::number(line) + '\n';
    writeFile(project + QStringLiteral("/todo.txt"), todo);

    QuilloraApp app;
    app.launch({project + QStringLiteral("/README.md")});
    ContentView* window = firstWindow(app);
    ASSERT_TRUE(window);
    FileViewerView* viewer = window->detail()->fileViewer();
    MarkdownFileViewerBody* body = viewer->markdownBody();
    QAbstractScrollArea* page = body->markdown()->findChild<QAbstractScrollArea*>();
    const auto shows = [&](const QString& name) {
        const FileViewerLoadState& state = viewer->model().loadState();
        return state.isLoaded(project + u'/' + name) && !viewer->model().isReading();
    };
    // The Markdown file shown is at its top, painted as when opened alone; at once, and once
    // the rest is laid out.
    const auto checkTop = [&](const QString& name) {
        ASSERT_TRUE(waitUntil([&] { return shows(name); }, 30000)) << name.toStdString();
        ASSERT_EQ(viewer->currentPage(), body) << name.toStdString();
        const QImage expected = openedAlone(viewer->model().loadState().content, body->size());
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(page->verticalScrollBar()->value(), 0) << name.toStdString();
        EXPECT_EQ(body->markdown()->host().viewportTop(), 0) << name.toStdString();
        EXPECT_TRUE(markdownViewport(*body) == expected) << name.toStdString();
        ASSERT_TRUE(waitUntil([&] { return body->markdown()->host().isSettled(); }, 60000));
        EXPECT_TRUE(markdownViewport(*body) == expected) << name.toStdString() << ", settled";
    };
    const auto readToTheEnd = [&] {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
        QApplication::sendEvent(page, &end);
        ASSERT_TRUE(waitUntil([&] { return body->markdown()->host().isSettled(); }, 60000));
    };
    const auto select = [&](const QString& name) {
        FileTreeView* tree = window->sidebar()->fileTree();
        ASSERT_TRUE(waitUntil([&] { return tree->model()->indexForPath(project + u'/' + name).isValid(); })) << name.toStdString();
        tree->treeView()->selectionModel()->setCurrentIndex(tree->model()->indexForPath(project + u'/' + name),
                                                            QItemSelectionModel::ClearAndSelect);
    };
    checkTop(QStringLiteral("README.md"));

    app.openURL(QUrl::fromLocalFile(project));
    for (const QString& name : {QStringLiteral("CHANGELOG.md"), QStringLiteral("README.md"), QStringLiteral("notes.md"),
                                QStringLiteral("todo.txt"), QStringLiteral("CHANGELOG.md"), QStringLiteral("todo.txt"),
                                QStringLiteral("CHANGELOG.md")}) {
        select(name);
        if (name.endsWith(QLatin1String(".txt"))) {
            // A text file too starts at its top, though it was read to its end when shown last.
            ASSERT_TRUE(waitUntil([&] { return shows(name); }, 30000));
            QScrollBar* bar = viewer->textBody()->textView()->verticalScrollBar();
            EXPECT_EQ(bar->value(), 0) << "selected again";
            EXPECT_FALSE(viewer->textBody()->textView()->hasSelection());
            viewer->textBody()->textView()->selectAll();
            bar->setValue(bar->maximum());
            ASSERT_GT(bar->value(), 0);
            // A new version of the file shown, saved from outside as editors save (whole, by a
            // rename), keeps the reader's place.
            const int place = bar->value();
            todo += "one line more\n";
            QSaveFile save(project + u'/' + name);
            ASSERT_TRUE(save.open(QIODevice::WriteOnly));
            save.write(todo);
            ASSERT_TRUE(save.commit());
            ASSERT_TRUE(waitUntil([&] {
                return shows(name) && viewer->model().loadState().content->text->toString().endsWith(QLatin1String("one line more\n"));
            }, 30000));
            EXPECT_GE(bar->value(), place) << "after a new version";
            continue;
        }
        checkTop(name);
        readToTheEnd();
    }
}

TEST_F(QuilloraAppTest, TheMainWindowOpensWhereTheLastOneClosedOnAScreenThereIs)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // The first launch: today's size where the screen holds it, never larger than the screen.
        QuilloraApp first;
        first.launch({});
        EXPECT_EQ(firstWindow(first)->size(), QSize(1200, 760).boundedTo(screen.size()));
    }
    const QRect left(screen.topLeft() + QPoint(30, 20), screen.size() - QSize(40, 60));
    {
        QuilloraApp first;
        first.launch({});
        ContentView* window = firstWindow(first);
        window->setGeometry(left);
        ASSERT_TRUE(window->close());
    }
    {
        QuilloraApp second;
        second.launch({});
        EXPECT_EQ(firstWindow(second)->geometry(), left);
        // Another window of the run takes the size, and the window manager places it.
        EXPECT_EQ(second.newMainWindow()->size(), left.size());
    }
    // Saved on a monitor that is gone, larger than any screen there is.
    SettingsStore().setMainWindowFrame({QRect(screen.right() + 3000, screen.top() - 4000, 3000, 2000)});
    QuilloraApp third;
    third.launch({});
    EXPECT_EQ(firstWindow(third)->size(), screen.size());
    EXPECT_TRUE(screen.contains(firstWindow(third)->frameGeometry().topLeft()));
}

// The inode numbers of the folders this process watches through inotify.
std::set<quint64> watchedInodes()
{
    std::set<quint64> inodes;
    const QDir fdinfo(QStringLiteral("/proc/self/fdinfo"));
    for (const QString& fd : fdinfo.entryList(QDir::Files)) {
        QFile info(fdinfo.filePath(fd));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("inotify wd:"))
                continue;
            const qsizetype at = line.indexOf(" ino:");
            inodes.insert(line.mid(at + 5, line.indexOf(' ', at + 5) - at - 5).toULongLong(nullptr, 16));
        }
    }
    return inodes;
}

quint64 inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(QuilloraAppTest, WithoutArgumentsOrMemoryNoProjectOpens)
{
    std::set<quint64> homeFolders{inode(QDir::homePath())};
    for (int i = 0; i < 20; ++i) {
        const QString folder = QDir::home().filePath(QStringLiteral("folder %1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        homeFolders.insert(inode(folder));
    }
    QuilloraApp app;
    app.launch({});
    ContentView* window = firstWindow(app);
    ASSERT_TRUE(window);
    bool scanned = false;
    QObject::connect(&app.appViewModel(), &AppViewModel::scanFinished, [&] { scanned = true; });
    testsupport::spin(300); // the time a scan or a watcher's walk would take to show

    const AppViewModel& model = app.appViewModel();
    EXPECT_TRUE(model.selectedFolderURL().isEmpty());
    EXPECT_FALSE(model.selectedFile());
    EXPECT_TRUE(model.selectedDirectoryURL().isEmpty());
    EXPECT_TRUE(model.fileTreeNodes().empty());
    EXPECT_FALSE(model.isScanning() || scanned) << "no scan";
    std::set<quint64> watchedHome;
    std::ranges::set_intersection(watchedInodes(), homeFolders, std::inserter(watchedHome, watchedHome.end()));
    EXPECT_TRUE(watchedHome.empty()) << "no watch in the home folder";
    const auto defaults = platform::UserDefaults::standard();
    for (const char* key : {"quillora.directory.lastSelectedDirectory", "quillora.directory.lastSelectedDirectoryBookmark",
                            "quillora.file.lastSelectedFile", "quillora.file.lastSelectedFileBookmark"})
        EXPECT_FALSE(defaults->contains(QString::fromLatin1(key))) << key;

    FileViewerEmptyStateView* empty = window->detail()->emptyState();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->openProjectButton()->text(), QStringLiteral("Open Project"));
    EXPECT_TRUE(empty->openProjectButton()->isVisible());
}

// An argument that cannot be opened is answered on standard error, a line each, and in the window,
// which opens on the project it would have opened without it: the one remembered.
TEST_F(QuilloraAppTest, ArgumentsThatCannotBeOpenedAreAnsweredAndTheLastProjectOpens)
{
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("no/such/file.md"));
    const QString overLong = QStringLiteral("/") + QString(5000, u'a');
    {
        QuilloraApp first;
        first.launch({project});
    }
    QuilloraApp app;
    const QString errors = testsupport::captureStderr(
        [&] { app.launch({missing, fifo, overLong, QStringLiteral("http://localhost/page"), project + QStringLiteral("/docs")}); });
    QStringList answered;
    for (const QString& line : errors.split(u'\n'))
        if (line.startsWith(QStringLiteral("quillora: ")))
            answered << line;
    EXPECT_EQ(answered, (QStringList{
                            QStringLiteral("quillora: ") + missing + QStringLiteral(": No such file or directory"),
                            QStringLiteral("quillora: ") + fifo + QStringLiteral(": Not a regular file or folder"),
                            QStringLiteral("quillora: ") + overLong + QStringLiteral(": File name too long"),
                            QStringLiteral("quillora: http://localhost/page: Not a local file or folder"),
                        }));
    // The argument that could be opened was.
    EXPECT_EQ(app.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project + QStringLiteral("/docs")));

    QuilloraApp alone;
    testsupport::captureStderr([&] { alone.launch({missing}); });
    EXPECT_EQ(alone.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project + QStringLiteral("/docs")))
        << "the project remembered, as without the argument";
    ContentView* window = firstWindow(alone);
    ASSERT_TRUE(window);
    QMessageBox* alert = window->findChild<QMessageBox*>();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("Unable to Open"));
    EXPECT_EQ(alert->informativeText(), missing + QStringLiteral(": No such file or directory"));
    EXPECT_EQ(alone.mainWindows().size(), 1u);

    // Nothing to answer, no alert.
    QuilloraApp quiet;
    EXPECT_EQ(testsupport::captureStderr([&] { quiet.launch({project}); }).count(QStringLiteral("quillora: ")), 0);
    EXPECT_FALSE(firstWindow(quiet)->findChild<QMessageBox*>());
}

// The program as a user starts it, with a path that does not exist: one line on standard error,
// and the window opens all the same (it quits once painted).
TEST(CommandLine, TheProgramAnswersAPathItCannotOpen)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QUILLORA_QUIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    const QString missing = home.filePath(QStringLiteral("no/such/file.md"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(QUILLORA_PATH), {missing});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().contains("first paint\n"));
    const QByteArray errors = program.readAllStandardError();
    QList<QByteArray> answered;
    for (const QByteArray& line : errors.split('\n'))
        if (line.startsWith("quillora: "))
            answered << line;
    EXPECT_EQ(answered, QList<QByteArray>{"quillora: " + QFile::encodeName(missing) + ": No such file or directory"})
        << errors.constData();
}

// The same refusals through a drop on the window, which takes only what it can open.
TEST_F(QuilloraAppTest, DropsThatCannotBeOpenedChangeNothing)
{
    const QString fifo = QDir(dir.path()).filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QuilloraApp app;
    app.launch({});

    // The first URL of a drop counts.
    auto* window = app.mainWindows().front();
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
    };
    drop({QUrl::fromLocalFile(project), QUrl::fromLocalFile(dir.path())});
    EXPECT_EQ(app.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project));
    for (const auto& bad : {QUrl(QStringLiteral("http://localhost/page")), QUrl::fromLocalFile(fifo)}) {
        drop({bad});
        EXPECT_EQ(app.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project));
        EXPECT_EQ(app.appViewModel().selectedDirectoryURL(), QUrl::fromLocalFile(project));
    }
}

TEST_F(QuilloraAppTest, OpenProjectShowsThePickerAndOpensTheChoice)
{
    QuilloraApp app;
    app.launch({project + QStringLiteral("/docs")});
    auto* window = firstWindow(app);
    QAction* openProject = nullptr;
    for (auto* action : window->menuBar()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Open Project…"))
            openProject = action;
    }
    ASSERT_TRUE(openProject);
    openProject->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QFileDialog*>(widget); candidate && candidate->isVisible())
                dialog = candidate;
        }
        return dialog != nullptr;
    }));
    EXPECT_EQ(app.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project + QStringLiteral("/docs")));
    dialog->setDirectory(project);
    dialog->selectFile(project);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitUntil([&] { return app.appViewModel().selectedFolderURL() == QUrl::fromLocalFile(project); }));
    ASSERT_TRUE(waitUntil([&] { return treeText(window).contains(QStringLiteral("README.md")); }));
}

// The folder dialogs on screen.
std::vector<QFileDialog*> projectDialogs()
{
    std::vector<QFileDialog*> dialogs;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            dialogs.push_back(dialog);
    }
    return dialogs;
}

TEST_F(QuilloraAppTest, AskingForAProjectWhileTheDialogIsOpenBringsThatOneToTheFront)
{
    QuilloraApp app;
    app.launch({project + QStringLiteral("/docs")});
    auto* window = firstWindow(app);
    ASSERT_TRUE(window);
    QPushButton* emptyStateButton = window->detail()->emptyState()->openProjectButton();
    ASSERT_TRUE(waitUntil([&] { return emptyStateButton->isVisible(); }));
    emptyStateButton->click();
    ASSERT_TRUE(waitUntil([] { return projectDialogs().size() == 1; }));
    QFileDialog* dialog = projectDialogs().front();

    // Back in the main window, each way of asking finds the dialog open.
    const std::pair<const char*, std::function<void()>> askings[] = {
        {"Ctrl+O", [] { press(Qt::Key_O, Qt::ControlModifier); }},
        {"the folder button", [&] { window->sidebar()->openProjectButton()->click(); }},
        {"the empty viewer's button", [&] { emptyStateButton->click(); }},
    };
    for (const auto& [name, ask] : askings) {
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << name;
        ask();
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == dialog; })) << name;
        EXPECT_EQ(projectDialogs(), std::vector<QFileDialog*>{dialog}) << name;
    }

    // Its answer opens the project.
    dialog->setDirectory(project);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitUntil([&] { return app.appViewModel().selectedFolderURL() == QUrl::fromLocalFile(project); }));
    EXPECT_TRUE(waitUntil([] { return projectDialogs().empty(); }));
}

TEST_F(QuilloraAppTest, ARefusedAccessScopeIsShownInTheWindow)
{
    struct Refusing : platform::SecurityScopedResources {
        bool startAccessing(const QString&) override { return false; }
    };
    const auto previous = platform::SecurityScopedResources::shared();
    platform::SecurityScopedResources::setShared(std::make_shared<Refusing>());
    {
        QuilloraApp app;
        app.launch({project});
        QStringList texts;
        for (auto* label : firstWindow(app)->findChildren<QLabel*>()) {
            if (label->isVisibleTo(firstWindow(app)))
                texts << label->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Failed to activate folder access scope: ") + project)) << texts.join(u'|').toStdString();
        EXPECT_EQ(app.appViewModel().selectedFolderURL(), QUrl::fromLocalFile(project));
    }
    platform::SecurityScopedResources::setShared(previous);
}

} // namespace

TEST_F(QuilloraAppTest, ThePaneKeysGoRoundThePanesAndCtrlTabLeavesTheTerminalWhoseProgramGetsEveryOtherKey)
{
    const StandInShell shell(dir.path());
    QuilloraApp app;
    ContentView* window = openReadme(app, project);
    ASSERT_TRUE(window);
    const Panes panes(window);
    // The shell's cd line comes first; what follows it is what the keys sent.
    const QByteArray cdLine = "cd '" + QFile::encodeName(QFileInfo(project).absoluteFilePath()) + "'\n";
    ASSERT_TRUE(waitUntil([&] { return shell.keys().endsWith(cdLine); }, 15000)) << shell.keys().toStdString();

    // Forwards with Ctrl+Tab and F6, backwards with Ctrl+Shift+Tab and Shift+F6, round the panes.
    // Into the terminal F6 goes as well, but out of it only Ctrl+Tab and Ctrl+Shift+Tab: there
    // F6 and Shift+F6 are the program's.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget* to;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, panes.document()},
        {Qt::Key_Tab, Qt::ControlModifier, panes.terminal()},
        {Qt::Key_Tab, Qt::ControlModifier, panes.composer()},
        {Qt::Key_Tab, Qt::ControlModifier, panes.tree()},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, panes.composer()},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, panes.terminal()},
        {Qt::Key_F6, Qt::NoModifier, panes.terminal()},
        {Qt::Key_F6, Qt::ShiftModifier, panes.terminal()},
        {Qt::Key_Tab, Qt::ControlModifier, panes.composer()},
        {Qt::Key_F6, Qt::NoModifier, panes.tree()},
        {Qt::Key_F6, Qt::NoModifier, panes.document()},
        {Qt::Key_F6, Qt::ShiftModifier, panes.tree()},
        {Qt::Key_F6, Qt::ShiftModifier, panes.composer()},
        {Qt::Key_F6, Qt::ShiftModifier, panes.terminal()},
        {Qt::Key_F6, Qt::ShiftModifier, panes.terminal()},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, panes.document()},
        {Qt::Key_F6, Qt::NoModifier, panes.terminal()},
    };
    int step = 0;
    for (const auto& s : steps) {
        press(s.key, s.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), s.to) << "step " << step;
        ++step;
    }

    // In the terminal every other key reaches the program: Tab, Alt+F (no File menu), Ctrl+W
    // (the window stays), Ctrl+, (nothing is sent, and Settings stays closed). Of the pane keys
    // only F6 and Shift+F6 sent bytes, each as xterm sends it.
    ASSERT_EQ(QApplication::focusWidget(), panes.terminal());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), panes.terminal());
    press(Qt::Key_F, Qt::AltModifier);
    EXPECT_FALSE(QApplication::activePopupWidget());
    press(Qt::Key_W, Qt::ControlModifier);
    press(Qt::Key_Comma, Qt::ControlModifier);
    press(Qt::Key_Y);
    EXPECT_TRUE(waitUntil([&] { return shell.keys().endsWith("y"); }, 5000));
    EXPECT_EQ(shell.keys(), cdLine + "\x1b[17~\x1b[17;2~\x1b[17;2~\t\x1b" "f\x17y");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(app.settingsWindow() && app.settingsWindow()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), panes.terminal());
    // Elsewhere Ctrl+, is the window's.
    press(Qt::Key_Tab, Qt::ControlModifier);
    press(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return app.settingsWindow() && app.settingsWindow()->isVisible(); }));
    app.settingsWindow()->close();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));

    // A hidden terminal is passed over.
    window->toggleTerminal();
    ASSERT_TRUE(waitUntil([&] { return window->detail()->terminalContainer()->isHidden(); }));
    panes.document()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), panes.composer());
}

namespace {

QPalette darkPalette()
{
    QPalette dark = QApplication::style()->standardPalette();
    const QColor window(0x1e, 0x1e, 0x1e), base(0x26, 0x26, 0x26), text(0xe8, 0xe8, 0xe8);
    for (const auto& [role, colour] : {std::pair{QPalette::Window, window}, std::pair{QPalette::WindowText, text},
                                       std::pair{QPalette::Base, base}, std::pair{QPalette::AlternateBase, window},
                                       std::pair{QPalette::Text, text}, std::pair{QPalette::Button, QColor(0x33, 0x33, 0x33)},
                                       std::pair{QPalette::ButtonText, text}, std::pair{QPalette::Highlight, QColor(0x0a, 0x84, 0xff)},
                                       std::pair{QPalette::HighlightedText, QColor(Qt::white)}})
        dark.setColor(role, colour);
    return dark;
}

// What the window shows of a widget.
QImage shotOf(QWidget* widget)
{
    QWidget* window = widget->window();
    // The feedback button's glimmer stands still for the picture.
    for (auto* glimmer : window->findChildren<FeedbackButtonView*>())
        glimmer->setGlimmerPhase(-1);
    return window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
}

int changedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            changed += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 96;
        }
    }
    return changed;
}

// Walks a window with `next` from the widget with the focus until the focus comes back to a
// widget it stopped at or stays where it is, and expects every widget it leaves to have looked
// different while it had the focus: by as many pixels as half its outline at least. Returns the
// widgets it stopped at.
std::vector<QWidget*> expectEveryStopShowsTheFocus(const std::function<void()>& next, const char* palette)
{
    std::vector<QWidget*> stops;
    QWidget* focus = QApplication::focusWidget();
    while (focus && std::ranges::find(stops, focus) == stops.end()) {
        stops.push_back(focus);
        const QImage focused = shotOf(focus);
        next();
        QWidget* now = QApplication::focusWidget();
        if (now == focus)
            break; // it keeps the key
        EXPECT_GE(changedPixels(focused, shotOf(focus)), focus->width() + focus->height())
            << focus->metaObject()->className() << " " << focus->accessibleName().toStdString() << " in the " << palette
            << " palette";
        focus = now;
    }
    return stops;
}

} // namespace

TEST_F(QuilloraAppTest, EveryWidgetTheKeyboardReachesShowsItHasItInBothPalettes)
{
    const QPalette original = QApplication::palette();
    QuilloraApp app;
    ContentView* window = openReadme(app, project);
    ASSERT_TRUE(window);
    const Panes panes(window);
    for (const auto& [name, palette] : {std::pair{"light", QApplication::style()->standardPalette()}, std::pair{"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        QCoreApplication::processEvents();

        // From the first Tab stop, the terminal's button, on to the terminal, which keeps Tab;
        // Ctrl+Tab leaves it.
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        panes.tree()->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), panes.toolbarButton());
        std::vector<QWidget*> stops = expectEveryStopShowsTheFocus([] { press(Qt::Key_Tab); }, name);
        ASSERT_EQ(stops.back(), panes.terminal());
        expectEveryStopShowsTheFocus([] { press(Qt::Key_Tab, Qt::ControlModifier); }, name);
        for (QWidget* pane : {panes.toolbarButton(), static_cast<QWidget*>(window->sidebar()->openProjectButton()),
                              panes.tree(), static_cast<QWidget*>(window->sidebar()->feedbackButton()), panes.document(),
                              panes.composer(), panes.terminal()})
            EXPECT_NE(std::ranges::find(stops, pane), stops.end()) << pane->metaObject()->className();

        // The settings and the session logs, round their Tab stops.
        app.showSettings();
        app.settingsWindow()->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == app.settingsWindow(); }));
        EXPECT_EQ(expectEveryStopShowsTheFocus([] { press(Qt::Key_Tab); }, name).size(), 2u);
        app.showLogs();
        app.logsWindow()->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == app.logsWindow(); }));
        app.logsWindow()->selectSession(LogsView::currentSessionID());
        EXPECT_GE(expectEveryStopShowsTheFocus([] { press(Qt::Key_Tab); }, name).size(), 3u);
        app.settingsWindow()->close();
        app.logsWindow()->close();
    }
    QApplication::setPalette(original);
}

TEST_F(QuilloraAppTest, TheTerminalsFocusRingLiesBesideItsCellsWhichLookTheSameWithTheKeyboardOrWithout)
{
    const StandInShell shell(dir.path());
    QuilloraApp app;
    ContentView* window = openReadme(app, project);
    ASSERT_TRUE(window);
    const Panes panes(window);
    auto* view = qobject_cast<terminal::TerminalView*>(panes.terminal());
    ASSERT_TRUE(view);
    auto* ring = view->findChild<FocusRing*>();
    ASSERT_TRUE(ring);
    // Letters whose edges a ring over the cells hid: d read as l, K as (, T as [; the caret
    // hidden, so that only the ring tells the focus.
    view->feed("\x1b[?25l\x1b[2J\x1b[Hdrwxr-xr-x\r\nKilled\r\nT");
    const auto shot = [&](QWidget* focus) {
        focus->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(waitUntil([&] { return ring->isVisible() == (focus == view); })) << (focus == view);
        view->flushDirtyRows();
        QCoreApplication::processEvents();
        return shotOf(view);
    };
    const QImage focused = shot(view);
    const QImage unfocused = shot(panes.tree());
    const QRect cells = view->cellArea();
    QImage blank = focused.copy(cells);
    blank.fill(view->nativeBackgroundColor());
    ASSERT_NE(focused.copy(cells), blank); // the letters are drawn
    EXPECT_EQ(focused.copy(cells), unfocused.copy(cells));
    EXPECT_NE(focused, unfocused); // the ring shows, around them
}

// The child of the test below: a file load held on a latch that never opens, while the
// application quits and its run ends the way main ends it.
TEST(QuitWhileLoading, HeldLoadChild)
{
    const QString scratch = qEnvironmentVariable("QUILLORA_TEST_HELD_LOAD");
    if (scratch.isEmpty())
        GTEST_SKIP() << "run by QuitWhileLoading.TheProcessEndsWhileALoadIsHeld";
    platform::UserDefaults::setStandard(std::make_shared<platform::UserDefaults>(scratch + QStringLiteral("/defaults.json")));
    writeFile(scratch + QStringLiteral("/project/README.md"), "# Project\n");
    static std::latch held(1);
    static std::atomic<bool> reading = false;
    FileViewerServices services;
    services.readFile = [](const QString&, const std::function<bool()>&) {
        reading = true;
        held.wait();
        return platform::RegularFileRead{};
    };
    int status = 0;
    {
        QuilloraApp app;
        app.launch({scratch + QStringLiteral("/project")});
        FileViewerModel model(services);
        model.setFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(scratch + QStringLiteral("/project/README.md"))));
        model.setActive(true);
        ASSERT_TRUE(waitUntil([] { return reading.load(); }));
        platform::UserDefaults::standard()->setString(QStringLiteral("test.beforeQuit"), QStringLiteral("kept"));
        QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
        status = QApplication::exec() + 7;
    }
    QuilloraApp::endRun(status);
    ADD_FAILURE() << "the run went on while the load was held";
}

TEST(QuitWhileLoading, TheProcessEndsWhileALoadIsHeld)
{
    QTemporaryDir scratch;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUILLORA_TEST_HELD_LOAD"), scratch.path());
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(scratch.path()); // an earlier test may have left this one's removed
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuitWhileLoading.HeldLoadChild")});
    // Held for good, the load ends only with the process: a process that waited for it would
    // never end.
    const bool ended = child.waitForFinished(60000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << "the process waited for the held load";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7); // the event loop's status, handed on
    platform::UserDefaults written(scratch.path() + QStringLiteral("/defaults.json"));
    EXPECT_EQ(written.string(QStringLiteral("test.beforeQuit")), QStringLiteral("kept"));
    // What the application remembers of its own, written as it always is.
    EXPECT_EQ(written.string(QString::fromLatin1(defaults_keys::lastSelectedDirectory)),
              QDir::cleanPath(scratch.path() + QStringLiteral("/project")));
}
