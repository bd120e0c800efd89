/*
 * Runs the whole window against a fixture project on disk and a local HTTP server, checking
 * listing, rendering, following edits, deletion to the Trash, links, and what comes back after a
 * restart. SetUp starts the server, serves a PNG and writes the project's files; services() wraps
 * the regular-file reader so reads can be slowed while slowReads is set. Helpers select rows as a
 * user does, wait for the viewer to settle, and run shell scripts in the project or in the folder
 * above it. Calling closeWindow and then openWindow within one test stands for a restart, with the
 * stored defaults carrying over.
 */
#include "WindowFixture.h"

#include "core/DefaultsKeys.h"
#include "window/AppDetailView.h"
#include "window/AppSidebarView.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"
#include "window/FileViewerView.h"
#include "window/MarkdownFileViewerBody.h"

#include <mddoc/Markdown.h>
#include "window/PersistentHSplitView.h"
#include "window/ViewParts.h"
#include "window/TextFileViewerBody.h"

#include "textviewer/view/TextView.h"

#include <markdown/BlockNode.h>
#include <platform/FilePath.h>
#include <platform/RegularFileReader.h>
#include <testsupport/EventLoop.h>
#include <testsupport/HttpServer.h>
#include <testsupport/QtPrinting.h>

#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSplitterHandle>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using namespace quillora;
using Phase = FileViewerLoadState::Phase;
using testsupport::waitUntil;

namespace {

// Encodes a 24 by 16 solid image as PNG in memory, for the server to return as the README's image.
QByteArray pngImage()
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class EndToEnd : public WindowFixture {
protected:
    // An ASSERT failure in SetUp ends the test before its body runs, so no test runs without a
    // listening server.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.setResponse("/logo.png", {200, pngImage(), {{"Content-Type", "image/png"}}});
        // The README holds one table, one task list, two fenced code blocks, one tagged swift and
        // one without a language, and an image whose URL points at the local server.
        write(QStringLiteral("README.md"),
              "# Fixture\n\n"
              "| Name | Kind |\n|------|:----:|\n| notes.txt | text |\n| main.swift | source |\n\n"
              "- [x] scanned\n- [ ] rendered\n\n"
              "```swift\nlet greeting = \"Hello\"\n```\n\n"
              "```\nplain fence\n```\n\n"
              "![logo](" + server.url(QStringLiteral("/logo.png")).toEncoded() + ")\n");
        write(QStringLiteral("notes.txt"), "Notes\nline two\n");
        // latin1.txt holds bytes that are not valid UTF-8, so the text body reports it cannot
        // display the file.
        write(QStringLiteral("latin1.txt"), "caf\xe9 cr\xe8me\n");
        write(QStringLiteral("main.swift"), "import Foundation\n\nstruct Greeter {\n    let name: String // who\n}\nlet count = 42\n");
        // .hidden starts with a dot, so the tree leaves it out until hidden files are shown.
        write(QStringLiteral(".hidden"), "secret\n");
        write(QStringLiteral("docs/guides/guide.md"), "# Guide\n");
        write(QStringLiteral("docs/intro.md"), "intro\n");
    }

    // The reader of the application, slowed down while `slowReads` is set.
    WindowServices services()
    {
        WindowServices services;
        // While slowReads is set, each read first waits up to 300 ms in 10 ms steps, returning
        // stopped as soon as shouldStop is true, so a superseded load ends early; the real read is
        // capped at the text body's byte limit.
        services.fileViewer.readFile = [this](const QString& file, const std::function<bool()>& shouldStop) {
            for (int waited = 0; slowReads && waited < 300; waited += 10) {
                if (shouldStop())
                    return platform::RegularFileRead{platform::RegularFileRead::Status::stopped, {}, 0};
                QThread::msleep(10);
            }
            return platform::readRegularFile(file, FileViewerModel::maxFileBytes(FileBodyKind::text), shouldStop);
        };
        return services;
    }

    FileTreeView* tree() const { return window->sidebar()->fileTree(); }
    FileViewerView* viewer() const { return window->detail()->fileViewer(); }
    // An empty relative path stands for the project root itself.
    QModelIndex row(const QString& relative) const { return tree()->model()->indexForPath(relative.isEmpty() ? project : path(relative)); }

