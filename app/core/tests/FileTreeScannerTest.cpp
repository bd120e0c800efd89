/*
 * Tests FileTreeScannerService on real files in temporary folders. The tests check the ids, order,
 * URLs and extensions of the nodes, and how links, hidden names, non-UTF-8 names, depth and entry
 * bounds, cancellation, unreadable folders, bind mounts and pseudo file systems are handled.
 * Helpers flatten the node tree into sorted id lists, so that a scan can be compared with `find`
 * or with a literal list. Tests that need another user or a private mount namespace run the scan
 * in a child process through testsupport and report the outcome as an exit status. The rescan test
 * applies a series of changes and checks each incremental result against a fresh full scan.
 */
#include "core/FileTreeScannerService.h"
#include "core/LogStore.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>
#include <testsupport/SocketFile.h>

#include <platform/FilePath.h>
#include <platform/RegularFileReader.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillora;
using testsupport::writeFile;

namespace {

// A failed ASSERT in a void helper returns only from the helper. The calling test goes on, but the
// failure is still recorded.
void mkdir(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
}

// Depth first: each node's id comes before the ids of its children.
void flatten(const FileTreeNodeList& nodes, QStringList& ids)
{
    for (const FileTreeNodeModel& node : nodes) {
        ids.append(node.id);
        flatten(node.children, ids);
    }
}

// Sorting makes the comparison independent of the order the scanner lists nodes in.
QStringList sortedIds(const FileTreeNodeList& nodes)
{
    QStringList ids;
    flatten(nodes, ids);
    ids.sort();
    return ids;
}

// Top level only, in the scanner's own order.
QStringList names(const FileTreeNodeList& nodes)
{
    QStringList result;
    for (const FileTreeNodeModel& node : nodes)
        result.append(node.name);
    return result;
}

// Copies the first top-level node with that name, or returns nullopt. It does not search nested
// levels.
std::optional<FileTreeNodeModel> child(const FileTreeNodeList& nodes, const QString& name)
{
    for (const FileTreeNodeModel& node : nodes) {
        if (node.name == name)
            return node;
    }
    return std::nullopt;
}

// What `find` lists with the scanner's filters: links followed, folders and regular files only,
// hidden names pruned unless shown.
QStringList findIds(const QString& root, bool showsHidden)
{
    // -L makes find follow links and judge `-type` by the target. -mindepth 1 leaves out the root
    // itself.
    QStringList arguments{QStringLiteral("-L"), root, QStringLiteral("-mindepth"), QStringLiteral("1")};
    // A hidden name matches `-name .*` and is pruned: it is neither descended into nor printed.
    // The print only happens on the other side of -o.
    if (!showsHidden)
        arguments << QStringLiteral("-name") << QStringLiteral(".*") << QStringLiteral("-prune") << QStringLiteral("-o");
    // Only folders and regular files are printed. A dangling link keeps the link type under -L, so
    // it is left out too.
    arguments << QStringLiteral("(") << QStringLiteral("-type") << QStringLiteral("d") << QStringLiteral("-o")
              << QStringLiteral("-type") << QStringLiteral("f") << QStringLiteral(")") << QStringLiteral("-print0");
    QProcess find;
    find.start(QStringLiteral("find"), arguments);
    // The scan is large, so find gets up to a minute.
    EXPECT_TRUE(find.waitForFinished(60000));
    QStringList ids;
    // NUL separators keep names that contain newlines whole. mid(root.size() + 1) strips the root
    // and its slash, so "/tmp/x/project/dir 0" becomes "dir 0".
    for (const QByteArray& line : find.readAllStandardOutput().split('\0')) {
        if (!line.isEmpty())
            ids.append(QString::fromUtf8(line).mid(root.size() + 1));
    }
    ids.sort();
    return ids;
}

TEST(FileTreeScanner, IdsMatchFindOnAGeneratedTree)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.filePath(QStringLiteral("project"));
    mkdir(root);
    // Thousands of files over nested folders, with hidden entries at every level.
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 6; ++b) {
            const QString folder = root + QStringLiteral("/dir %1/sub-%2").arg(a).arg(b);
            mkdir(folder + QStringLiteral("/.hidden-folder"));
            writeFile(folder + QStringLiteral("/.hidden-folder/inside.md"), "");
            writeFile(folder + QStringLiteral("/.env"), "");
            // f % 3 is 0 for f = 0, 3, 6 and so on. A third of the files therefore end in
            // upper-case "TXT" and the rest in "md".
            for (int f = 0; f < 60; ++f)
                writeFile(folder + QStringLiteral("/file-%1.%2").arg(f).arg(f % 3 ? QStringLiteral("md") : QStringLiteral("TXT")), "");
        }
    }
    mkdir(root + QStringLiteral("/.git/objects"));
    writeFile(root + QStringLiteral("/.git/objects/abc"), "");
    // A newline inside a name must survive both the scanner and the NUL-split find output.
    writeFile(root + QStringLiteral("/with\nnewline.md"), "");
    writeFile(root + QStringLiteral("/ünïcödé name.md"), "");
    // Links: to a file, to a folder outside, dangling, and back up to the root (a cycle).
    writeFile(outside.filePath(QStringLiteral("linked.md")), "");
    // A link to a file inside the tree, a link to a folder outside it, a dangling link, and a link
    // to the root. The link to the root must not be listed or entered.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/dir 0/sub-0/file-1.md"), root + QStringLiteral("/link-to-file.md")));
    ASSERT_TRUE(QFile::link(outside.path(), root + QStringLiteral("/dir 1/outside")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/dangling")));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/dir 2/sub-1/back-to-root")));
    // A fifo, a link to a character device and a bound socket. None of them is a folder or a
    // regular file, so they must not be listed.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), root + QStringLiteral("/device")));
    const testsupport::SocketFile sock(root + QStringLiteral("/sock"));
    ASSERT_TRUE(sock.isBound());

    FileTreeScannerService scanner;
    // The same tree is scanned with hidden names pruned and then shown. Each pass must match the
    // find run with the same setting.
    for (bool showsHidden : {false, true}) {
        SCOPED_TRACE(showsHidden);
        const auto result = scanner.scan(QUrl::fromLocalFile(root), showsHidden);
        EXPECT_TRUE(result.allReadable);
        const QStringList ids = sortedIds(result.nodes);
        EXPECT_GT(ids.size(), 2800);
        EXPECT_EQ(ids, findIds(root, showsHidden));
        EXPECT_FALSE(ids.contains(QStringLiteral("dir 2/sub-1/back-to-root")));
        EXPECT_FALSE(ids.contains(QStringLiteral("fifo")));
        EXPECT_FALSE(ids.contains(QStringLiteral("device")));
        EXPECT_FALSE(ids.contains(QStringLiteral("sock")));
        EXPECT_TRUE(ids.contains(QStringLiteral("with\nnewline.md")));
        // The .git entries are hidden, so they appear only when hidden names are shown.
        EXPECT_EQ(ids.contains(QStringLiteral(".git/objects/abc")), showsHidden);
    }
}

