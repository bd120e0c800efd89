/*
 * Tests the logging layer: the fixed names of log levels, the line and file-name formats of
 * LogStore, its writes to a session file, export, pruning and ordering of old files, and how it
 * behaves when the folder or the disk fails. A LogStore is built on a folder and opens a session
 * file there. After that, each append writes its line to that file at once and adds an entry, and
 * entries appended from other threads reach the list through the main thread's event loop.
 * AppLogger and the platform log sink feed the shared store. Several tests change process-wide
 * state (default locale, file-size limit, SIGXFSZ handler, syslog mask, platform sink) and put it
 * back before asserting.
 */
#include "core/AppLogger.h"
#include "core/LogStore.h"

#include "../src/LogFileOrder.h"

#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <platform/FilePath.h>
#include <platform/Log.h>
#include <platform/UserDefaults.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <syslog.h>
#include <thread>

using namespace quillora;
using testsupport::writeFile;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable or missing file reads as an empty array, so a missing session file fails the
    // later comparisons rather than this helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList namesIn(const QString& dir)
{
    // Hidden and system entries are included and sorted by name, so dotfiles, folders and links
    // are all visible to the pruning checks.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(LogLevel, RawValuesAreExact)
{
    EXPECT_EQ(rawValue(LogLevel::debug), QStringLiteral("DEBUG"));
    EXPECT_EQ(rawValue(LogLevel::info), QStringLiteral("INFO"));
    EXPECT_EQ(rawValue(LogLevel::warning), QStringLiteral("WARN"));
    EXPECT_EQ(rawValue(LogLevel::error), QStringLiteral("ERROR"));
    EXPECT_EQ(logLevelFromRawValue(QStringLiteral("WARN")), LogLevel::warning);
    // Lookup is exact: lower case, the longer spelling, empty text and a trailing space are all
    // rejected.
    for (const char* bad : {"warn", "WARNING", "", "INFO "})
        EXPECT_FALSE(logLevelFromRawValue(QString::fromLatin1(bad))) << bad;
}

TEST(LogStore, LineFormatAndFileNameAreFixedGregorianWhateverTheLocale)
{
    const LogEntryModel entry{QUuid::createUuid(), QDateTime(QDate(2026, 12, 8), QTime(14, 3, 9, 512)), LogLevel::info,
                              QStringLiteral("AppViewModel"), QStringLiteral("two\nlines")};
    // Captures the current default locale so that it can be restored after the loop and later
    // tests are unaffected.
    const QLocale previous;
    // These locales differ from C in their digits or calendars, yet both outputs must stay
    // identical.
    for (const char* locale : {"C", "ar_EG", "th_TH", "fa_IR", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        // The newline inside the message is kept verbatim rather than escaped.
        EXPECT_EQ(LogStore::formatLine(entry), QStringLiteral("[2026-12-08 14:03:09.512] [INFO] [AppViewModel] two\nlines"))
            << locale;
        EXPECT_EQ(LogStore::sessionFileName(entry.timestamp), QStringLiteral("session-2026-12-08_14-03-09.log")) << locale;
    }
    QLocale::setDefault(previous);
}

TEST(LogStore, WritesLinesAtOnceAndExportsTheSession)
{
    QTemporaryDir dir;
    // The parent folders do not exist yet; a non-empty session path below shows the store created
    // them.
    const QString logs = dir.filePath(QStringLiteral("Quillora/Logs"));
    LogStore store(logs);
    EXPECT_EQ(store.exportText(), QString());
    ASSERT_FALSE(store.currentSessionFilePath().isEmpty());
    EXPECT_TRUE(QFileInfo(store.currentSessionFilePath()).fileName().startsWith(QStringLiteral("session-")));
    ASSERT_EQ(store.sessionFiles().size(), 1);
    EXPECT_EQ(store.sessionFiles().first().url.toLocalFile(), store.currentSessionFilePath());

    int changes = 0;
    QObject::connect(&store, &LogStore::entriesChanged, [&] { ++changes; });
    store.append(LogLevel::info, QStringLiteral("AppViewModel"), QStringLiteral("first"));
    store.append(LogLevel::error, QStringLiteral("ChatViewModel"), QStringLiteral("second"));
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_NE(store.entries()[0].id, store.entries()[1].id);

    const QString text = store.exportText();
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    // exportText joins lines with no trailing newline, while the file ends each line with one,
    // hence the newline added in the file comparison below.
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("] [INFO] [AppViewModel] first")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] [ERROR] [ChatViewModel] second")));
    // "[2026-12-08 14:03:09.512]" is 25 characters, '[' at 0 and ']' at 24, so 24 confirms the
    // timestamp field's fixed width.
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("] [INFO]")), 24);
    EXPECT_EQ(readFile(store.currentSessionFilePath()), (text + u'\n').toUtf8());

    // The listing taken at construction may predate these writes, so it is refreshed before its
    // size is checked.
    store.refreshSessionFiles();
    EXPECT_GT(store.sessionFiles().first().fileSize, 0);
}