    // Selects a row as the user does, and waits for the viewer to settle on it.
    void select(const QString& relative)
    {
        ASSERT_TRUE(waitUntil([&] { return row(relative).isValid(); })) << relative.toStdString();
        tree()->treeView()->selectionModel()->setCurrentIndex(row(relative), QItemSelectionModel::ClearAndSelect);
        // The selection reaches the view model synchronously, so selectedFile is checked right
        // after setCurrentIndex.
        ASSERT_EQ(viewModel->selectedFile()->id, path(relative));
    }
    void waitForViewer(const QString& relative)
    {
        ASSERT_TRUE(waitUntil([&] {
            const auto& state = viewer()->model().loadState();
            // Settled means the state belongs to this file, is past loading, and no read is still
            // running; a finished state left over from an earlier file does not count.
            return state.fileID == path(relative) && state.phase != Phase::loading && !viewer()->model().isReading();
        })) << relative.toStdString();
    }
    QString shownText() const { return viewer()->textBody()->textView()->text().toString(); }
    // Runs a shell script in the project folder, or in `folder`.
    void sh(const QString& script, const QString& folder = {}) const
    {
        const QString in = folder.isEmpty() ? project : folder;
        // Runs sh -c with a cd into the folder first; QProcess::execute returns the shell's exit
        // status, which must be 0.
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cd '") + in + QStringLiteral("' && ") + script}), 0)
            << script.toStdString();
    }
    // dir is the temporary folder that holds the project, so scripts there can remove, recreate or
    // link the project folder itself.
    void inFolderAbove(const QString& script) const { sh(script, dir.path()); }

    // Serves the images the markdown files name; requestCount shows whether the viewer fetched
    // them.
    testsupport::HttpServer server;
    // Read inside readFile while the test sets it, so it is atomic for access from another thread.
    std::atomic<bool> slowReads{false};
};