TEST(FileTreeScanner, OrdersFoldersThenFilesCaseInsensitively)
{
    QTemporaryDir dir;
    for (const char* folder : {"b", "A", "a"})
        mkdir(dir.filePath(QString::fromLatin1(folder)));
    for (const char* file : {"Z.md", "y.txt", "Makefile", "Guide.MD"})
        writeFile(dir.filePath(QString::fromLatin1(file)), "");
    // A trailing slash on the root URL changes neither the ids nor the result.
    const auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(dir.path() + u'/'), false);
    const QStringList order = names(result.nodes);
    ASSERT_EQ(order.size(), 7);
    // "A" and "a" are equal when case is ignored, so the test accepts them in either order as the
    // first two entries.
    EXPECT_EQ(QSet<QString>(order.begin(), order.begin() + 2), (QSet<QString>{QStringLiteral("A"), QStringLiteral("a")}));
    // Folders come before files, and each group is ordered ignoring case. That is why "Guide.MD"
    // comes before "Makefile", and "y.txt" before "Z.md".
    EXPECT_EQ(order.mid(2), (QStringList{QStringLiteral("b"), QStringLiteral("Guide.MD"), QStringLiteral("Makefile"),
                                         QStringLiteral("y.txt"), QStringLiteral("Z.md")}));

    const auto guide = child(result.nodes, QStringLiteral("Guide.MD"));
    ASSERT_TRUE(guide);
    // The extension is lower-cased. A name without a dot gets an empty extension, while a folder
    // gets none at all.
    EXPECT_EQ(guide->fileExtension, QStringLiteral("md"));
    EXPECT_EQ(guide->id, QStringLiteral("Guide.MD"));
    EXPECT_EQ(guide->url, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Guide.MD"))));
    EXPECT_EQ(child(result.nodes, QStringLiteral("Makefile"))->fileExtension, QString());
    const auto folder = child(result.nodes, QStringLiteral("b"));
    EXPECT_EQ(folder->type, FileTreeNodeType::directory);
    EXPECT_FALSE(folder->fileExtension);
}

