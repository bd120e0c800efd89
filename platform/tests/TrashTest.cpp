#include "platform/Trash.h"

#include "platform/FilePath.h"
#include "platform/RegularFileReader.h"

#include <testsupport/ChildProcess.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <grp.h>
#include <set>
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

// The home Trash is reached without a link as well: a Trash, or a folder of it, that is a link is
// named and refused, and nothing goes where the link leads.
TEST(Trash, AHomeTrashReachedThroughALinkIsRefused)
{
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/project-XXXXXX"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(elsewhere.path()).mkpath(QStringLiteral("files")) && QDir(elsewhere.path()).mkpath(QStringLiteral("info")));
    const QString file = dir.filePath(QStringLiteral("kept.md"));
    writeFile(file, "kept");
    const auto removeTrash = [] {
        if (!QFile::remove(trashFolder())) // a link is removed, not what it leads to
            QDir(trashFolder()).removeRecursively();
    };
    for (const QString& linked : {QString(), QStringLiteral("/files")}) {
        removeTrash();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(trashFolder() + linked).path()));
        ASSERT_TRUE(QFile::link(elsewhere.path() + linked, trashFolder() + linked)) << linked.toStdString();
        const auto result = platform::moveToTrash(file);
        ASSERT_TRUE(result.error) << linked.toStdString();
        EXPECT_NE(result.error->code, EACCES);
        EXPECT_EQ(result.error->message.toStdString(),
                  QStringLiteral("The Trash folder \u201C%1\u201D is a link.").arg(trashFolder() + linked).toStdString());
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(QDir(elsewhere.filePath(QStringLiteral("files"))).isEmpty());
        EXPECT_TRUE(QDir(elsewhere.filePath(QStringLiteral("info"))).isEmpty());
    }
    removeTrash();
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

// The user who deletes in the tests of a mount's Trash, whose folder names spell it out; no
// account needs to exist for it.
constexpr uid_t deleterId = 1001;

bool folderOf(const QByteArray& path, uid_t owner, mode_t mode)
{
    return ::mkdir(path.constData(), 0700) == 0 && ::chown(path.constData(), owner, owner) == 0
        && ::chmod(path.constData(), mode) == 0;
}

bool linkOf(const QByteArray& target, const QByteArray& path, uid_t owner)
{
    return ::symlink(target.constData(), path.constData()) == 0 && ::lchown(path.constData(), owner, owner) == 0;
}

// Where something named after the item lies below `top`, relative to it, links not followed.
std::set<QString> placesOfItem(const QString& top)
{
    std::set<QString> places;
    QDirIterator entries(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (entries.fileName().startsWith(QStringLiteral("victim")))
            places.insert(path.mid(top.size() + 1));
    }
    return places;
}

// In a forked child, as root: enters a mount namespace of its own in which `root` holds "shared",
// a tmpfs mounted with `sharedOptions` (its mode, say) that holds "public", a folder open to all
// of the user nobody with "files" and "info" folders; and "home", the deleter's home on a mount
// of its own. False where the machine allows no such mounts.
bool enterSharedMount(const QByteArray& root, const char* sharedOptions)
{
    const QByteArray top = root + "/shared";
    const QByteArray home = root + "/home";
    const QByteArray user = QByteArray::number(deleterId);
    const QByteArray homeOptions = "mode=0700,size=1m,uid=" + user + ",gid=" + user;
    const QByteArray topOptions = QByteArray(sharedOptions) + ",size=4m";
    const uid_t nobody = testsupport::nobodyId;
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("tmpfs", root.constData(), "tmpfs", 0, "mode=0755,size=1m") == 0 && ::mkdir(top.constData(), 0755) == 0
        && ::mkdir(home.constData(), 0755) == 0 && ::mount("tmpfs", top.constData(), "tmpfs", 0, topOptions.constData()) == 0
        && ::mount("tmpfs", home.constData(), "tmpfs", 0, homeOptions.constData()) == 0
        && folderOf(top + "/public", nobody, 0777) && folderOf(top + "/public/files", nobody, 0777)
        && folderOf(top + "/public/info", nobody, 0777);
}

// Makes the child the deleter, at home in `root`/home.
bool becomeDeleter(const QByteArray& root)
{
    qputenv("HOME", root + "/home");
    qputenv("XDG_DATA_HOME", root + "/home/.local/share");
    return ::setgroups(0, nullptr) == 0 && ::setresgid(deleterId, deleterId, deleterId) == 0
        && ::setresuid(deleterId, deleterId, deleterId) == 0;
}