// A path whose name is not UTF-8 goes into the file as its bytes; the listed entry shows them
// as U+FFFD.
TEST(LogStore, APathKeepsItsBytesInTheFile)
{
    QTemporaryDir dir;
    LogStore store(dir.path());
    const QString path = platform::decodePath("/p/bad\xff\xfe.md");
    store.append(LogLevel::error, QStringLiteral("AppViewModel"), QStringLiteral("Failed to open ") + path);
    // Compared as raw bytes, so the file must hold the path's original bytes, not the replacement
    // characters that the entry shows.
    EXPECT_TRUE(readFile(store.currentSessionFilePath()).endsWith("] [ERROR] [AppViewModel] Failed to open /p/bad\xff\xfe.md\n"));
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().message, QStringLiteral("Failed to open /p/bad\ufffd\ufffd.md"));
}

TEST(LogStore, BackgroundAppendReachesTheFileAtOnceAndEntriesThroughTheMainThread)
{
    QTemporaryDir dir;
    LogStore store(dir.path());
    // join makes sure the write has finished before the file is read.
    std::thread([&] { store.append(LogLevel::debug, QStringLiteral("Worker"), QStringLiteral("from afar")); }).join();
    EXPECT_TRUE(readFile(store.currentSessionFilePath()).endsWith("[DEBUG] [Worker] from afar\n"));
    // The entry has not arrived yet, because it is delivered through the main thread's event loop;
    // waitUntil lets that loop run.
    EXPECT_TRUE(store.entries().isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return store.entries().size() == 1; }));
    EXPECT_EQ(store.entries().first().message, QStringLiteral("from afar"));
}

TEST(LogStore, LaunchesWithinOneSecondKeepEachOthersFiles)
{
    QTemporaryDir dir;
    LogStore first(dir.path());
    first.append(LogLevel::info, QStringLiteral("A"), QStringLiteral("kept"));
    // The later stores open the same folder after a line is written, so the check below also shows
    // they neither reuse nor truncate the first file.
    LogStore second(dir.path());
    LogStore third(dir.path());
    EXPECT_NE(first.currentSessionFilePath(), second.currentSessionFilePath());
    EXPECT_NE(second.currentSessionFilePath(), third.currentSessionFilePath());
    EXPECT_TRUE(readFile(first.currentSessionFilePath()).endsWith("[INFO] [A] kept\n"));
    for (const LogStore* store : {&first, &second, &third})
        EXPECT_TRUE(store->currentSessionFilePath().endsWith(QStringLiteral(".log")));
    const QString firstStem = first.currentSessionFilePath().chopped(4);
    // Only when the first two stores open within the same second do their stems match; the second
    // then gets a "_02" suffix.
    if (second.currentSessionFilePath().startsWith(firstStem)) { // same second
        EXPECT_EQ(second.currentSessionFilePath(), firstStem + QStringLiteral("_02.log"));
    }
    // Three files stay below the pruning threshold, so each store sees all of them.
    EXPECT_EQ(third.listSessionFiles().size(), 3);
}

class LogPruning : public ::testing::TestWithParam<int> {};