TEST(FileTreeScanner, URLsAreThoseOfTheLocalPaths)
{
    QTemporaryDir dir;
    // These names have characters with meaning in URLs, a literal "%41" that must not be decoded
    // to "A", non-ASCII letters and a newline.
    const QStringList odd{QStringLiteral("100% done.md"), QStringLiteral("a#b?c.md"), QStringLiteral("sp ace [1].md"),
                          QStringLiteral("ünï.md"), QStringLiteral("%41.md"), QStringLiteral("line\nbreak.md")};
    for (const QString& name : odd)
        writeFile(dir.filePath(name), "");
    const auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(dir.path()), false);
    ASSERT_EQ(result.nodes.size(), odd.size());
    for (const FileTreeNodeModel& node : result.nodes) {
        // Each URL must equal the one QUrl builds from the local path, and must give that path
        // back.
        EXPECT_EQ(node.url, QUrl::fromLocalFile(dir.filePath(node.name))) << node.name.toStdString();
        EXPECT_EQ(node.url.toLocalFile(), dir.filePath(node.name));
    }
}

TEST(FileTreeScanner, NestedIdsAndFolderReachedTwiceListedOnce)
{
    QTemporaryDir dir;
    mkdir(dir.filePath(QStringLiteral("docs/guide")));
    writeFile(dir.filePath(QStringLiteral("docs/guide/intro.md")), "");
    mkdir(dir.filePath(QStringLiteral("zz")));
    mkdir(dir.filePath(QStringLiteral(".versions/v3")));
    writeFile(dir.filePath(QStringLiteral(".versions/v3/notes.md")), "");
    // Links to folders of the tree, met before or after the folders themselves; and a link to a
    // folder the tree does not show.
    for (const char* link : {"zz/docs-again", "aa-docs", "docs/guide/up"})
        ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("docs")), dir.filePath(QString::fromLatin1(link))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral(".versions/v3")), dir.filePath(QStringLiteral("current"))));
    auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(dir.path()), false);
    EXPECT_EQ(sortedIds(result.nodes),
              (QStringList{QStringLiteral("current"), QStringLiteral("current/notes.md"), QStringLiteral("docs"),
                           QStringLiteral("docs/guide"), QStringLiteral("docs/guide/intro.md"), QStringLiteral("zz")}));
    result = FileTreeScannerService().scan(QUrl::fromLocalFile(dir.path()), true);
    EXPECT_EQ(sortedIds(result.nodes),
              (QStringList{QStringLiteral(".versions"), QStringLiteral(".versions/v3"), QStringLiteral(".versions/v3/notes.md"),
                           QStringLiteral("docs"), QStringLiteral("docs/guide"), QStringLiteral("docs/guide/intro.md"),
                           QStringLiteral("zz")}));

    // scanDirectory lists one folder of the project. Its ids are still relative to the project
    // root, and the folder itself is not among them.
    VisitedDirectories visited;
    const auto sub = FileTreeScannerService().scanDirectory(QUrl::fromLocalFile(dir.filePath(QStringLiteral("docs"))),
                                                            QUrl::fromLocalFile(dir.path()), false, visited);
    EXPECT_EQ(sortedIds(sub.nodes), (QStringList{QStringLiteral("docs/guide"), QStringLiteral("docs/guide/intro.md")}));
}