struct PlantedTrash {
    const char* planted; // what others left on the mount before the user deletes
    std::function<bool(const QByteArray& top)> plant; // run as root; false when it cannot
    const char* trash; // below the mount's top: the Trash the item goes to, or the folder refused
    const char* refusal; // why that folder is refused; nothing when the item goes there
};

// A user deletes victim.txt at the top of a shared mount (a tmpfs of mode 1777, as the system's
// temporary folder is) on which another user, nobody, or the administrator planted a Trash. The
// item goes only to a Trash that is the user's own, made with mode 0700 when absent; else it
// stays, and the error names the folder and why. Whatever was planted, nothing of it lands
// anywhere else, such as in nobody's folder "public". As root, in a mount namespace of a child's own.
TEST(Trash, OnASharedMountOnlyTheUsersOwnTrashIsUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a shared file system and plant folders of other users";
    const uid_t nobody = testsupport::nobodyId;
    const PlantedTrash cases[] = {
        {"nothing", [](const QByteArray&) { return true; }, ".Trash-1001", nullptr},
        {"a .Trash-$uid of another user, open to all",
         [&](const QByteArray& top) {
             return folderOf(top + "/.Trash-1001", nobody, 0777) && folderOf(top + "/.Trash-1001/files", nobody, 0777)
                 && folderOf(top + "/.Trash-1001/info", nobody, 0777);
         },
         ".Trash-1001", "belongs to another user"},
        {"a .Trash-$uid that is a link",
         [&](const QByteArray& top) { return linkOf("public", top + "/.Trash-1001", nobody); }, ".Trash-1001", "is a link"},
        {"the user's .Trash-$uid, open to all",
         [&](const QByteArray& top) { return folderOf(top + "/.Trash-1001", deleterId, 0777); }, ".Trash-1001",
         "can be changed by other users"},
        {"a files folder that is a link",
         [&](const QByteArray& top) {
             return folderOf(top + "/.Trash-1001", deleterId, 0700)
                 && linkOf("../public/files", top + "/.Trash-1001/files", deleterId);
         },
         ".Trash-1001/files", "is a link"},
        {"a sticky .Trash",
         [](const QByteArray& top) { return folderOf(top + "/.Trash", 0, 01777); }, ".Trash/1001", nullptr},
        {"a sticky .Trash whose $uid is a link",
         [&](const QByteArray& top) { return folderOf(top + "/.Trash", 0, 01777) && linkOf("../public", top + "/.Trash/1001", nobody); },
         ".Trash/1001", "is a link"},
        {"a sticky .Trash whose $uid is another user's",
         [&](const QByteArray& top) {
             return folderOf(top + "/.Trash", 0, 01777) && folderOf(top + "/.Trash/1001", nobody, 0777)
                 && folderOf(top + "/.Trash/1001/files", nobody, 0777) && folderOf(top + "/.Trash/1001/info", nobody, 0777);
         },
         ".Trash/1001", "belongs to another user"},
        {"a .Trash that is not sticky",
         [&](const QByteArray& top) { return folderOf(top + "/.Trash", nobody, 0777); }, ".Trash-1001", nullptr},
        {"a .Trash that is a link to a sticky folder",
         [&](const QByteArray& top) { return folderOf(top + "/sticky", nobody, 01777) && linkOf("sticky", top + "/.Trash", nobody); },
         ".Trash-1001", nullptr},
    };
    QTemporaryDir place;
    const QByteArray root = QFile::encodeName(place.path());
    ASSERT_EQ(::chmod(root.constData(), 0755), 0);
    for (const PlantedTrash& planted : cases) {
        const int status = testsupport::runInChild([&] {
            const QByteArray top = root + "/shared";
            if (!enterSharedMount(root, "mode=1777"))
                return testsupport::childSkipped;
            if (!planted.plant(top))
                return 10;
            if (!becomeDeleter(root))
                return 11;
            const QString topPath = QFile::decodeName(top);
            const QString victim = topPath + QStringLiteral("/victim.txt");
            writeFile(victim, "victim");

            const auto result = platform::moveToTrash(victim);
            const QString trash = topPath + u'/' + QLatin1StringView(planted.trash);
            const auto failed = [&](int code) {
                std::fprintf(stderr, "%s: %s\n", planted.planted, result.error ? qPrintable(result.error->message) : "moved");
                return code;
            };
            if (planted.refusal) {
                const QString expected
                    = QStringLiteral("The Trash folder \u201C%1\u201D %2.").arg(trash, QLatin1StringView(planted.refusal));
                if (!result.error || result.error->message != expected || result.error->code == EACCES)
                    return failed(1);
                return placesOfItem(topPath) == std::set<QString>{QStringLiteral("victim.txt")} ? 0 : failed(2);
            }
            if (result.error || result.trashedPath != trash + QStringLiteral("/files/victim.txt"))
                return failed(3);
            for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
                struct stat info {};
                if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != deleterId
                    || (info.st_mode & 07777) != 0700)
                    return failed(4);
            }
            const QString inTrash = QLatin1StringView(planted.trash);
            const std::set<QString> trashed{inTrash + QStringLiteral("/files/victim.txt"),
                                            inTrash + QStringLiteral("/info/victim.txt.trashinfo")};
            return placesOfItem(topPath) == trashed ? 0 : failed(2);
        });
        if (status == testsupport::childSkipped)
            GTEST_SKIP() << "no mount namespace with tmpfs mounts of its own here";
        EXPECT_EQ(status, 0) << planted.planted
                             << " (1: not refused as it should be, 2: the item elsewhere than its place or the Trash, 3: "
                                "not moved to the Trash expected, 4: a Trash folder made not the user's alone, 10: "
                                "not planted, 11: not the user)";
    }
}