TEST_F(EndToEnd, TheFixtureProjectReadsFollowsTheDiskAndComesBackAfterARestart)
{
    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(project), true);

    // The root opens expanded, folders first, hidden files left out.
    ASSERT_TRUE(waitUntil([&] { return tree()->model()->rowCount(row({})) > 0; }));
    // row({}) is the project root; docs sorts first as the only folder, and the set comparison
    // ignores the order of the files.
    EXPECT_TRUE(tree()->treeView()->isExpanded(row({})));
    QStringList names;
    for (int r = 0; r < tree()->model()->rowCount(row({})); ++r)
        names << tree()->model()->index(r, 0, row({})).data().toString();
    EXPECT_EQ(names.value(0), QStringLiteral("docs"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
              (QSet<QString>{"docs", "README.md", "notes.txt", "latin1.txt", "main.swift"}));

    // The README renders: its table, task list and both code fences are in the document.
    select(QStringLiteral("README.md"));
    waitForViewer(QStringLiteral("README.md"));
    EXPECT_EQ(viewer()->currentPage(), viewer()->markdownBody());
    const auto readme = viewer()->model().loadState().content;
    ASSERT_TRUE(readme && readme->markdown);
    // Counts blocks of one kind in the parsed README: one table, one task list and two code
    // blocks, matching what SetUp wrote.
    const auto count = [&](auto isKind) { return std::ranges::count_if(readme->markdown->content().blocks(), isKind); };
    EXPECT_EQ(count([](const markdown::BlockNode& b) { return b.is<markdown::BlockNode::Table>(); }), 1);
    EXPECT_EQ(count([](const markdown::BlockNode& b) { return b.is<markdown::BlockNode::TaskList>(); }), 1);
    EXPECT_EQ(count([](const markdown::BlockNode& b) { return b.is<markdown::BlockNode::CodeBlock>(); }), 2);
    // The image comes from the local server and takes its place in the document.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount("/logo.png") > 0; }));
    // The image enters the layout dump only after the server answers, so the dump is polled; Grid
    // and SWIFT are then expected for the table and the swift fence.
    ASSERT_TRUE(waitUntil([&] { return viewer()->markdownBody()->markdown()->dump().contains(QStringLiteral("Image")); }))
        << viewer()->markdownBody()->markdown()->dump().toStdString();
    const QString layout = viewer()->markdownBody()->markdown()->dump();
    EXPECT_TRUE(layout.contains(QStringLiteral("Grid"))) << layout.toStdString();
    EXPECT_TRUE(layout.contains(QStringLiteral("SWIFT"))) << layout.toStdString();

    // main.swift shows several colours.
    select(QStringLiteral("main.swift"));
    waitForViewer(QStringLiteral("main.swift"));
    ASSERT_TRUE(viewer()->model().loadState().content->highlightedSwiftText);
    // A palette of at least three colours shows the swift source was highlighted rather than shown
    // plain.
    EXPECT_GE(viewer()->model().loadState().content->highlightedSwiftText->palette.size(), 3u);

    // The Latin-1 file says why it is not shown.
    select(QStringLiteral("latin1.txt"));
    waitForViewer(QStringLiteral("latin1.txt"));
    EXPECT_EQ(viewer()->textBody()->errorMessage(), QStringLiteral("Could not display file format 'txt'."));

    // notes.txt follows every way of editing it, and a touch redraws nothing.
    select(QStringLiteral("notes.txt"));
    waitForViewer(QStringLiteral("notes.txt"));
    EXPECT_EQ(shownText(), QStringLiteral("Notes\nline two\n"));
    // Each edit changes notes.txt another way: in place with sed, by appending, and by copying
    // another file over it; the viewer must show the new text after each.
    const struct {
        const char* script;
        const char* text;
    } edits[] = {
        {"sed -i s/two/2/ notes.txt", "Notes\nline 2\n"},
        {"echo three >> notes.txt", "Notes\nline 2\nthree\n"},
        {"printf 'copied\\n' > ../copy.txt && cp ../copy.txt notes.txt", "copied\n"},
    };
    for (const auto& edit : edits) {
        sh(QString::fromLatin1(edit.script));
        EXPECT_TRUE(waitUntil([&] { return shownText() == QString::fromLatin1(edit.text); })) << edit.script;
    }
    // touch changes only the time stamp; after 900 ms the update count must be unchanged, so
    // unchanged bytes cause no redraw.
    const int updates = viewer()->contentUpdates();
    sh(QStringLiteral("touch notes.txt"));
    testsupport::spin(900);
    EXPECT_EQ(viewer()->contentUpdates(), updates);

    // A, B, A in quick succession with slow reads: only A is ever shown.
    std::vector<QString> loaded;
    // Records each file that reaches the loaded phase; with README, main.swift, README selected
    // while reads are slow, the superseded loads are stopped, so README must be the only entry.
    QObject::connect(&viewer()->model(), &FileViewerModel::loadStateChanged, window.get(), [&] {
        if (viewer()->model().loadState().phase == Phase::loaded)
            loaded.push_back(viewer()->model().loadState().fileID);
    });
    slowReads = true;
    select(QStringLiteral("README.md"));
    select(QStringLiteral("main.swift"));
    // 50 ms lets the main.swift read begin before it is superseded.
    testsupport::spin(50);
    select(QStringLiteral("README.md"));
    waitForViewer(QStringLiteral("README.md"));
    slowReads = false;
    EXPECT_EQ(loaded, std::vector<QString>{path(QStringLiteral("README.md"))});

    // The open file is deleted: its row turns red and the Missing File section names it.
    select(QStringLiteral("notes.txt"));
    waitForViewer(QStringLiteral("notes.txt"));
    QFile::remove(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(waitUntil([&] { return window->detail()->viewerArea() == window->detail()->missingFileView(); }));
    ASSERT_TRUE(waitUntil([&] { return tree()->missingFileRow() == QStringLiteral("notes.txt"); }));
    // The tree marks the row through IsMissingRole, so it stays listed while the viewer shows the
    // missing-file page.
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("notes.txt")).data(FileTreeModel::IsMissingRole).toBool(); }));

    // Moving a file to the Trash puts it in the home's Trash.
    tree()->requestDeletion(FileDocumentModel::fromURL(QUrl::fromLocalFile(path(QStringLiteral("main.swift")))));
    // The deletion asks first; clicking the button labelled Delete confirms it.
    for (QAbstractButton* button : tree()->deletionAlert()->buttons())
        if (button->text() == QStringLiteral("Delete"))
            button->click();
    // GenericDataLocation lies under the fixture's temporary home, so the trashed file must land
    // in that home's Trash/files folder.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files/main.swift");
    EXPECT_TRUE(QDir::home().relativeFilePath(trash).startsWith(u'.')) << "inside the temporary home: " << trash.toStdString();
    EXPECT_TRUE(QFile::exists(trash));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("main.swift"))));
    ASSERT_TRUE(waitUntil([&] { return !row(QStringLiteral("main.swift")).isValid(); }));

    // The terminal toggle, the split, the open folders and the last file come back after a restart.
    select(QStringLiteral("README.md"));
    window->toggleTerminal();
    QCoreApplication::processEvents();
    PersistentHSplitView* split = window->detail()->split();
    // handle(1) is the grip between the two panes; dragging it 150 pixels left stores a new
    // fraction, which must differ from the even 0.5.
    QSplitterHandle* handle = split->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(150, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(150, 0));
    const double fraction = viewModel->settingsStore().detailSplitFraction();
    ASSERT_NE(fraction, 0.5);
    // Expanding docs and docs/guides records them so the next window opens them again.
    tree()->treeView()->expand(row(QStringLiteral("docs")));
    tree()->treeView()->expand(row(QStringLiteral("docs/guides")));

    // Closing and reopening with the same services stands for a restart: hidden terminal, split
    // fraction within 0.01, expansions and the README selection must all come back.
    closeWindow();
    openWindow(services());
    EXPECT_FALSE(viewModel->showsTerminal());
    EXPECT_TRUE(window->detail()->terminalContainer()->isHidden());
    QCoreApplication::processEvents();
    EXPECT_NEAR(window->detail()->split()->sizes().value(0) / window->detail()->split()->usableWidth(), fraction, 0.01);
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("docs/guides")).isValid(); }));
    EXPECT_TRUE(tree()->treeView()->isExpanded(row(QStringLiteral("docs"))));
    EXPECT_TRUE(tree()->treeView()->isExpanded(row(QStringLiteral("docs/guides"))));
    ASSERT_TRUE(viewModel->selectedFile());
    EXPECT_EQ(viewModel->selectedFile()->id, path(QStringLiteral("README.md")));
    waitForViewer(QStringLiteral("README.md"));
    EXPECT_EQ(viewer()->currentPage(), viewer()->markdownBody());

    // The hidden-files setting reveals the hidden file.
    EXPECT_FALSE(row(QStringLiteral(".hidden")).isValid());
    // Once the setting is on, the dot file gets a row in the tree.
    viewModel->setShowsHiddenFilesInTree(true);
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral(".hidden")).isValid(); }));
}

