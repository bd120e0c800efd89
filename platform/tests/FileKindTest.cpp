/*
 * Checks that fileKind sorts a path into regular file, directory, missing, other or unreachable,
 * following symbolic links, and reports through its out-parameter the errno expected for that
 * kind, 0 where the expectation is a found kind. The first test builds one example of each kind in
 * a temporary folder and walks a table of path, kind and error. The second checks that a path
 * behind a folder without search permission counts as unreachable, and runs that check as another
 * user when the test runs as root.
 */
#include "platform/FileKind.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/SocketFile.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

TEST(FileKind, FollowsLinksAndRejectsSpecialFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link-to-file"))));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("link-to-dir"))));
    // The link points at a name never created, so following it finds nothing: Missing with ENOENT,
    // not the link itself.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dir.filePath(QStringLiteral("dangling"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);

    const testsupport::SocketFile sock(dir.filePath(QStringLiteral("sock")));
    ASSERT_TRUE(sock.isBound());

    // A link that names itself can never be resolved, so the lookup ends with ELOOP.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("loop")), dir.filePath(QStringLiteral("loop"))));

    const struct {
        QString path;
        FileKind kind;
        int error;
    } cases[] = {
        {file, FileKind::RegularFile, 0},
        {dir.filePath(QStringLiteral("link-to-file")), FileKind::RegularFile, 0},
        {dir.path(), FileKind::Directory, 0},
        {dir.filePath(QStringLiteral("link-to-dir")), FileKind::Directory, 0},
        {dir.filePath(QStringLiteral("dangling")), FileKind::Missing, ENOENT},
        {file + QStringLiteral("/inside"), FileKind::Missing, ENOTDIR},
        {dir.filePath(QStringLiteral("fifo")), FileKind::Other, 0},
        {dir.filePath(QStringLiteral("sock")), FileKind::Other, 0},
        {QStringLiteral("/dev/null"), FileKind::Other, 0},
        {QString(), FileKind::Missing, ENOENT},
        // Something may be there; the system will not say.
        {dir.filePath(QStringLiteral("loop")), FileKind::Unreachable, ELOOP},
        {QStringLiteral("/") + QString(5000, u'a'), FileKind::Unreachable, ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        // Reset for every case, so a case that expects 0 fails if fileKind writes a nonzero error.
        int error = 0;
        EXPECT_EQ(fileKind(c.path, &error), c.kind) << c.path.left(80).toStdString();
        EXPECT_EQ(error, c.error) << c.path.left(80).toStdString();
    }
    EXPECT_TRUE(isExistingRegularFile(file));
    EXPECT_FALSE(isExistingRegularFile(dir.filePath(QStringLiteral("fifo"))));
    EXPECT_TRUE(isExistingDirectory(dir.filePath(QStringLiteral("link-to-dir"))));
    EXPECT_FALSE(isExistingDirectory(file));
}

// A file in a folder without search permission exists: it is unreachable, not missing. Checked as
// an ordinary user, since root searches every folder.
TEST(FileKind, AFileBehindAFolderWithoutSearchPermissionIsUnreachable)
{
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile file(locked + QStringLiteral("/a.md"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0644), 0); // readable, not searchable
    const auto check = [&] {
        int error = 0;
        // The file exists but cannot be reached, so the error is EACCES rather than ENOENT.
        if (fileKind(locked + QStringLiteral("/a.md"), &error) != FileKind::Unreachable || error != EACCES)
            return 1;
        // A name that was never created gives the same answer, since the system cannot say whether
        // it is there. The codes 1 and 2 tell which of the two checks failed.
        return fileKind(locked + QStringLiteral("/b.md"), &error) == FileKind::Unreachable ? 0 : 2;
    };
    // Root searches every folder regardless of permission, so as root the check runs in a child
    // process as nobody and its return value becomes the status.
    const int status = ::geteuid() == 0 ? testsupport::runInChild(check, testsupport::ChildUser::nobody) : check();
    EXPECT_EQ(status, 0);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}