// Where the top folder of a mount lets anyone rename what is in it (no sticky bit), another user
// swaps the user's Trash folder for a link to a folder of theirs, and back, again and again while
// the user deletes one item after another. Each item stays where it is or goes into the user's own
// Trash folder, wherever that has been moved meanwhile; none reaches the other user's folders.
TEST(Trash, ATrashFolderSwappedForALinkNeverRedirectsTheItem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a shared file system and act as another user";
    QTemporaryDir place;
    const QByteArray root = QFile::encodeName(place.path());
    ASSERT_EQ(::chmod(root.constData(), 0755), 0);
    const int status = testsupport::runInChild([&] {
        const QByteArray top = root + "/shared";
        const QByteArray trash = top + "/.Trash-" + QByteArray::number(deleterId);
        const QByteArray held = top + "/held"; // renaming a folder into another needs leave to write it
        const QByteArray stop = top + "/stop";
        if (!enterSharedMount(root, "mode=0777"))
            return testsupport::childSkipped;
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            if (::setgid(testsupport::nobodyId) != 0 || ::setuid(testsupport::nobodyId) != 0)
                ::_exit(testsupport::childNotNobody);
            struct stat info {};
            int swaps = 0;
            while (::lstat(stop.constData(), &info) != 0) {
                if (::rename(trash.constData(), held.constData()) != 0)
                    continue;
                swaps += ::symlink("public", trash.constData()) == 0 && ::sched_yield() == 0
                    && ::unlink(trash.constData()) == 0;
                ::rename(held.constData(), trash.constData());
            }
            ::_exit(swaps > 0 ? 0 : 12);
        }
        if (swapper < 0 || !becomeDeleter(root))
            return 11;
        constexpr int items = 1000;
        int moved = 0;
        for (int item = 0; item < items; ++item) {
            const QString victim = QFile::decodeName(top) + QStringLiteral("/victim-%1").arg(item);
            writeFile(victim, "victim");
            moved += !platform::moveToTrash(victim).error;
        }
        writeFile(QFile::decodeName(stop), "");
        int swapperStatus = 0;
        if (::waitpid(swapper, &swapperStatus, 0) != swapper || !WIFEXITED(swapperStatus) || WEXITSTATUS(swapperStatus) != 0)
            return 12;
        // Each item, and its information file, lies at its place or in a Trash folder of the user's alone.
        for (const QString& itemPlace : placesOfItem(QFile::decodeName(top))) {
            const qsizetype part = std::max(itemPlace.indexOf(QStringLiteral("/files/")), itemPlace.indexOf(QStringLiteral("/info/")));
            if (part < 0 && itemPlace.startsWith(QStringLiteral("victim-")))
                continue;
            struct stat info {};
            const QByteArray folder = top + '/' + QFile::encodeName(itemPlace.left(part));
            if (part < 0 || ::lstat(folder.constData(), &info) != 0 || info.st_uid != deleterId || (info.st_mode & 07777) != 0700) {
                std::fprintf(stderr, "%s\n", qPrintable(itemPlace));
                return 2;
            }
        }
        return moved > 0 ? 0 : 3;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no mount namespace with tmpfs mounts of its own here";
    EXPECT_EQ(status, 0) << "2: an item in a folder not the user's own, 3: nothing moved, 11: not the user, 12: no swap made";
}

} // namespace