// An image of 8000 x 8000 pixels, twice the budget of decoded bytes, is shown: decoded smaller and
// fitted to the document like any other.
TEST_F(EndToEnd, ALargeImageIsShownScaledDown)
{
    QImage large(8000, 8000, QImage::Format_Grayscale8);
    large.fill(QColor(90, 90, 90));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(large.save(&buffer, "PNG"));
    // The pixels are dropped once encoded, so only the compressed bytes stay in memory while the
    // window loads them.
    large = QImage();
    server.setResponse("/large.png", {200, encoded, {{"Content-Type", "image/png"}}});
    write(QStringLiteral("large.md"), "# Large\n\n![large](" + server.url(QStringLiteral("/large.png")).toEncoded() + ")\n");

    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    select(QStringLiteral("large.md"));
    waitForViewer(QStringLiteral("large.md"));
    // Matches an Image line in the layout dump and captures its width and height; the image must
    // be wider than 100, no wider than the viewer, and square within a pixel like its source.
    static const QRegularExpression imageLine(QStringLiteral("\\bImage [-\\d.]+,[-\\d.]+ ([\\d.]+)x([\\d.]+)"));
    QRegularExpressionMatch image;
    ASSERT_TRUE(waitUntil([&] {
        image = imageLine.match(viewer()->markdownBody()->markdown()->dump());
        return image.hasMatch();
    }, 20000)) << viewer()->markdownBody()->markdown()->dump().toStdString();
    const double width = image.captured(1).toDouble();
    EXPECT_GT(width, 100);
    EXPECT_LE(width, viewer()->width());
    EXPECT_NEAR(image.captured(2).toDouble(), width, 1);
}