TEST(FileTreeScanner, EmptyMissingAndBadlyNamedEntries)
{
    QTemporaryDir dir;
    FileTreeScannerService scanner;
    // An empty folder gives no nodes and is neither unreadable nor missing.
    auto result = scanner.scan(QUrl::fromLocalFile(dir.path()), true);
    EXPECT_TRUE(result.nodes.isEmpty());
    EXPECT_TRUE(result.allReadable);
    EXPECT_FALSE(result.missing);

    writeFile(dir.filePath(QStringLiteral("good.md")), "good");
    // A link that leads back to itself leads to no folder either.
    ASSERT_TRUE(QFile::link(QStringLiteral("loop"), dir.filePath(QStringLiteral("loop"))));
    // A missing path, a regular file and a link that resolves to itself are each reported as
    // missing, with no nodes, and without clearing allReadable.
    for (const QString& notAFolder :
         {dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("good.md")), dir.filePath(QStringLiteral("loop"))}) {
        SCOPED_TRACE(notAFolder.toStdString());
        result = scanner.scan(QUrl::fromLocalFile(notAFolder), true);
        EXPECT_TRUE(result.nodes.isEmpty());
        EXPECT_TRUE(result.allReadable);
        EXPECT_TRUE(result.missing);
    }
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("loop"))));

    // A name that is not UTF-8 is listed: shown with U+FFFD for its odd bytes, while its id,
    // path and URL keep them, so that it opens.
    const QByteArray root = QFile::encodeName(dir.path());
    // 0xFE is not valid UTF-8, so this folder has a name that cannot be decoded.
    const QByteArray folder = root + "/dir-\xfe";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    {
        const testsupport::FileWithRawName bad(root + "/bad-\xff\xfe.md", "bad");
        const testsupport::FileWithRawName inner(folder + "/in\xff.md", "inner");
        result = scanner.scan(QUrl::fromLocalFile(dir.path()), true);
        // Shown names carry one U+FFFD per bad byte, and folders still come first.
        EXPECT_EQ(names(result.nodes), (QStringList{QStringLiteral("dir-\ufffd"), QStringLiteral("bad-\ufffd\ufffd.md"),
                                                    QStringLiteral("good.md")}));
        const FileTreeNodeModel file = result.nodes.at(1);
        // The id comes from the raw bytes through decodePath, not from the shown name. The URL
        // percent-encodes those bytes, and reading the file through it returns its contents.
        EXPECT_EQ(file.id, platform::decodePath("bad-\xff\xfe.md"));
        EXPECT_EQ(file.url, QUrl::fromEncoded("file://" + root.toPercentEncoding("/") + "/bad-%FF%FE.md"));
        EXPECT_EQ(file.fileExtension, QStringLiteral("md"));
        EXPECT_EQ(platform::readRegularFile(platform::localPath(file.url), 100).bytes, "bad");

        const FileTreeNodeModel nested = result.nodes.at(0).children.at(0);
        EXPECT_EQ(nested.id, platform::decodePath("dir-\xfe/in\xff.md"));
        EXPECT_EQ(platform::readRegularFile(platform::localPath(nested.url), 100).bytes, "inner");
        // Looking up the node by its local path finds it. A path that differs only in one raw byte
        // finds nothing.
        const auto found = result.nodes.find(platform::localPath(nested.url));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->url, nested.url);
        // A name that differs only in its odd bytes is another node.
        EXPECT_FALSE(result.nodes.find(platform::decodePath(folder + "/in\xfe.md")));
    }
    ::rmdir(folder.constData()); // QTemporaryDir cannot name it either
}

TEST(FileTreeScanner, DeepNestingIsCapped)
{
    QTemporaryDir dir;
    QString path = dir.path();
    // Builds a chain of maxDepth + 10 folders, each named "d".
    for (int i = 0; i < FileTreeScannerService::maxDepth + 10; ++i)
        path += QStringLiteral("/d");
    mkdir(path);
    const auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(dir.path()), false);
    int depth = 0;
    // Counts levels by following the first child down until a level is empty.
    for (FileTreeNodeList level = result.nodes; !level.isEmpty(); level = level.first().children)
        ++depth;
    // Exactly maxDepth + 1 levels are listed. Cutting off the deeper ones does not clear
    // allReadable.
    EXPECT_EQ(depth, FileTreeScannerService::maxDepth + 1);
    EXPECT_TRUE(result.allReadable);
}

TEST(FileTreeScanner, UnreadableFolderClearsTheFlagAndKeepsItsSiblings)
{
    // The child switches to the user "nobody", which needs root. Root itself would ignore the
    // permissions being tested.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    mkdir(dir.filePath(QStringLiteral("open/inner")));
    writeFile(dir.filePath(QStringLiteral("open/inner/a.md")), "");
    mkdir(dir.filePath(QStringLiteral("locked/inner")));
    writeFile(dir.filePath(QStringLiteral("top.md")), "");
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0700);

    const QString root = dir.path();
    auto scanAsUser = [&](const QString& scanned) {
        return testsupport::runInChild(
            [&] {
                // Exit code 99 means the child is still root, so the switch of user did not
                // happen.
                if (::geteuid() == 0)
                    return 99;
                const auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(scanned), false);
                // Scanning the locked folder itself gives no nodes and clears allReadable. This
                // differs from a missing path, which keeps the flag set.
                if (scanned != root)
                    return (result.nodes.isEmpty() && !result.allReadable) ? 0 : 2;
                const auto locked = child(result.nodes, QStringLiteral("locked"));
                // The locked folder is still listed, with no children. The flag is cleared, and
                // every sibling and its contents remain.
                const bool ok = !result.allReadable && locked && locked->children.isEmpty()
                    && sortedIds(result.nodes)
                        == QStringList({QStringLiteral("locked"), QStringLiteral("open"), QStringLiteral("open/inner"),
                                        QStringLiteral("open/inner/a.md"), QStringLiteral("top.md")});
                return ok ? 0 : 1;
            },
            testsupport::ChildUser::nobody);
    };
    EXPECT_EQ(scanAsUser(root), 0);
    EXPECT_EQ(scanAsUser(dir.filePath(QStringLiteral("locked"))), 0);
}

} // namespace

