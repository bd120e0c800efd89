#include "platform/Trash.h"

#include "platform/FilePath.h"
#include "platform/RegularFileReader.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::writeFile;

namespace {

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

TEST(Trash, FileLandsInTheUsersTrashWithItsInfo)
{
    // The test main gives each test process its own home: this is not the user's Trash.
    ASSERT_TRUE(trashFolder().startsWith(QDir::homePath()));
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/project-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("notes & more.md"));
    writeFile(file, "content");

    const auto result = platform::moveToTrash(file);
    ASSERT_FALSE(result.error) << result.error->message.toStdString();
    ASSERT_TRUE(result.trashedPath);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(result.trashedPath->startsWith(trashFolder() + QStringLiteral("/files/")));
    QFile trashed(*result.trashedPath);
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), QByteArray("content"));

    QFile info(trashFolder() + QStringLiteral("/info/") + QFileInfo(*result.trashedPath).fileName()
               + QStringLiteral(".trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QByteArray text = info.readAll();
    EXPECT_TRUE(text.startsWith("[Trash Info]\n")) << text.constData();
    EXPECT_TRUE(text.contains("Path=")) << text.constData();
    EXPECT_TRUE(text.contains("DeletionDate=")) << text.constData();
}

// The Trash is reached by the item's own bytes: a name that is not UTF-8 lands under that name,
// with its path percent-encoded byte for byte, and a name the Trash holds already takes a number.
TEST(Trash, NamesThatAreNotUtf8AndNamesTakenAlready)
{
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/project-XXXXXX"));
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray trash = QFile::encodeName(trashFolder());
    const QByteArray trashedNames[] = {"same\xff.md", "same\xff.md-0001"};
    QByteArrayList left; // the temporary home's removal cannot name them
    for (const QByteArray& trashedName : trashedNames) {
        const testsupport::FileWithRawName file(folder + "/same\xff.md", trashedName);
        const auto result = platform::moveToTrash(platform::decodePath(file.path()));
        ASSERT_FALSE(result.error) << result.error->message.toStdString();
        const QByteArray trashed = trash + "/files/" + trashedName;
        EXPECT_EQ(result.trashedPath, platform::decodePath(trashed));
        EXPECT_EQ(platform::readRegularFile(platform::decodePath(trashed), 100).bytes, trashedName);
        const QByteArray info = trash + "/info/" + trashedName + ".trashinfo";
        EXPECT_TRUE(platform::readRegularFile(platform::decodePath(info), 1000)
                        .bytes.contains("\nPath=" + folder.toPercentEncoding("/") + "/same%FF.md\n"));
        left << trashed << info;
    }
    for (const QByteArray& path : left)
        ::unlink(path.constData());
}

TEST(Trash, MissingItemIsReportedAndNothingMoves)
{
    QTemporaryDir dir;
    const auto result = platform::moveToTrash(dir.filePath(QStringLiteral("missing")));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, ENOENT);
    EXPECT_FALSE(result.error->message.isEmpty());
    EXPECT_FALSE(result.trashedPath);
}

TEST(Trash, OverlongNameIsRefusedBeforeTheTrashIsTouched)
{
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/project-XXXXXX"));
    const QString file = dir.filePath(QString(250, u'n'));
    writeFile(file, "content");
    const auto result = platform::moveToTrash(file);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, ENAMETOOLONG);
    EXPECT_TRUE(QFile::exists(file));
}

// Moves `file` to the Trash as the user nobody, whose home is `home`; returns the error code
// seen (0 on success), 251 for an error without a code, or what runInChild reports when the
// child failed otherwise.
int trashAsNobody(const QString& file, const QString& home)
{
    return testsupport::runInChild(
        [&] {
            const QByteArray homePath = QFile::encodeName(home);
            qputenv("HOME", homePath);
            qputenv("XDG_DATA_HOME", homePath + "/.local/share");
            const auto result = platform::moveToTrash(file);
            return result.error ? (result.error->code ? result.error->code : 251) : 0;
        },
        testsupport::ChildUser::nobody);
}