TEST_P(LogPruning, KeepsTheNewestFiveOnlyBeyondTenFiles)
{
    const int count = GetParam();
    QTemporaryDir dir;
    // Names in no particular order, so that only creation dates can explain what survives.
    // File times tick with the kernel's coarse clock: wait until each file's creation time
    // has moved past the previous one's, or a tie would fall back to name order.
    QStringList created;
    QDateTime previous;
    for (int i = 0; i < count; ++i) {
        // 37 and 101 share no factor, so prefixes are distinct and unordered: i = 0, 1, 2, 3 gives
        // 000, 037, 074, 010.
        const QString name = QStringLiteral("%1-session.log").arg((i * 37) % 101, 3, 10, QLatin1Char('0'));
        const QString path = dir.filePath(name);
        for (int attempt = 0;; ++attempt) {
            writeFile(path, "old\n");
            const QFileInfo info(path);
            // Falls back to the modification time on file systems that report no creation time.
            const QDateTime stamp = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
            // After 100 attempts a tie is accepted rather than looping forever.
            if (!previous.isValid() || stamp > previous || attempt == 100) {
                previous = stamp;
                break;
            }
            // Removing the file lets the next write create it again with a new creation time.
            QFile::remove(path);
            QThread::msleep(2);
        }
        created.append(name);
    }
    // Never listed, never pruned: other extensions, hidden files, folders, links.
    writeFile(dir.filePath(QStringLiteral("notes.LOG")), "old\n");
    writeFile(dir.filePath(QStringLiteral(".hidden.log")), "old\n");
    QDir().mkpath(dir.filePath(QStringLiteral("folder.log")));
    // When count exceeds ten, the target is pruned and the link dangles, yet the link itself must
    // still be left alone.
    ASSERT_TRUE(QFile::link(dir.filePath(created.first()), dir.filePath(QStringLiteral("link.log"))));

    LogStore store(dir.path());
    const QStringList names = namesIn(dir.path());
    for (const char* untouched : {"notes.LOG", ".hidden.log", "folder.log", "link.log"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(untouched))) << untouched;
    // Worked: 10 files keep all ten; 11 keep indices 6 to 10; 14 keep indices 9 to 13.
    const int expectedSurvivors = count > 10 ? 5 : count;
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(names.contains(created[i]), i >= count - expectedSurvivors) << created[i].toStdString();

    const QList<LogSessionFileModel> listed = store.sessionFiles();
    // The extra listed file is the session file this store just created, which sorts first as the
    // newest.
    ASSERT_EQ(listed.size(), expectedSurvivors + 1);
    EXPECT_EQ(listed.first().url.toLocalFile(), store.currentSessionFilePath());
    // The oldest survivor lists last, and its id is its file name.
    EXPECT_EQ(listed.last().id, created[count - expectedSurvivors]);
}

// 10 is the boundary at which nothing is pruned yet.
INSTANTIATE_TEST_SUITE_P(Counts, LogPruning, ::testing::Values(10, 11, 14));

TEST(LogStore, EqualDatesAreOrderedByNameAndUnknownDatesLast)
{
    const QDateTime same(QDate(2026, 12, 8), QTime(14, 3, 9));
    auto file = [](const char* name, QDateTime created) {
        // distantPast stands for an unknown date, which must sort after every real one.
        return LogSessionFileModel{QString::fromLatin1(name), QUrl(), created, 0};
    };
    QList<LogSessionFileModel> files{file("session-2026-12-08_14-03-09.log", same),
                                     file("unknown.log", LogSessionFileModel::distantPast()),
                                     file("session-2026-12-08_14-03-09_02.log", same),
                                     file("session-2026-12-08_14-03-10.log", same.addSecs(1))};
    // The second round sorts the reversed result, so the order cannot come from the input and
    // isNewer must order ties consistently.
    for (int round = 0; round < 2; ++round) {
        std::sort(files.begin(), files.end(), isNewer);
        QStringList order;
        for (const auto& f : files)
            order.append(f.id);
        // Equal dates fall back to descending name order: "_02" sorts above ".log" because '_' is
        // greater than '.'.
        EXPECT_EQ(order, (QStringList{QStringLiteral("session-2026-12-08_14-03-10.log"),
                                      QStringLiteral("session-2026-12-08_14-03-09_02.log"),
                                      QStringLiteral("session-2026-12-08_14-03-09.log"),
                                      QStringLiteral("unknown.log")}));
        std::reverse(files.begin(), files.end());
    }
}

TEST(LogStore, BlockedLogsFolderKeepsTheSessionInMemory)
{
    QTemporaryDir dir;
    // A plain file named Quillora stops the Logs folder from being created below it.
    writeFile(dir.filePath(QStringLiteral("Quillora")), "old\n");
    LogStore store(dir.filePath(QStringLiteral("Quillora/Logs")));
    EXPECT_TRUE(store.currentSessionFilePath().isEmpty());
    store.append(LogLevel::warning, QStringLiteral("C"), QStringLiteral("still here"));
    EXPECT_TRUE(store.listSessionFiles().isEmpty());
    EXPECT_TRUE(store.exportText().endsWith(QStringLiteral("[WARN] [C] still here")));
    // The blocking file is left untouched by the failed attempt.
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("Quillora"))), QByteArray("old\n"));
}

