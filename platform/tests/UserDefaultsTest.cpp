/*
 * Tests a store of typed settings kept in a JSON file. The tests cover values round-tripping
 * through the file, values of another type reading as absent, damaged files being set aside,
 * leftovers of interrupted saves being cleaned up, odd kinds of file being left alone, failed
 * saves logging once and recovering, and writes from several stores or threads merging. Each test
 * works in a fresh temporary folder from the fixture. Tests that need a small file system of their
 * own run in a child through testsupport::runInChild and report a status code, where childSkipped
 * becomes a skipped test. Log output is caught either on a socket bound at /dev/log in the child
 * or through platform::setLogSink.
 */
#include "platform/UserDefaults.h"

#include "platform/Log.h"

#include <testsupport/ChildProcess.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

using platform::UserDefaults;

namespace {

// Gives each test its own empty folder, removed with the fixture; no settings file exists in it
// until a store saves or writeFile is called.
class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("defaults.json")); }

    // Replaces the settings file with raw bytes, to set up states the store itself would not
    // write; a failing ASSERT_TRUE returns only from this helper, not from the test.
    void writeFile(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
};

// Values are set in one store and read by a second opened after the first is destroyed, with no
// flush, so destruction must save; the list holds a newline and the data a zero byte to show
// neither is cut.
TEST_F(UserDefaultsTest, EachTypeRoundTripsThroughTheFile)
{
    const QString key = QStringLiteral("quillora.settings.showTerminal");
    {
        UserDefaults defaults(path());
        defaults.setBoolean(key, false);
        defaults.setString(QStringLiteral("plendra-user-uuid"), QStringLiteral("abc"));
        defaults.setNumber(QStringLiteral("quillora.settings.detailSplitFraction"), 0.625);
        defaults.setStringList(QStringLiteral("list"), {QStringLiteral("/a"), QStringLiteral("/b\nc")});
        defaults.setData(QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3));
    }
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.boolean(key), false);
    EXPECT_EQ(reopened.string(QStringLiteral("plendra-user-uuid")), QStringLiteral("abc"));
    EXPECT_EQ(reopened.number(QStringLiteral("quillora.settings.detailSplitFraction")), 0.625);
    EXPECT_EQ(reopened.stringList(QStringLiteral("list")), (QStringList{QStringLiteral("/a"), QStringLiteral("/b\nc")}));
    EXPECT_EQ(reopened.data(QStringLiteral("bytes")), QByteArray("\x00\xff\x10", 3));
}

TEST_F(UserDefaultsTest, ValueOfAnotherTypeReadsAsAbsentButExists)
{
    // Each key holds JSON of a type other than its getter expects: a string for boolean, a number
    // for string, a string for number, a list with a non-string, an object whose field is not
    // base64, an object read as string.
    writeFile(R"({"b": "true", "s": 1, "n": "1.5", "l": ["a", 2], "d": {"data": "not base64!"}, "o": {"x": 1}})");
    UserDefaults defaults(path());
    // Each getter gives an empty result rather than converting the stored value.
    EXPECT_FALSE(defaults.boolean(QStringLiteral("b")));
    EXPECT_FALSE(defaults.string(QStringLiteral("s")));
    EXPECT_FALSE(defaults.number(QStringLiteral("n")));
    EXPECT_FALSE(defaults.stringList(QStringLiteral("l")));
    EXPECT_FALSE(defaults.data(QStringLiteral("d")));
    EXPECT_FALSE(defaults.string(QStringLiteral("o")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("b")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("missing")));
    // The same key read with the matching getter still gives its value, so the mismatched read did
    // not discard it.
    EXPECT_EQ(defaults.string(QStringLiteral("b")), QStringLiteral("true"));
}