namespace {

// 20,000 files in 2,000 folders below 40 others. The scan checks its stop token before each
// folder: stopped before it starts it lists nothing; stopped while it runs it ends within a
// folder or two of the request; either way it returns a cancelled, empty result.
TEST(FileTreeScanner, StoppedScanEndsWithinAFolderAndReturnsNothing)
{
    QTemporaryDir dir;
    constexpr int areas = 40;
    constexpr int modulesEach = 50;
    constexpr int filesEach = 10;
    // 1 + 40 + 40 × 50 = 2041 folders, counting the project folder itself.
    constexpr int allFolders = 1 + areas + areas * modulesEach; // with the project folder
    for (int area = 0; area < areas; ++area) {
        for (int module = 0; module < modulesEach; ++module) {
            const QString folder = dir.filePath(QStringLiteral("area-%1/module-%2").arg(area).arg(module));
            mkdir(folder);
            for (int file = 0; file < filesEach; ++file) {
                const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/f%1.md").arg(file)).constData(),
                                      O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                ::close(fd);
            }
        }
    }
    const QUrl root = QUrl::fromLocalFile(dir.path());
    const FileTreeScannerService scanner;

    std::atomic<int> listed = 0;
    // A stop source that is never stopped, plus a counter the scan raises for each folder it
    // lists. The full count includes the project folder.
    auto result = scanner.scan(root, false, std::stop_source().get_token(), &listed);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.nodes.size(), areas);
    EXPECT_EQ(listed, allFolders);

    std::stop_source stoppedBefore;
    stoppedBefore.request_stop();
    listed = 0;
    // A stop requested before the call means no folder is listed at all.
    result = scanner.scan(root, false, stoppedBefore.get_token(), &listed);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.nodes.isEmpty());
    EXPECT_EQ(listed, 0);

    // On a busy machine the whole scan may run between two steps of this thread; try again then.
    bool stoppedWhileRunning = false;
    for (int attempt = 0; attempt < 10 && !stoppedWhileRunning; ++attempt) {
        std::stop_source stop;
        std::atomic<int> count = 0;
        FileTreeScannerService::Result running;
        std::thread worker([&] { running = scanner.scan(root, false, stop.get_token(), &count); });
        // Spins until the worker has listed its first folder, so that the stop lands while the
        // scan is running.
        while (count.load() == 0)
            std::this_thread::yield();
        stop.request_stop();
        // The count is taken at the moment of the stop, so the folders listed after it can be
        // measured once the worker has finished.
        const int atRequest = count.load();
        worker.join();
        // If the scan finished before it saw the stop, it must have listed every folder. The loop
        // then tries again.
        if (!running.cancelled) {
            EXPECT_EQ(count.load(), allFolders);
            continue;
        }
        stoppedWhileRunning = true;
        EXPECT_TRUE(running.nodes.isEmpty());
        EXPECT_LE(count.load() - atRequest, 2) << "folders listed after the stop";
        EXPECT_LT(count.load(), allFolders);
    }
    EXPECT_TRUE(stoppedWhileRunning);
}