TEST(LogStore, FailedWriteDropsTheLineFromTheFileAndKeepsTheEntry)
{
    QTemporaryDir dir;
    LogStore store(dir.path());
    store.append(LogLevel::info, QStringLiteral("C"), QStringLiteral("before"));
    const qint64 sizeBefore = QFileInfo(store.currentSessionFilePath()).size();

    // A file-size limit makes writes fail the way a full disk does, part-way through a line.
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Allows 100 more bytes, which fits a short line but not the 500-character one.
    limited.rlim_cur = rlim_t(sizeBefore + 100);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    store.append(LogLevel::info, QStringLiteral("C"), QString(500, u'x'));
    // If a fragment of the long line stayed in the file, this line would follow it, and the line
    // checks below would fail.
    store.append(LogLevel::info, QStringLiteral("C"), QStringLiteral("after"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(store.entries().size(), 3);
    const QList<QByteArray> lines = readFile(store.currentSessionFilePath()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("before"));
    EXPECT_TRUE(lines[1].endsWith("after"));
    // The file's final newline leaves an empty last element after the split.
    EXPECT_TRUE(lines[2].isEmpty());
}

TEST(AppLogger, EveryLevelReachesTheSharedSessionLog)
{
    LogStore& store = LogStore::shared();
    // The shared store lives under the real home folder, so this test writes to the user's actual
    // session log.
    EXPECT_TRUE(store.logsDirectoryPath().startsWith(QDir::homePath()));
    EXPECT_TRUE(store.logsDirectoryPath().endsWith(QStringLiteral("/Quillora/Logs")));

    // Restricts syslog to info and above; the debug line must still reach the session log, which
    // syslog filtering does not affect.
    const int previousMask = setlogmask(LOG_UPTO(LOG_INFO)); // system log without debug
    AppLogger logger(QStringLiteral("LoggingTest"));
    logger.debug(QStringLiteral("quiet in syslog"));
    logger.warning(QStringLiteral("careful"));
    setlogmask(previousMask);

    const QList<LogEntryModel> entries = store.entries();
    // The shared store may hold entries from earlier tests, so only the last two are checked.
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[entries.size() - 2].level, LogLevel::debug);
    EXPECT_EQ(entries.last().level, LogLevel::warning);
    const QByteArray file = readFile(store.currentSessionFilePath());
    EXPECT_TRUE(file.contains("] [DEBUG] [LoggingTest] quiet in syslog\n"));
    EXPECT_TRUE(file.contains("] [WARN] [LoggingTest] careful\n"));
}

// The platform layer's own failures reach the session log too, with the system's reason: here a
// file stands where the settings folder should be.
TEST(AppLogger, PlatformFailuresReachTheSessionLogWithTheirReason)
{
    LogStore& store = LogStore::shared();
    // Routes platform messages into the shared store until the sink is cleared below.
    AppLogger::takeInPlatformMessages();
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Quillora")), "a file, not a folder");
    {
        platform::UserDefaults defaults(dir.filePath(QStringLiteral("Quillora/defaults.json")));
        defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
        defaults.flush();
        // The value is still readable from memory even though writing it to disk failed.
        EXPECT_EQ(defaults.string(QStringLiteral("k")), QStringLiteral("v"));
    }
    // Clearing the sink keeps later platform messages out of the shared store.
    platform::setLogSink({});

    ASSERT_FALSE(store.entries().isEmpty());
    const LogEntryModel& entry = store.entries().last();
    EXPECT_EQ(entry.level, LogLevel::error);
    EXPECT_EQ(entry.category, QStringLiteral("UserDefaults"));
    // "Not a directory" is the system's ENOTDIR text, showing that the reason is carried into the
    // message.
    EXPECT_TRUE(entry.message.contains(QStringLiteral("Not a directory"))) << entry.message.toStdString();
    EXPECT_TRUE(readFile(store.currentSessionFilePath()).contains("] [ERROR] [UserDefaults] " + entry.message.toUtf8() + '\n'));
}

} // namespace