TEST(Trash, PermissionFailuresAreAccessDeniedAndLeaveTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to switch to an unprivileged user";
    QTemporaryDir home;
    QTemporaryDir project;
    ASSERT_EQ(::chmod(QFile::encodeName(project.path()).constData(), 0755), 0);
    const QString file = project.filePath(QStringLiteral("locked.md"));
    writeFile(file, "content");
    // nobody owns the home and its Trash, but may not change the file's folder.
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), testsupport::nobodyId, testsupport::nobodyId), 0);
    EXPECT_EQ(trashAsNobody(file, home.path()), EACCES);
    EXPECT_TRUE(QFile::exists(file));

    // A Trash whose info folder refuses new files: reported, never waited on.
    ASSERT_EQ(::chmod(QFile::encodeName(project.path()).constData(), 0777), 0);
    QTemporaryDir lockedHome;
    ASSERT_TRUE(QDir().mkpath(lockedHome.filePath(QStringLiteral(".local/share/Trash/info"))));
    ASSERT_EQ(::chmod(QFile::encodeName(lockedHome.path()).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(lockedHome.filePath(QStringLiteral(".local/share/Trash"))).constData(), testsupport::nobodyId, testsupport::nobodyId), 0);
    EXPECT_EQ(trashAsNobody(file, lockedHome.path()), EACCES);
    EXPECT_TRUE(QFile::exists(file));
}

// A project reached through a bind mount of a folder on the home's own file system: a rename cannot
// take an item from it to the home Trash, though the device is the same, so the item goes to the
// Trash of its own mount, <mount point>/.Trash-<uid>. The mount made read-only says so as the
// system puts it, and the item stays. In a mount namespace of a child's own.
TEST(Trash, AnItemInABindMountGoesToItsOwnMountsTrash)
{
    QTemporaryDir place;
    const QByteArray root = QFile::encodeName(place.path());
    const int status = testsupport::runInChild([&] {
        const QByteArray project = root + "/project";
        const QByteArray bound = root + "/bound here"; // which the mount table writes as "bound\040here"
        if ((::geteuid() != 0 && !testsupport::enterOwnUserNamespace()) || ::unshare(CLONE_NEWNS) != 0
            || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", root.constData(), "tmpfs", 0, "size=1m") != 0 || ::mkdir(project.constData(), 0700) != 0
            || ::mkdir(bound.constData(), 0700) != 0
            || ::mount(project.constData(), bound.constData(), nullptr, MS_BIND, nullptr) != 0)
            return testsupport::childSkipped;
        qputenv("HOME", root + "/home");
        qputenv("XDG_DATA_HOME", root + "/home/.local/share");
        writeFile(QFile::decodeName(project + "/notes.md"), "notes");
        writeFile(QFile::decodeName(project + "/other.md"), "other");

        const auto moved = platform::moveToTrash(QFile::decodeName(bound + "/notes.md"));
        if (moved.error) {
            std::fprintf(stderr, "%s\n", qPrintable(moved.error->message));
            return 1;
        }
        const QByteArray trash = bound + "/.Trash-" + QByteArray::number(::getuid());
        if (moved.trashedPath != QFile::decodeName(trash + "/files/notes.md")
            || platform::readRegularFile(*moved.trashedPath, 100).bytes != "notes")
            return 2;
        const QByteArray info = platform::readRegularFile(QFile::decodeName(trash + "/info/notes.md.trashinfo"), 1000).bytes;
        if (!info.contains("\nPath=" + bound.toPercentEncoding("/") + "/notes.md\n"))
            return 3;

        if (::mount(nullptr, bound.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return testsupport::childSkipped;
        const auto refused = platform::moveToTrash(QFile::decodeName(bound + "/other.md"));
        if (!refused.error || refused.error->code != EROFS || refused.error->message != QStringLiteral("Read-only file system"))
            return 4;
        return QFile::exists(QFile::decodeName(project + "/other.md")) ? 0 : 5;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no mount namespace with bind mounts of its own here";
    EXPECT_EQ(status, 0) << "1: refused, 2: not in its mount's Trash, 3: no information file, 4: the read-only "
                            "mount's failure misnamed, 5: the item gone";
}

} // namespace