// A name that is not UTF-8 is listed with U+FFFD for its odd bytes, and opens, follows the disk,
// is remembered and goes to the Trash by its own bytes.
TEST_F(EndToEnd, AFileWhoseNameIsNotUtf8IsListedOpenedRememberedAndTrashed)
{
    const QByteArray projectBytes = QFile::encodeName(project);
    testsupport::FileWithRawName file(projectBytes + "/bad\xff\xfe.txt", "first\n");
    // The relative name is decoded from the raw bytes after the project path and its slash; row
    // and path then look it up by that string.
    const QString relative = platform::decodePath(QByteArrayView(file.path()).sliced(projectBytes.size() + 1));
    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    ASSERT_TRUE(waitUntil([&] { return row(relative).isValid(); }));
    // The shown name has U+FFFD in place of the bytes that do not decode.
    EXPECT_EQ(row(relative).data().toString(), QStringLiteral("bad\ufffd\ufffd.txt"));

    select(relative);
    waitForViewer(relative);
    EXPECT_EQ(shownText(), QStringLiteral("first\n"));
    EXPECT_EQ(viewModel->selectedFile()->name, QStringLiteral("bad\ufffd\ufffd.txt"));
    // The file is rewritten through its raw byte path with POSIX calls, not through a decoded
    // name.
    const int fd = ::open(file.path().constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "second\n", 7), 7);
    ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return shownText() == QStringLiteral("second\n"); }));

    closeWindow();
    openWindow(services());
    ASSERT_TRUE(viewModel->selectedFile());
    // After the restart the file is selected again by its stored path and shows its second
    // contents.
    EXPECT_EQ(viewModel->selectedFile()->id, path(relative));
    waitForViewer(relative);
    EXPECT_EQ(shownText(), QStringLiteral("second\n"));

    tree()->requestDeletion(*viewModel->selectedFile());
    for (QAbstractButton* button : tree()->deletionAlert()->buttons())
        if (button->text() == QStringLiteral("Delete"))
            button->click();
    // The Trash entry and its .trashinfo are named by the file's own bytes; the info file's Path
    // line holds the original path percent-encoded with slashes kept.
    const QByteArray trash = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
    const QByteArray trashed = trash + "/files/bad\xff\xfe.txt";
    const QByteArray information = trash + "/info/bad\xff\xfe.txt.trashinfo";
    EXPECT_EQ(::access(trashed.constData(), F_OK), 0);
    EXPECT_NE(::access(file.path().constData(), F_OK), 0);
    const auto stored = platform::readRegularFile(platform::decodePath(information), 4096);
    EXPECT_TRUE(stored.bytes.contains("\nPath=" + projectBytes.toPercentEncoding("/") + "/bad%FF%FE.txt\n"))
        << stored.bytes.constData();
    // Once trashed, the row goes and the selection is cleared.
    ASSERT_TRUE(waitUntil([&] { return !row(relative).isValid(); }));
    EXPECT_FALSE(viewModel->selectedFile());
    ::unlink(trashed.constData()); // the temporary home's removal cannot name them
    ::unlink(information.constData());
}

// A project opened through a link (~/proj -> /data/proj), holding a folder it shows through a link
// of its own (docs -> ../shared): new, edited and deleted files show in the tree and the viewer,
// under the path the project was opened by, which is the one remembered.
TEST_F(EndToEnd, AProjectOpenedThroughALinkAndAFolderItShowsThroughOneFollowTheDisk)
{
    // shared sits beside the project and is reached from inside it through the relative link
    // linked; opened is a second link to the project itself, and the project is opened by that
    // name.
    const QString shared = dir.filePath(QStringLiteral("shared"));
    testsupport::writeFile(shared + QStringLiteral("/shared.txt"), "first\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("../shared"), path(QStringLiteral("linked"))));
    const QString opened = dir.filePath(QStringLiteral("opened"));
    ASSERT_TRUE(QFile::link(project, opened));
    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(opened), true);
    // Rows are looked up under the opened link's path, not the real project path.
    const auto row = [&](const QString& relative) { return tree()->model()->indexForPath(opened + u'/' + relative); };
    const auto shows = [&](const QString& relative, bool listed) {
        return waitUntil([&] { return row(relative).isValid() == listed; }, 10000);
    };
    ASSERT_TRUE(shows(QStringLiteral("linked/shared.txt"), true));

    tree()->treeView()->selectionModel()->setCurrentIndex(row(QStringLiteral("linked/shared.txt")),
                                                           QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(waitUntil([&] { return shownText() == QStringLiteral("first\n"); }));
    // Editing the target outside the project must reach the viewer through the folder link.
    testsupport::writeFile(shared + QStringLiteral("/shared.txt"), "edited\n");
    EXPECT_TRUE(waitUntil([&] { return shownText() == QStringLiteral("edited\n"); }, 10000));

    // Files added and removed both behind the folder link and directly in the project must appear
    // in and vanish from the tree.
    testsupport::writeFile(shared + QStringLiteral("/new.txt"), "x");
    EXPECT_TRUE(shows(QStringLiteral("linked/new.txt"), true));
    write(QStringLiteral("top.txt"), "x");
    EXPECT_TRUE(shows(QStringLiteral("top.txt"), true));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("notes.txt"))));
    EXPECT_TRUE(shows(QStringLiteral("notes.txt"), false));
    ASSERT_TRUE(QFile::remove(shared + QStringLiteral("/new.txt")));
    EXPECT_TRUE(shows(QStringLiteral("linked/new.txt"), false));

    const auto& defaults = *platform::UserDefaults::standard();
    // Both remembered paths use the link's name: the folder as opened and the file under it.
    EXPECT_EQ(defaults.string(QString::fromLatin1(defaults_keys::lastSelectedDirectory)), opened);
    EXPECT_EQ(defaults.string(QString::fromLatin1(defaults_keys::lastSelectedFile)), opened + QStringLiteral("/linked/shared.txt"));
    closeWindow();
    openWindow(services());
    EXPECT_EQ(viewModel->selectedFolderURL(), QUrl::fromLocalFile(opened));
}