TEST(FileTreeScanner, BindMountOfTheProjectInsideItIsLeftOut)
{
    QTemporaryDir dir;
    mkdir(dir.filePath(QStringLiteral("docs/mirror")));
    writeFile(dir.filePath(QStringLiteral("docs/a.md")), "");
    const QString root = dir.path();
    // The mount lives in a mount namespace of the child only.
    const int status = testsupport::runInChild([&] {
        // The mount namespace is unshared and every mount is made private, so the bind mount never
        // shows outside the child. If that is not allowed, the child reports a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return testsupport::childSkipped;
        const QByteArray source = QFile::encodeName(root);
        const QByteArray target = QFile::encodeName(root + QStringLiteral("/docs/mirror"));
        // Mounts the project onto its own "docs/mirror". This is a cycle without any link, and
        // "mirror" must not appear in the result at all.
        if (::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return testsupport::childSkipped;
        const auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(root), false);
        const bool once = sortedIds(result.nodes)
            == QStringList({QStringLiteral("docs"), QStringLiteral("docs/a.md")});
        return once && result.allReadable ? 0 : 1;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
}

} // namespace

namespace {

// Links into kernel state are shown as folders but never entered, however the link is reached;
// a project that itself lies on such a file system lists nothing.
TEST(FileTreeScanner, PseudoFileSystemsAreNeverEntered)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("notes.md")), "");
    const struct {
        const char* link;
        const char* target;
    } links[] = {{"proc", "/proc"}, {"sys", "/sys"}, {"dev", "/dev"}, {"self", "/proc/self"}, {"cgroup", "/sys/fs/cgroup"}};
    QStringList linked;
    for (const auto& link : links) {
        if (!QFileInfo(QString::fromLatin1(link.target)).isDir())
            continue;
        ASSERT_TRUE(QFile::link(QString::fromLatin1(link.target), dir.filePath(QString::fromLatin1(link.link))));
        linked << QString::fromLatin1(link.link);
    }
    ASSERT_TRUE(linked.contains(QStringLiteral("proc")));
    const auto result = FileTreeScannerService().scan(QUrl::fromLocalFile(dir.path()), false);
    for (const QString& name : linked) {
        const auto node = child(result.nodes, name);
        ASSERT_TRUE(node) << name.toStdString();
        EXPECT_EQ(node->type, FileTreeNodeType::directory);
        // /sys/fs/cgroup may be a tmpfs of real folders, each a cgroup mount that is not entered.
        for (const FileTreeNodeModel& inner : node->children)
            EXPECT_TRUE(inner.children.isEmpty()) << inner.id.toStdString();
        if (name != QStringLiteral("cgroup")) {
            EXPECT_TRUE(node->children.isEmpty()) << name.toStdString();
        }
    }
    EXPECT_TRUE(child(result.nodes, QStringLiteral("notes.md")));

    // A project that is itself /proc lists nothing, and still counts as readable.
    const auto proc = FileTreeScannerService().scan(QUrl::fromLocalFile(QStringLiteral("/proc")), false);
    EXPECT_TRUE(proc.nodes.isEmpty());
    EXPECT_TRUE(proc.allReadable);
}

// Counts the nodes on every level, not just the top one.
qsizetype countNodes(const FileTreeNodeList& nodes)
{
    qsizetype count = nodes.size();
    for (const FileTreeNodeModel& node : nodes)
        count += countNodes(node.children);
    return count;
}

// A scan keeps at most its bound of entries, says so in the log with the bound's figure, and
// still shows what it met, sorted; a tree of exactly the bound is complete.
TEST(FileTreeScanner, StopsAtTheEntryBoundWithAWarning)
{
    QTemporaryDir dir;
    for (int folder = 0; folder < 5; ++folder) {
        for (int file = 0; file < 9; ++file)
            writeFile(dir.filePath(QStringLiteral("f%1/file-%2.md").arg(folder).arg(file)), "");
    }
    const QUrl root = QUrl::fromLocalFile(dir.path());

    const auto whole = FileTreeScannerService(50).scan(root, false);
    EXPECT_EQ(countNodes(whole.nodes), 50);
    EXPECT_FALSE(whole.reachedEntryLimit);

    // The log size is taken before the scan. The warning may arrive later, so the test waits for
    // the log to grow.
    const qsizetype logged = LogStore::shared().entries().size();
    const auto bounded = FileTreeScannerService(23).scan(root, false);
    EXPECT_TRUE(bounded.reachedEntryLimit);
    EXPECT_FALSE(bounded.cancelled);
    EXPECT_TRUE(bounded.allReadable);
    // With a bound of 23, exactly 23 nodes are kept, and the top level stays sorted: "f0" comes
    // before "f1".
    EXPECT_EQ(countNodes(bounded.nodes), 23);
    ASSERT_GE(bounded.nodes.size(), 2);
    EXPECT_LT(bounded.nodes.first().name, bounded.nodes.at(1).name);
    ASSERT_TRUE(testsupport::waitUntil([&] { return LogStore::shared().entries().size() > logged; }));
    const LogEntryModel warning = LogStore::shared().entries().last();
    EXPECT_EQ(warning.level, LogLevel::warning);
    EXPECT_TRUE(warning.message.contains(QStringLiteral("bound of 23 entries"))) << warning.message.toStdString();

    // A link to "/" walks real folders only, and no further than the bound.
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), dir.filePath(QStringLiteral("machine"))));
    const auto machine = FileTreeScannerService(20000).scan(root, false);
    EXPECT_TRUE(machine.reachedEntryLimit);
    EXPECT_EQ(countNodes(machine.nodes), 20000);
    const auto slash = child(machine.nodes, QStringLiteral("machine"));
    ASSERT_TRUE(slash);
    for (const char* pseudo : {"proc", "sys"}) {
        if (const auto node = child(slash->children, QString::fromLatin1(pseudo))) {
            EXPECT_TRUE(node->children.isEmpty()) << pseudo;
        }
    }
}