TEST_F(UserDefaultsTest, ValuesOfUnknownShapeSurviveAWrite)
{
    // A list with a number and a nested object fit no getter; saving another key must write them
    // back rather than drop them.
    writeFile(R"({"l": ["a", 2], "o": {"x": 1}})");
    {
        UserDefaults defaults(path());
        defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The check is on the text, so it depends on the writer putting one space after the colon.
    EXPECT_TRUE(text.contains("\"x\": 1")) << text.constData();
    EXPECT_TRUE(text.contains("2")) << text.constData();
}

TEST_F(UserDefaultsTest, CorruptFileIsSetAsideAndTheStoreStartsEmpty)
{
    // Three kinds of damage: JSON cut off inside a token, valid JSON whose top level is not an
    // object, and bytes that are not UTF-8; the last is 3 + 7 = 10 bytes, counted explicitly
    // because of its zero byte.
    for (const QByteArray& garbage : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe\x00garbage", 10)}) {
        SCOPED_TRACE(garbage.constData());
        // Each round starts from an empty folder so the single corrupt- copy counted below is the
        // one made for this round's bytes.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        writeFile(garbage);
        UserDefaults defaults(path());
        EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
        defaults.setBoolean(QStringLiteral("a"), true);
        // The store started empty; saving must now put a readable file where the damaged one was.
        defaults.flush();
        EXPECT_EQ(UserDefaults(path()).boolean(QStringLiteral("a")), true);
        // Exactly one copy with the corrupt- suffix must exist and hold the original bytes
        // unchanged.
        const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("defaults.json.corrupt-*")});
        ASSERT_EQ(copies.size(), 1);
        QFile copy(dir.filePath(copies.first()));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), garbage);
    }
}

// A home on a nearly full disk: in a mount namespace of the (child) process, a file system of
// 64 KiB at `folder` holding a damaged defaults file of 40 KiB (a half-written one) and so much
// else that 12 KiB are left: room for a small new defaults file, none for a copy of the damaged
// one. The system log is caught on a socket of the child's own at /dev/log. False where the
// machine allows no such namespace.
struct NearlyFullDisk {
    // Too big for a copy to fit in the 12 KiB left free, while a fresh small defaults file still
    // fits.
    static constexpr qsizetype damagedSize = 40 * 1024;
    QByteArray damaged;
    // Socket bound at /dev/log in the child's fresh /dev; stays -1 if make fails before creating
    // it.
    int log = -1;