// A file shown through a folder link, and one through a chain of links, each with a link on its
// way re-pointed as `ln -sfn` and `mv -T` do it: the viewer shows the file the way leads to then,
// and follows its edits.
TEST_F(EndToEnd, AFileShownThroughLinksShowsWhatTheyLeadToOnceRePointed)
{
    // A and B each hold a page.txt, C and D one file each, all beside the project.
    for (const auto& [file, text] : {std::pair{"A/page.txt", "A text\n"}, std::pair{"B/page.txt", "B text\n"},
                                     std::pair{"C/c.txt", "C text\n"}, std::pair{"D/d.txt", "D text\n"}})
        testsupport::writeFile(dir.filePath(QString::fromLatin1(file)), text);
    // linked leads to A; doc.txt leads to chain/b.txt, itself a link to C's file, so doc.txt is
    // reached through two links.
    sh(QStringLiteral("ln -s ../A linked && mkdir chain && ln -s ../../C/c.txt chain/b.txt && ln -s chain/b.txt doc.txt"));
    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    const auto shows = [&](const QString& text) { return waitUntil([&] { return shownText() == text; }, 10000); };

    select(QStringLiteral("linked/page.txt"));
    ASSERT_TRUE(shows(QStringLiteral("A text\n")));
    // ln -sfn makes a new link and mv -T renames it over the old one, so the link is replaced in
    // one rename rather than removed and made again.
    sh(QStringLiteral("ln -sfn ../B linked.new && mv -T linked.new linked"));
    EXPECT_TRUE(shows(QStringLiteral("B text\n")));
    testsupport::writeFile(dir.filePath(QStringLiteral("B/page.txt")), "B edited\n");
    EXPECT_TRUE(shows(QStringLiteral("B edited\n")));

    select(QStringLiteral("doc.txt"));
    ASSERT_TRUE(shows(QStringLiteral("C text\n")));
    // The middle link of the chain is re-pointed to D; the viewer must follow the whole chain
    // anew.
    sh(QStringLiteral("ln -sfn ../../D/d.txt chain/b.new && mv -T chain/b.new chain/b.txt"));
    EXPECT_TRUE(shows(QStringLiteral("D text\n")));
    testsupport::writeFile(dir.filePath(QStringLiteral("D/d.txt")), "D edited\n");
    EXPECT_TRUE(shows(QStringLiteral("D edited\n")));
}