// Changes brought into a previous scan, one after the other, each as the watcher names them: the
// result equals a new scan, and only the folders holding them (and what is new below them) are
// listed again. Run as an unprivileged user, so that a folder's permissions count.
TEST(FileTreeScanner, RescanListsAgainOnlyWhatChangedAndEqualsAScan)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("p"));
    const QString outside = dir.filePath(QStringLiteral("o"));
    writeFile(root + QStringLiteral("/a/x/deep.txt"), "");
    writeFile(root + QStringLiteral("/a/f.txt"), "");
    writeFile(root + QStringLiteral("/b/g.md"), "");
    writeFile(root + QStringLiteral("/top.md"), "");
    writeFile(outside + QStringLiteral("/lib/in.txt"), "");
    writeFile(outside + QStringLiteral("/other/z.txt"), "");
    writeFile(outside + QStringLiteral("/other/sub/s.txt"), "");
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/lib"), root + QStringLiteral("/l")));
    // Maps a path relative to the project onto an absolute one.
    const auto at = [&](const QString& relative) { return root + u'/' + relative; };
    const auto rename = [](const QString& from, const QString& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    const auto chmod = [&](const QString& relative, mode_t mode) {
        return ::chmod(QFile::encodeName(at(relative)).constData(), mode) == 0;
    };

    // One step of the sequence: the change to make, the paths the watcher would report, the most
    // folders the rescan may list, and whether the previous nodes must be returned unchanged.
    struct Case {
        const char* name;
        std::function<bool()> change;
        QStringList changed; // as the watcher names them, below the project folder
        int maxListed;       // folders listed at most; -1 for the whole project
        bool unchanged;      // the previous nodes are handed back
    };
    // The cases run in order on the same tree, and each builds on the one before. For example,
    // "b/new.txt" is made, then moved; "b" is locked, then opened again.
    const std::vector<Case> cases{
        {"a file written", [&] { return QFile(at("a/f.txt")).open(QIODevice::Append); }, {"a/f.txt"}, 1, true},
        {"a file made", [&] { return QFile(at("b/new.txt")).open(QIODevice::WriteOnly); }, {"b/new.txt"}, 2, false},
        {"a file moved to another folder", [&] { return rename(at("b/new.txt"), at("a/x/moved.txt")); },
         {"b/new.txt", "a/x/moved.txt"}, 4, false},
        {"a folder made with what lies below it",
         [&] { return QDir().mkpath(at("b/n/m")) && QFile(at("b/n/m/k.txt")).open(QIODevice::WriteOnly); },
         {"b/n", "b/n/m", "b/n/m/k.txt"}, 4, false},
        {"a folder made again as it was",
         [&] {
             return QDir().mkpath(at("b/n/m2")) && QFile(at("b/n/m2/k.txt")).open(QIODevice::WriteOnly)
                 && QDir(at("b/n/m")).removeRecursively() && rename(at("b/n/m2"), at("b/n/m"));
         },
         {"b/n/m2", "b/n/m"}, 4, false},
        {"a folder moved in", [&] { return rename(outside + QStringLiteral("/other"), at("b/other")); },
         {"b/other", "b/other/z.txt", "b/other/sub", "b/other/sub/s.txt"}, 4, false},
        {"a folder moved out", [&] { return rename(at("b/other"), outside + QStringLiteral("/other")); }, {"b/other"}, 3, false},
        {"a folder removed", [&] { return QDir(at("a/x")).removeRecursively(); }, {"a/x"}, 3, false},
        {"a link re-pointed", [&] { return QFile::remove(at("l")) && QFile::link(outside + QStringLiteral("/other"), at("l")); },
         {"l", "l/z.txt", "l/sub", "l/sub/s.txt"}, 5, false},
        {"a link to a folder of the tree, left out", [&] { return QFile::link(at("a"), at("b/toA")); }, {"b/toA"}, 1, true},
        {"a folder's permission taken away", [&] { return chmod("b", 0); }, {"b"}, 3, false},
        {"and given back, with the folders in it", [&] { return chmod("b", 0755); }, {"b"}, 6, false},
        {"a hidden folder made", [&] { return QDir().mkpath(at(".cache/x")); }, {".cache", ".cache/x"}, 0, true},
        {"the project folder itself", [] { return true; }, {""}, -1, false},
    };

    // Returns 0 on success or a code naming the failure: 10 for a change that could not be made,
    // 20 plus the case index for a failed case, and 11, 50 or 51 for the churn. This lets the same
    // lambda run in this process or in a child.
    const auto run = [&]() -> int {
        const FileTreeScannerService scanner;
        const QUrl url = QUrl::fromLocalFile(root);
        FileTreeScannerService::Result previous = scanner.scan(url, false);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            if (!c.change())
                return 10;
            QStringList paths;
            for (const QString& relative : c.changed)
                paths << (relative.isEmpty() ? root : at(relative));
            std::atomic<int> listed = 0;
            // Rescans from the previous result, given only the changed paths. "listed" counts the
            // folders it lists, and "whole" does the same for the full scan next to it.
            FileTreeScannerService::Result result = scanner.rescan(url, false, previous, paths, {}, &listed);
            std::atomic<int> whole = 0;
            const FileTreeScannerService::Result scanned = scanner.scan(url, false, {}, &whole);
            const auto fail = [&](const char* what) {
                std::fprintf(stderr, "%s: %s (listed %d of %d)\n", c.name, what, listed.load(), whole.load());
                return 20 + int(i);
            };
            if (!(result.nodes == scanned.nodes) || sortedIds(result.nodes) != sortedIds(scanned.nodes))
                return fail("not the nodes of a scan");
            if (result.allReadable != scanned.allReadable)
                return fail("not as readable as a scan");
            // When maxListed is -1, the rescan must list exactly as many folders as a full scan.
            // Otherwise it must list no more than maxListed.
            if (c.maxListed < 0 ? listed != whole : listed > c.maxListed)
                return fail("listed more than what changed");
            // An unchanged result shares storage with the previous snapshot. A changed one must
            // not.
            if (result.nodes.snapshot().sharesStorageWith(previous.nodes.snapshot()) != c.unchanged)
                return fail(c.unchanged ? "unchanged, yet made anew" : "changed, yet handed back");
            // Made from the previous nodes, it is compared with them through the folders it replaced.
            const auto replaced = result.nodes.snapshot().foldersReplacedSince(previous.nodes.snapshot());
            // The replaced folders must be known, and the list must be empty exactly when nothing
            // changed.
            if (c.maxListed >= 0 && (!replaced || replaced->empty() != c.unchanged))
                return fail("not told as made from the previous nodes");
            const bool sameIds = sortedIds(result.nodes) == sortedIds(previous.nodes);
            // Equality is checked in both directions and must agree with whether the sorted ids
            // match.
            if ((result.nodes == previous.nodes) != sameIds || (previous.nodes == result.nodes) != sameIds)
                return fail("compared with the previous nodes wrongly");
            // The next case rescans from this result, so mistakes would add up through the whole
            // sequence.
            previous = std::move(result);
        }
        // Files made and removed again and again: the nodes out of the tree pile up in the storage
        // until it is stored anew.
        bool storedAnew = false;
        // Forty rounds each make one file and remove the one before it, naming both to the rescan.
        // At i = 0 there is no earlier file to remove.
        for (int i = 0; i < 40; ++i) {
            const QString made = at(QStringLiteral("a/churn-%1.js").arg(i));
            if (!QFile(made).open(QIODevice::WriteOnly) || (i > 0 && !QFile::remove(at(QStringLiteral("a/churn-%1.js").arg(i - 1)))))
                return 11;
            FileTreeScannerService::Result result = scanner.rescan(url, false, previous, {made, at(QStringLiteral("a/churn-%1.js").arg(i - 1))});
            if (!(result.nodes == scanner.scan(url, false).nodes)) {
                std::fprintf(stderr, "churn %d: not the nodes of a scan\n", i);
                return 50;
            }
            // The storage must be rebuilt at least once; a differing compactNodes shows that it
            // was.
            storedAnew = storedAnew || result.compactNodes != previous.compactNodes;
            previous = std::move(result);
        }
        return storedAnew ? 0 : 51;
    };
    // Already unprivileged, so the permission cases work without switching user.
    if (::geteuid() != 0) {
        EXPECT_EQ(run(), 0);
        return;
    }
    // As root, the tree is handed to "nobody" and the run happens in a child as "nobody", so that
    // chmod("b", 0) really locks the folder.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody"), dir.path()});
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(testsupport::runInChild(run, testsupport::ChildUser::nobody), 0);
    // Leaves "b" open again whatever point the child reached.
    chmod("b", 0755);
}

} // namespace