    // In order: enter a user namespace unless root, unshare mounts, make every mount private so
    // the new ones stay out of the parent's view, put a 64 KiB tmpfs over folder and an empty
    // tmpfs over /dev. Any failure returns false, which callers turn into a skip.
    bool make(const QString& folder, const QString& defaultsFile)
    {
        const QByteArray mountPoint = QFile::encodeName(folder);
        if ((::geteuid() != 0 && !testsupport::enterOwnUserNamespace()) || ::unshare(CLONE_NEWNS) != 0
            || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0
            || ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0)
            return false;
        // A datagram socket, so each recv in logged() returns one whole message.
        log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/dev/log");
        if (log < 0 || ::bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        ::closelog(); // whatever this process had opened is not the socket above

        // Starts like valid JSON and breaks off inside a string, like a half-written save; padding
        // with 'x' brings it to exactly damagedSize bytes.
        damaged = "{\"quillora.settings.showTerminal\": false, \"notes\": \"";
        damaged.append(damagedSize - damaged.size(), 'x');
        QFile file(defaultsFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(damaged) != damaged.size() || !file.flush())
            return false;
        file.close();
        // Filler is written in 4 KiB blocks until a write comes up short, that is until the disk
        // is full, then shortened by three blocks.
        const QByteArray fillerPath = mountPoint + "/filler";
        const int filler = ::open(fillerPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'f');
        off_t filled = 0;
        while (filler >= 0 && ::write(filler, block.constData(), std::size_t(block.size())) == block.size())
            filled += block.size();
        struct statvfs space {};
        // Example: if six blocks fit, filled is 24576 and truncating to 12288 frees 12288 bytes,
        // which statvfs must then report.
        const bool left = filler >= 0 && ::ftruncate(filler, filled - 3 * 4096) == 0
                       && ::statvfs(mountPoint.constData(), &space) == 0;
        if (filler >= 0)
            ::close(filler);
        // Requiring the exact figure makes a file system with different block accounting skip the
        // test instead of running with more or less room.
        return left && space.f_bavail * space.f_bsize == 3 * 4096;
    }

    // The messages logged since the disk was made.
    QByteArray logged() const
    {
        // Drains without waiting: with MSG_DONTWAIT recv fails once the queue is empty, which ends
        // the loop; a message longer than the buffer is cut, as datagrams are.
        QByteArray messages;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(log, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            messages.append(buffer, qsizetype(got)).append('\n');
        return messages;
    }
};

// Gives an empty array when the file cannot be opened, so comparing it with non-empty expected
// bytes simply fails.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With no room for a copy, the damaged file is renamed aside whole; the new one takes its place.
// A save cut short between its new file and the rename leaves that file beside the settings. The
// next run removes what is plainly such a file of ours from before it, and nothing else: not a
// damaged file set aside, not a file newer than the run, another user's, a link, or a name a save
// does not make.
TEST_F(UserDefaultsTest, ANewFileLeftByASaveCutShortIsRemovedAtTheNextStart)
{
    // An hour either side of now, so older and newer than this run are clear whatever the clock's
    // granularity.
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec inAnHour{::time(nullptr) + 3600, 0};
    struct Leftover {
        const char* name;
        timespec written;
        bool link = false;
        bool anotherUsers = false;
        bool removed = false;
    };
    // Only the first two are to be removed: the full settings name, a dot, six letters or digits,
    // older than the run, a regular file of this user. Each other one breaks one rule: a corrupt-
    // copy, five characters, a hyphen, no dot, another base name, a future time, a link, another
    // owner.
    const std::vector<Leftover> leftovers{
        {"defaults.json.Ab3xZ9", hourAgo, false, false, true},
        {"defaults.json.000000", hourAgo, false, false, true},
        {"defaults.json.corrupt-20261201-101010-123", hourAgo},
        {"defaults.json.Ab3xZ", hourAgo},
        {"defaults.json.Ab3x-9", hourAgo},
        {"defaults.jsonXAb3xZ9", hourAgo},
        {"other.json.Ab3xZ9", hourAgo},
        {"defaults.json.Nw3xZ9", inAnHour},
        {"defaults.json.Lk3xZ9", hourAgo, true},
        {"defaults.json.Ot3xZ9", hourAgo, false, true},
    };
    const bool root = ::geteuid() == 0; // only root can give a file to another user
    writeFile(R"({"kept": true})");
    for (const Leftover& leftover : leftovers) {
        // A file of another owner can only be made as root, so that case is left out otherwise.
        if (leftover.anotherUsers && !root)
            continue;
        const QByteArray name = QFile::encodeName(dir.filePath(QString::fromLatin1(leftover.name)));
        // The link points nowhere; the check below counts it through isSymLink, since exists()
        // follows the link.
        if (leftover.link) {
            ASSERT_EQ(::symlink("elsewhere", name.constData()), 0);
            continue;
        }
        QFile file(QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A JSON fragment, like a save stopped part way.
        file.write(R"({"half": )");
        file.close();
        if (leftover.anotherUsers) {
            ASSERT_EQ(::chown(name.constData(), 65534, 65534), 0);
        }
        // Access and modification times are both set to the planned time.
        const timespec times[2] = {leftover.written, leftover.written};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    }
    // Opening the store is what runs the cleanup; the real settings file must still read normally.
    UserDefaults defaults(path());
    EXPECT_EQ(defaults.boolean(QStringLiteral("kept")), true);
    for (const Leftover& leftover : leftovers) {
        const QFileInfo info(dir.filePath(QString::fromLatin1(leftover.name)));
        // Without root the other owner's file was never made, so it is not checked.
        if (!leftover.anotherUsers || root) {
            EXPECT_EQ(info.exists() || info.isSymLink(), !leftover.removed) << leftover.name;
        }
    }
}

TEST_F(UserDefaultsTest, ADamagedFileOnAFullDiskIsKeptAsideWhole)
{
    const QString folder = dir.path();
    const QString file = path();
    // In a child, because make changes the namespaces and mounts of the process calling it.
    const int status = testsupport::runInChild([&] {
        NearlyFullDisk disk;
        if (!disk.make(folder, file))
            return testsupport::childSkipped;
        {
            UserDefaults defaults(file);
            // The damaged file must not be read as settings, not even its one key written before
            // the break.
            if (defaults.contains(QStringLiteral("quillora.settings.showTerminal")))
                return 1;
            defaults.setBoolean(QStringLiteral("a"), true);
            defaults.flush();
        }
        const QStringList aside = QDir(folder).entryList({QStringLiteral("defaults.json.corrupt-*")});
        // Exactly one set-aside file with the damaged bytes whole; with 12 KiB free it cannot be a
        // copy, so it must be the renamed original.
        if (aside.size() != 1 || contents(folder + QLatin1Char('/') + aside.first()) != disk.damaged)
            return 2; // lost
        if (UserDefaults(file).boolean(QStringLiteral("a")) != true)
            return 3;
        const QByteArray log = disk.logged();
        // The system log must report the file as unreadable and name the path it was kept as.
        return log.contains("is unreadable") && log.contains("kept as " + QFile::encodeName(folder + QLatin1Char('/') + aside.first()))
                   ? 0 : 4;
    });
    if (status == testsupport::childSkipped)
        GTEST_SKIP() << "no mount namespace with a small file system of its own here";
    EXPECT_EQ(status, 0);
}

// A damaged file that cannot even be renamed (a mount point, here) is left as it is and not
// written over: the run's settings live in memory, and the log says so, not that it was kept. So
// for a store named by another spelling of the path (a configuration folder given with a slash at
// its end).
TEST_F(UserDefaultsTest, ADamagedFileThatCannotBeMovedIsLeftAsItIsAndTheSettingsStayInMemory)
{
    // The second spelling doubles the slash, as a folder given with a slash at its end produces;
    // both must be seen as the same protected file.
    for (const QString& spelling : {QStringLiteral("/defaults.json"), QStringLiteral("//defaults.json")}) {
        SCOPED_TRACE(spelling.toStdString());
        const QString folder = dir.path();
        const QString file = path();
        const int status = testsupport::runInChild([&] {
            NearlyFullDisk disk;
            const QByteArray name = QFile::encodeName(file);
            // Bind-mounting the file onto itself makes it a mount point, which a rename can
            // neither move nor replace.
            if (!disk.make(folder, file) || ::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) != 0)
                return testsupport::childSkipped;
            {
                UserDefaults defaults(folder + spelling);
                defaults.setBoolean(QStringLiteral("a"), true);
                defaults.setString(QStringLiteral("b"), QStringLiteral("c"));
                // The flush must not write over the file, yet the values stay readable from
                // memory.
                defaults.flush();
                if (defaults.boolean(QStringLiteral("a")) != true || defaults.string(QStringLiteral("b")) != QStringLiteral("c"))
                    return 1;
            }
            if (contents(file) != disk.damaged)
                return 2; // written over
            if (!QDir(folder).entryList({QStringLiteral("defaults.json.corrupt-*")}).isEmpty())
                return 3;
            const QByteArray log = disk.logged();
            if (!log.contains("could not be moved aside") || !log.contains("kept in memory only"))
                return 4;
            // Neither "kept as" nor a write failure may be logged, since nothing was moved and no
            // write should be tried.
            return log.contains("kept as") || log.contains("Could not write") ? 5 : 0;
        });
        if (status == testsupport::childSkipped)
            GTEST_SKIP() << "no mount namespace with a small file system of its own here";
        EXPECT_EQ(status, 0);
    }
}

// What this layer logs while alive.
class CaughtLog {
public:
    CaughtLog()
    {
        // The sink is process-wide and the destructor clears it, so two overlapping instances
        // would leave none installed once the inner one ends.
        platform::setLogSink([this](platform::SystemLog::Type, const QString& category, const QString& message) {
            // The lock guards m_text, since the sink can be called from threads other than the
            // test's.
            const std::lock_guard lock(m_mutex);
            // One line per message, so counting newlines counts messages.
            m_text += category + QStringLiteral(": ") + message + u'\n';
        });
    }
    ~CaughtLog() { platform::setLogSink({}); }

    QString text() const
    {
        const std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    // Mutable so the const text() can lock it.
    mutable std::mutex m_mutex;
    QString m_text;
};

// What stands at the settings path, directly or through a link, when it is no regular file.
struct OddPlace {
    // Also selects what is made: "device", "fifo", or anything else for a folder.
    const char* name;
    const char* said; // what the log calls it
    bool linked;
    // Lets gtest print the parameter readably in failure messages.
    friend void PrintTo(const OddPlace& place, std::ostream* out)
    {
        *out << (place.linked ? "a link to " : "") << place.said;
    }
};

class UserDefaultsOddPlace : public UserDefaultsTest, public ::testing::WithParamInterface<OddPlace> {};

// Nothing but a regular file is read or written: a FIFO is never opened in a way that could wait,
// and nothing is replaced (a device, which root could rename a file over). The store keeps its
// values in memory, and the log says what stands there. In a child, which a start that waits for
// ever costs only its time.
TEST_P(UserDefaultsOddPlace, IsNeitherOpenedNorReplacedAndTheSettingsStayInMemory)
{
    const OddPlace place = GetParam();
    const QByteArray node = QFile::encodeName(dir.filePath(QString::fromLatin1(place.name)));
    // A device needs root both to make and to be replaceable by rename, so without root that case
    // is skipped.
    if (place.name == std::string_view("device")) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "making a device node needs root, and only root could replace one";
        ASSERT_EQ(::mknod(node.constData(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << "the null device's numbers";
    } else if (place.name == std::string_view("fifo")) {
        ASSERT_EQ(::mkfifo(node.constData(), 0600), 0);
    } else {
        ASSERT_EQ(::mkdir(node.constData(), 0700), 0);
    }
    if (place.linked)
        ASSERT_EQ(::symlink(node.constData(), QFile::encodeName(path()).constData()), 0);
    // Linked cases open the store at path(), a link to the node; the others open the node itself.
    const QString file = place.linked ? path() : QFile::decodeName(node);
    struct stat before {};
    // lstat records the node itself, not what a link points to, so its type and device numbers can
    // be compared afterward.
    ASSERT_EQ(::lstat(node.constData(), &before), 0);
    // QDir::System lists FIFOs, devices and links too, so anything made beside them would show.
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    // In a child, so an open of a FIFO that blocks hangs only the child, reported as -1.
    const int status = testsupport::runInChild([&] {
        CaughtLog log;
        {
            UserDefaults defaults(file);
            defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
            defaults.flush();
            if (defaults.string(QStringLiteral("k")) != QStringLiteral("v"))
                return 1;
        }
        const QString said = log.text();
        // The log must name the kind of node and the in-memory fallback, in exactly one message
        // across construction, set, flush and destruction.
        return said.contains(QString::fromLatin1(place.said)) && said.contains(QStringLiteral("kept in memory only"))
                && said.count(u'\n') == 1 ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: the value is lost, 2: the log does not say why once, -1: the child hung";
    struct stat after {};
    ASSERT_EQ(::lstat(node.constData(), &after), 0);
    // Unchanged mode and device numbers show the node was not replaced, for example by a regular
    // file.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), entries)
        << "nothing made beside it";
}

INSTANTIATE_TEST_SUITE_P(Places, UserDefaultsOddPlace,
                         ::testing::Values(OddPlace{"device", "a character device", true},
                                           OddPlace{"fifo", "a FIFO", true}, OddPlace{"fifo", "a FIFO", false},
                                           OddPlace{"folder", "a folder", true}, OddPlace{"folder", "a folder", false}),
                         [](const auto& info) {
                             // Names such as LinkTofifo and fifo; each combination appears once,
                             // so they are unique as gtest requires.
                             return std::string(info.param.linked ? "LinkTo" : "") + info.param.name;
                         });

// A save that fails says why as the system puts it, once while the failure lasts, and loses
// nothing: the values stay readable, and the next save once the disk takes writes again saves them
// too. On a small file system of the child's own, filled up or made read-only.
TEST_F(UserDefaultsTest, AFailedSaveSaysWhyAndTheNextSaveMakesItGood)
{
    // Two ways a save fails: a full disk and a read-only remount.
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full disk" : "read-only file system");
        const QString folder = dir.path();
        const QString file = path();
        const int status = testsupport::runInChild([&] {
            const QByteArray mountPoint = QFile::encodeName(folder);
            const QByteArray filler = mountPoint + "/filler";
            if ((::geteuid() != 0 && !testsupport::enterOwnUserNamespace()) || ::unshare(CLONE_NEWNS) != 0
                || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
                return testsupport::childSkipped;
            {
                // A first save while there is room, so a's value is on disk before the failure.
                UserDefaults defaults(file);
                defaults.setString(QStringLiteral("a"), QStringLiteral("1"));
                defaults.flush();
            }
            if (full) {
                const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                const QByteArray block(4096, 'f');
                // Writes until the file system refuses; the loop stops only when write returns 0
                // or -1.
                while (fd >= 0 && ::write(fd, block.constData(), std::size_t(block.size())) > 0) {
                }
                ::close(fd);
            } else if (::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                return testsupport::childSkipped;
            }
            // Caught only from here, so the earlier successful save adds nothing to the count.
            CaughtLog log;
            UserDefaults defaults(file);
            // Two saves under the same failure; the reason must be logged once, not once per save.
            for (const char* value : {"2", "3"}) {
                defaults.setString(QStringLiteral("b"), QString::fromLatin1(value));
                defaults.flush();
            }
            const QString reason = full ? QStringLiteral("No space left on device") : QStringLiteral("Read-only file system");
            if (log.text().count(reason) != 1 || !log.text().contains(QStringLiteral("Could not write the defaults file")))
                return 1;
            // b must read 3 from memory, but a fresh store must not find it on disk.
            if (defaults.string(QStringLiteral("b")) != QStringLiteral("3") || UserDefaults(file).contains(QStringLiteral("b")))
                return 2;
            // Undo the failure: delete the filler or remount read-write.
            if (full ? ::unlink(filler.constData()) != 0
                     : ::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT, nullptr) != 0)
                return 3;
            // Saving c after recovery must also write b, set while saves failed.
            defaults.setString(QStringLiteral("c"), QStringLiteral("4"));
            defaults.flush();
            UserDefaults reopened(file);
            return reopened.string(QStringLiteral("a")) == QStringLiteral("1") && reopened.string(QStringLiteral("b")) == QStringLiteral("3")
                    && reopened.string(QStringLiteral("c")) == QStringLiteral("4") ? 0 : 4;
        });
        if (status == testsupport::childSkipped)
            GTEST_SKIP() << "no mount namespace with a small file system of its own here";
        EXPECT_EQ(status, 0) << "1: the log does not say why once, 2: a value is lost or saved anyway, 4: not saved later";
    }
}

TEST_F(UserDefaultsTest, RemoveAndMissingFolder)
{
    // The intermediate folders do not exist yet; saving must create them.
    UserDefaults defaults(dir.filePath(QStringLiteral("not/yet/there.json")));
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    defaults.flush();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("not/yet/there.json"))));
    defaults.remove(QStringLiteral("k"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("k")));
    defaults.flush();
    EXPECT_FALSE(UserDefaults(defaults.filePath()).contains(QStringLiteral("k")));
}

TEST_F(UserDefaultsTest, TwoStoresOnOneFileMergeTheirWrites)
{
    // Two stores on one file: the second's flush must keep the first's a, so a save merges with
    // the file rather than replacing it.
    UserDefaults first(path());
    UserDefaults second(path());
    first.setString(QStringLiteral("a"), QStringLiteral("1"));
    second.setString(QStringLiteral("b"), QStringLiteral("2"));
    first.flush();
    second.flush();
    UserDefaults reader(path());
    EXPECT_EQ(reader.string(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(reader.string(QStringLiteral("b")), QStringLiteral("2"));
    // The first store sees b, which only the second wrote, without being reopened.
    EXPECT_EQ(first.string(QStringLiteral("b")), QStringLiteral("2"));
}

TEST_F(UserDefaultsTest, WritesAreSeenAtOnceAndABrokenFileFromElsewhereLosesNothing)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("v")) << "before it is saved";
    defaults.flush();
    // Another writer's half-written file: the store must keep its own value rather than lose it.
    writeFile(R"({"k": "v", "other": tr)"); // another writer, caught half-way
    EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("v"));
    writeFile(R"({"k": "v", "other": true})");
    // Once the file is whole again, a key only the other writer added is seen without reopening.
    EXPECT_EQ(defaults.boolean(QStringLiteral("other")), true);
}

TEST_F(UserDefaultsTest, WritesFromManyThreadsAllArrive)
{
    UserDefaults defaults(path());
    std::vector<std::thread> threads;
    // Four threads each set 25 distinct keys, 100 in all, with no lock of the test's own; one
    // flush must save every one.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 25; ++i)
                defaults.setNumber(QStringLiteral("k%1-%2").arg(t).arg(i), i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    defaults.flush();
    UserDefaults reader(path());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reader.number(QStringLiteral("k%1-%2").arg(t).arg(i)), double(i));
    }
}

TEST_F(UserDefaultsTest, StandardStoreCanBeReplaced)
{
    // The previous standard store is put back afterwards, so other tests are not affected.
    auto replacement = std::make_shared<UserDefaults>(path());
    const auto previous = UserDefaults::standard();
    UserDefaults::setStandard(replacement);
    EXPECT_EQ(UserDefaults::standard(), replacement);
    UserDefaults::setStandard(previous);
    // The default location must end in the application's folder and the settings file name.
    EXPECT_TRUE(UserDefaults::defaultFilePath().endsWith(QStringLiteral("/Quillora/defaults.json")));
}

} // namespace