// A project opened as lk/plink, whose last link a deployment re-points: the tree lists the new
// folder's files under the name the project was opened by, which stays the one remembered; once
// the link leads nowhere the project is shown as gone, and taken up again when it leads somewhere.
// A broken link inside the project is listed once its target appears.
TEST_F(EndToEnd, AProjectOpenedThroughALinkFollowsItWhenRePointedOrBroken)
{
    // lk leads to real1 and real1/plink to the project, so lk/plink reaches the project through
    // two links; notes-link.txt points at a file in later that does not exist yet.
    inFolderAbove(QStringLiteral("mkdir real1 releases && mkdir releases/v2 && touch releases/v2/v2.txt && ln -s real1 lk "
                                 "&& ln -s ../project real1/plink && ln -s ../later/notes.txt project/notes-link.txt"));
    const QString opened = dir.filePath(QStringLiteral("lk/plink"));
    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(opened), true);
    const auto row = [&](const QString& relative) { return tree()->model()->indexForPath(opened + u'/' + relative); };
    const auto listed = [&](const QString& relative, bool shown) {
        return waitUntil([&] { return row(relative).isValid() == shown; }, 10000);
    };
    ASSERT_TRUE(listed(QStringLiteral("notes.txt"), true));
    // A link whose target does not exist gets no row.
    EXPECT_FALSE(row(QStringLiteral("notes-link.txt")).isValid());

    testsupport::writeFile(dir.filePath(QStringLiteral("later/notes.txt")), "notes\n");
    EXPECT_TRUE(listed(QStringLiteral("notes-link.txt"), true));

    // Re-pointing plink to releases/v2 lists v2.txt and drops notes.txt, while the opened path and
    // the stored directory stay lk/plink.
    inFolderAbove(QStringLiteral("ln -sfn ../releases/v2 real1/plink.new && mv -T real1/plink.new real1/plink"));
    EXPECT_TRUE(listed(QStringLiteral("v2.txt"), true));
    EXPECT_TRUE(listed(QStringLiteral("notes.txt"), false));
    EXPECT_EQ(viewModel->selectedFolderURL(), QUrl::fromLocalFile(opened));
    EXPECT_EQ(platform::UserDefaults::standard()->string(QString::fromLatin1(defaults_keys::lastSelectedDirectory)), opened);

    // releases/v3 does not exist yet, so the link leads nowhere and the tree shows its
    // folder-missing state until v3 is made.
    inFolderAbove(QStringLiteral("ln -sfn ../releases/v3 real1/plink.new && mv -T real1/plink.new real1/plink"));
    EXPECT_TRUE(waitUntil([&] { return tree()->state() == QStringLiteral("folder missing"); }, 10000));
    inFolderAbove(QStringLiteral("mkdir releases/v3 && touch releases/v3/v3.txt"));
    EXPECT_TRUE(listed(QStringLiteral("v3.txt"), true));
    EXPECT_EQ(tree()->state(), QStringLiteral("tree"));
}

// The project folder deleted, then made again with its files, as a fresh clone does: the tree says
// the folder is gone, then comes back with the new files and the selected file shown again.
TEST_F(EndToEnd, TheProjectFolderDeletedAndMadeAgainComesBack)
{
    openWindow(services());
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    select(QStringLiteral("notes.txt"));
    waitForViewer(QStringLiteral("notes.txt"));

    // notes.txt is copied out first so the same contents can be put back when the folder is made
    // again.
    inFolderAbove(QStringLiteral("cp project/notes.txt saved.txt && rm -rf project"));
    ASSERT_TRUE(waitUntil([&] { return tree()->state() == QStringLiteral("folder missing"); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return window->detail()->viewerArea() == window->detail()->missingFileView(); }, 10000));

    inFolderAbove(QStringLiteral("mkdir project && cp saved.txt project/notes.txt && touch project/new.txt"));
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("new.txt")).isValid(); }, 10000));
    EXPECT_EQ(tree()->state(), QStringLiteral("tree"));
    // The tree keeps the selected node across the gap, and the viewer shows the file once more.
    EXPECT_EQ(tree()->selectedNodeID(), path(QStringLiteral("notes.txt")));
    EXPECT_TRUE(waitUntil([&] { return window->detail()->viewerArea() == viewer(); }, 10000));
    waitForViewer(QStringLiteral("notes.txt"));
    EXPECT_EQ(shownText(), QStringLiteral("Notes\nline two\n"));

    // All in one go, as `rm -rf proj; git clone ... proj` does.
    inFolderAbove(QStringLiteral("rm -rf project && mkdir project && cp saved.txt project/notes.txt && touch project/newer.txt"));
    // Removal and recreation run in one script with no pause between them; the tree must still
    // swap new.txt for newer.txt and report the file available.
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("newer.txt")).isValid() && !row(QStringLiteral("new.txt")).isValid(); }, 10000));
    EXPECT_EQ(tree()->state(), QStringLiteral("tree"));
    EXPECT_EQ(viewModel->fileAvailability(), FileAvailability::available);
}

} // namespace
