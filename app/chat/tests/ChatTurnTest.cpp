/*
 * Drives CLIChatServiceCore against a fake tool whose behaviour is chosen by a scenario name. Each
 * test checks the events and exit statuses the core delivers, and what the tool recorded about its
 * arguments, standard input, folder and PATH. Further tests cover signal escalation after an
 * interrupt or stop, the cleanup of the tool's process group through process_groups, inherited
 * descriptors, memory and log bounds, and superseded starts. A separate test checks the PATH that
 * makeEnvironment builds.
 */
#include "FakeTool.h"

#include "../src/ProcessGroups.h"

#include "chat/ExecutableResolverService.h"

#include <core/LogStore.h>
#include <platform/FilePath.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace chat_test;
using quillora::chat::process_groups::hasLiveMembers;
using testsupport::spin;
using testsupport::waitUntil;

namespace {

// Reads the VmHWM line of /proc/self/status. For example, "VmHWM:\t  123456 kB" becomes "\t
// 123456 kB" after the 6-character prefix, then "123456 kB" once trimmed, and its first word gives
// 123456. The result is 0 when the file or the line is missing.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

TEST_F(FakeToolTest, TurnRunsInTheFolderWithPromptArgumentsAndPath)
{
    QList<bool> running;
    // Every runningChanged value is kept, so the test can check exactly one rise and one fall,
    // {true, false}.
    QObject::connect(core.get(), &CLIChatServiceCore::runningChanged, [&](bool r) { running.append(r); });
    ASSERT_TRUE(start());
    EXPECT_EQ(core->executablePath(), tool);
    // The prompt holds non-ASCII letters and line feeds, so the recorded stdin checks that the
    // prompt reaches the tool byte for byte.
    ASSERT_EQ(send("turn", QStringLiteral("Explain ünïcode\nplease\n")), ChatLaunchResult::launched);
    // Nothing is delivered from inside the call.
    EXPECT_TRUE(recorder.events.isEmpty());
    EXPECT_TRUE(core->isRunning());
    ASSERT_TRUE(waitForEnd());

    // Standard error is read from a pipe of its own, so its place among the events from standard
    // output depends on the scheduler: it is checked apart from them.
    QList<QByteArray> fromOutput = recorder.events;
    const QByteArray fromError = R"({"kind":"errorDetails","text":"warming up\n","standardError":true})";
    // removeAll returns how many copies it removed, so 1 means the error line arrived exactly once
    // and is no longer among the output events.
    EXPECT_EQ(fromOutput.removeAll(fromError), 1) << recorder.joined();
    EXPECT_EQ(fromOutput.join('\n').toStdString(), std::string(R"({"kind":"threadStarted","sessionID":"s-1"}
{"kind":"assistantMessage","text":"Hello"}
{"kind":"turnCompleted"})"));
    EXPECT_EQ(recorder.statuses, QList<int>{0});
    EXPECT_FALSE(recorder.onOtherThread);
    EXPECT_FALSE(core->isRunning());
    EXPECT_EQ(running, (QList<bool>{true, false}));

    EXPECT_EQ(recorded("stdin"), QByteArray("Explain ünïcode\nplease\n"));
    EXPECT_EQ(recorded("cwd").trimmed(), QFile::encodeName(dir.path()));
    // The tool records one argument per line. The prompt is passed as "-", so it travels on
    // standard input, and the folder follows --add-dir.
    EXPECT_EQ(recorded("argv"), "--print\n--verbose\n--output-format\nstream-json\n-\n--permission-mode\nacceptEdits\n--add-dir\n"
                                    + QFile::encodeName(dir.path()) + "\n");
    // The tool's own folder first, then the inherited PATH, then the install folders.
    QStringList path = QString::fromUtf8(recorded("path").trimmed()).split(QLatin1Char(':'));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path.first(), dir.filePath(QStringLiteral("bin")));
    const QStringList inherited = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    ASSERT_FALSE(inherited.isEmpty());
    // Index 1 means the inherited PATH comes right after the tool's own folder at index 0.
    EXPECT_EQ(path.indexOf(inherited.first()), 1);
    EXPECT_TRUE(path.contains(homeDirectory() + QStringLiteral("/.local/bin")));
    // removeDuplicates returning 0 proves that no folder appears twice.
    EXPECT_EQ(path.removeDuplicates(), 0);
}

// With no folder given, no --add-dir is passed and the tool starts in the canonical home folder.
// The resumed session puts --resume s-1 ahead of the usual arguments.
TEST_F(FakeToolTest, ResumedTurnWithoutFolderRunsAtHome)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(send("turn", QStringLiteral("again\n"), ChatSessionMode::resume(QStringLiteral("s-1")), std::nullopt),
              ChatLaunchResult::launched);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorded("argv"), "--resume\ns-1\n--print\n--verbose\n--output-format\nstream-json\n-\n--permission-mode\nacceptEdits\n");
    EXPECT_EQ(recorded("cwd").trimmed(), QFile::encodeName(QDir(homeDirectory()).canonicalPath()));
}

// A project folder whose name is not UTF-8 is entered by its bytes, and named to the tool as the
// folder it runs in.
TEST_F(FakeToolTest, AFolderWhoseNameIsNotUtf8IsEnteredByItsBytes)
{
    // The bytes 0xff 0xfe are not valid UTF-8, so the folder name survives only if it is handled
    // as bytes all the way to the tool's chdir.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/proj\xff\xfe";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(start());
    ASSERT_EQ(send("turn", QStringLiteral("hi\n"), ChatSessionMode::newSession(), platform::decodePath(folder)),
              ChatLaunchResult::launched);
    ASSERT_TRUE(waitForEnd());
    ::rmdir(folder.constData()); // the temporary folder's removal cannot name it
    EXPECT_EQ(recorder.statuses, QList<int>{0});
    EXPECT_EQ(recorded("cwd").trimmed(), folder);
    // The folder is named as "." because the tool already runs inside it.
    EXPECT_TRUE(recorded("argv").endsWith("--add-dir\n.\n")) << recorded("argv").constData();
}

TEST_F(FakeToolTest, CharactersSplitAcrossReadsArriveWholeAndBadBytesAreReplaced)
{
    // In the split-utf8 scenario, the expected texts show that a multi-byte character split across
    // reads arrives whole, while an invalid byte becomes U+FFFD. Standard error is decoded the
    // same way.
    runTurn("split-utf8");
    QString errors;
    QStringList answers;
    for (const QByteArray& event : recorder.events) {
        const auto json = nlohmann::json::parse(event.toStdString());
        const QString text = QString::fromStdString(json.value("text", ""));
        if (json["kind"] == "errorDetails")
            errors += text;
        else if (json["kind"] == "assistantMessage")
            answers.append(text);
    }
    EXPECT_EQ(answers, (QStringList{QStringLiteral("café"), QStringLiteral("x\uFFFDy")}));
    EXPECT_EQ(errors, QStringLiteral("err€\n"));
}

TEST_F(FakeToolTest, HowATurnEnds)
{
    struct Case {
        const char* scenario;
        QByteArray lastEvents;
        int status;
    };
    const QList<Case> cases{
        {"exit-3", R"({"kind":"unparsedOutput","text":"partial answer"})", 3},
        {"json-rest", "{\"kind\":\"errorDetails\",\"text\":\"late\"}\n{\"kind\":\"turnCompleted\"}", 0},
        {"broken-rest", R"({"kind":"unparsedOutput","text":"{\"type\":\"assistant\",\"message\":"})", 0},
        // An exit by signal never reads like an ordinary exit code.
        {"killed", "", 128 + SIGKILL},
    };
    ASSERT_TRUE(start());
    for (const Case& c : cases) {
        // A fresh Recorder for each case, so joined() and statuses hold only this case's turn.
        recorder = Recorder();
        ASSERT_EQ(send(c.scenario), ChatLaunchResult::launched) << c.scenario;
        ASSERT_TRUE(waitForEnd()) << c.scenario;
        EXPECT_EQ(recorder.joined(), c.lastEvents.toStdString()) << c.scenario;
        EXPECT_EQ(recorder.statuses, QList<int>{c.status}) << c.scenario;
    }
}

TEST_F(FakeToolTest, LaunchFailuresAreReportedOnceWithTheSystemsReason)
{
    struct Case {
        QString executable;
        QString folder;
        const char* reason;
    };
    const QList<Case> cases{
        {dir.filePath(QStringLiteral("missing/claude")), dir.path(), "No such file"},
        {tool, dir.filePath(QStringLiteral("no-such-folder")), "chdir: No such file or directory"},
        {tool, tool, "chdir: Not a directory"},
    };
    for (const Case& c : cases) {
        recorder = Recorder();
        // A new core for each case, answering with that case's executable path, so an earlier
        // failure carries no state over.
        core = makeClaudeCore(answering(c.executable));
        ASSERT_TRUE(start());
        // launchProcess reports the failure at once, but the system's reason still arrives later
        // as an event and a termination.
        EXPECT_EQ(core->launchProcess(QStringLiteral("hi\n"), c.folder, ChatSessionMode::newSession()), ChatLaunchResult::failed);
        EXPECT_FALSE(core->isRunning());
        ASSERT_TRUE(waitForEnd());
        // The extra wait lets a second, duplicate report show up before the count of exactly one
        // event is checked.
        spin(200);
        ASSERT_EQ(recorder.events.size(), 1);
        EXPECT_TRUE(recorder.events[0].contains(c.reason)) << recorder.events[0].constData();
        EXPECT_EQ(recorder.statuses, QList<int>{1});
    }
}

TEST_F(FakeToolTest, PromptsAreRefusedWithoutAStartOrWhileATurnRuns)
{
    EXPECT_EQ(send("turn"), ChatLaunchResult::notStarted);
    ASSERT_TRUE(start());
    ASSERT_EQ(send("interruptible"), ChatLaunchResult::launched);
    // While the interruptible turn runs, a second prompt is refused as busy. After stop, prompts
    // are refused again as notStarted.
    EXPECT_EQ(send("turn"), ChatLaunchResult::busy);
    core->stop();
    EXPECT_EQ(send("turn"), ChatLaunchResult::notStarted);
}

TEST_F(FakeToolTest, InterruptLetsTheToolEndItsTurn)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(send("interruptible"), ChatLaunchResult::launched);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    core->interrupt();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(recorder.events.last(), QByteArray(R"({"kind":"turnCompleted"})"));
    // 130 is 128 + SIGINT (2): the tool ended by the interrupt but still wrote its own
    // turnCompleted first.
    EXPECT_EQ(recorder.statuses, QList<int>{130});
}

// A tool that goes on after the interrupt is terminated a grace period later, and killed a
// grace period after that when it goes on after that too; the turn ends with its status.
TEST_F(FakeToolTest, AnInterruptThatIsIgnoredIsFollowedByTerminationThenKill)
{
    const struct {
        const char* scenario;
        int status;
        const char* received;
    } cases[] = {{"ignore-interrupt", 128 + SIGTERM, "INT\n"}, {"ignore-signals", 128 + SIGKILL, "INT\nTERM\n"}};
    ASSERT_TRUE(start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        recorder = Recorder();
        // The files are removed before each case, so the group number and the signal list read
        // later come from this case's tool.
        QFile::remove(record + QStringLiteral("/pgid"));
        QFile::remove(record + QStringLiteral("/signals"));
        ASSERT_EQ(send(c.scenario), ChatLaunchResult::launched);
        ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
        const pid_t group = toolGroup();
        QElapsedTimer clock;
        clock.start();
        core->interrupt();
        // The running check after 1.5 s expects the tool to still be alive. That check holds only
        // if stopGracePeriod is longer than 1.5 s.
        spin(1500);
        EXPECT_TRUE(core->isRunning()) << "only the interrupt within the grace period";
        EXPECT_TRUE(hasLiveMembers(group));
        ASSERT_TRUE(waitForEnd(4 * int(ChatCLIProcessRunner::stopGracePeriod.count())));
        EXPECT_EQ(recorder.statuses, QList<int>{c.status});
        // A tool killed with SIGKILL has waited through two grace periods, and one ended by
        // SIGTERM through one, so each sets a lower bound on the elapsed time.
        EXPECT_GE(clock.elapsed(), (c.status == 128 + SIGKILL ? 2 : 1) * ChatCLIProcessRunner::stopGracePeriod.count());
        EXPECT_EQ(recorded("signals"), QByteArray(c.received));
        // The group can outlive the reported end by a moment, so its emptiness is polled rather
        // than checked once.
        EXPECT_TRUE(waitUntil([&] { return !hasLiveMembers(group); }));
    }
}

TEST_F(FakeToolTest, StopEndsTheWholeGroupAndDeliversNothingMore)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(send("grandchild"), ChatLaunchResult::launched);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    const pid_t group = toolGroup();
    // A group of 0 would make kill(-group, …) signal the test's own group, and a group of 1 would
    // signal every process it may signal.
    ASSERT_GT(group, 1);
    EXPECT_EQ(core->processGroup(), group);
    EXPECT_TRUE(hasLiveMembers(group));
    core->stop();
    EXPECT_FALSE(core->isRunning());
    EXPECT_TRUE(waitUntil([&] { return !hasLiveMembers(group); }, 2500));
    spin(200);
    // After stop, no termination status is delivered for the stopped turn.
    EXPECT_TRUE(recorder.statuses.isEmpty());
    // The next session starts at once.
    ASSERT_TRUE(start());
    EXPECT_EQ(send("turn"), ChatLaunchResult::launched);
    EXPECT_TRUE(waitForEnd());
}

TEST_F(FakeToolTest, ToolIgnoringSignalsIsKilledAfterTheGracePeriod)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(send("ignore-signals"), ChatLaunchResult::launched);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    const pid_t group = toolGroup();
    core->interrupt();
    core->stop();
    spin(1500);
    // 1.5 s after the stop, the tool that ignores signals is still alive; the 3.5 s wait that
    // follows covers the rest of the escalation to SIGKILL.
    EXPECT_TRUE(hasLiveMembers(group));
    EXPECT_TRUE(waitUntil([&] { return !hasLiveMembers(group); }, 3500));
}

TEST_F(FakeToolTest, TurnEndsWithTheToolAndQuitEndsWhatItLeftBehind)
{
    // With FAKE_TOOL_EXIT=now, the tool exits at once and leaves its grandchild running in the
    // same group.
    qputenv("FAKE_TOOL_EXIT", "now");
    runTurn("grandchild");
    EXPECT_EQ(recorder.statuses, QList<int>{0});
    const pid_t group = toolGroup();
    const pid_t grandchild = pid_t(recorded("grandchild").trimmed().toLongLong());
    ASSERT_GT(grandchild, 1);
    // kill with signal 0 succeeds only while the grandchild still exists.
    EXPECT_EQ(::kill(grandchild, 0), 0);

    // A second tool that ignores SIGTERM is killed once the grace period is over.
    recorder = Recorder();
    ASSERT_EQ(send("ignore-signals"), ChatLaunchResult::launched);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    const pid_t stubborn = toolGroup();
    ASSERT_NE(stubborn, group);
    QElapsedTimer timer;
    timer.start();
    // The 500 ms grace keeps the call short. Both the leftover group and the stubborn tool's group
    // must be gone shortly after it returns.
    ChatCLIProcessRunner::terminateAll(std::chrono::milliseconds(500));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(waitUntil([&] { return !hasLiveMembers(group) && !hasLiveMembers(stubborn); }, 2000));
    EXPECT_TRUE(waitForEnd());
}

// A tool that ended leaving a process of its group behind: the group is held, to be ended with
// the application, until that process ends too; then it is let go, since its number may become
// another group's.
TEST_F(FakeToolTest, AGroupLeftBehindIsLetGoOnceItsLastProcessEnds)
{
    qputenv("FAKE_TOOL_EXIT", "now");
    runTurn("grandchild");
    const pid_t group = toolGroup();
    const pid_t grandchild = pid_t(recorded("grandchild").trimmed().toLongLong());
    ASSERT_GT(grandchild, 1);
    // A turn after it: the I/O thread is done with the first, and has looked at its group.
    recorder = Recorder();
    runTurn("turn");
    EXPECT_TRUE(quillora::chat::process_groups::held(group));
    ::kill(grandchild, SIGKILL);
    // The 30 s bound leaves room for however late the release of the group is scheduled after its
    // last process dies.
    EXPECT_TRUE(waitUntil([&] { return !quillora::chat::process_groups::held(group); }, 30000));
}

TEST_F(FakeToolTest, DestroyingTheCoreEndsItsTool)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(send("grandchild"), ChatLaunchResult::launched);
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty(); }));
    const pid_t group = toolGroup();
    // Destroying the core with a turn still running must end the whole group, grandchild included.
    core.reset();
    EXPECT_TRUE(waitUntil([&] { return !hasLiveMembers(group); }, 2500));
}

TEST_F(FakeToolTest, ToolThatReadsLittleOfALargePromptDoesNoHarm)
{
    // 8 << 20 is 8,388,608 characters, far more than the tool's 10-byte read, so most of the
    // prompt is never read by the tool.
    const QString prompt(8 << 20, QLatin1Char('p'));
    runTurn("read-10-bytes", prompt);
    EXPECT_EQ(recorded("stdin"), QByteArray(10, 'p'));
    EXPECT_EQ(recorder.statuses, QList<int>{0});
    // And the next turn runs as usual.
    recorder = Recorder();
    ASSERT_EQ(send("turn"), ChatLaunchResult::launched);
    EXPECT_TRUE(waitForEnd());
}

TEST_F(FakeToolTest, OnlyStandardDescriptorsReachTheTool)
{
    // Descriptors 0 to 2 are taken, so this opens descriptor 3 or higher, which the tool would
    // inherit if the launch let descriptors through.
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(leaked, 3);
    runTurn("list-fds");
    ::close(leaked);
    // "ls -l /proc/self/fd": every descriptor past 2 is the listing's own.
    static const QRegularExpression entry(QStringLiteral(R"( (\d+) -> (.*)$)"));
    QList<int> fds;
    for (const QByteArray& event : recorder.events) {
        const auto json = nlohmann::json::parse(event.toStdString());
        const auto match = entry.match(QString::fromStdString(json.value("text", "")));
        if (!match.hasMatch())
            continue;
        const int fd = match.captured(1).toInt();
        fds.append(fd);
        if (fd > 2) {
            EXPECT_TRUE(match.captured(2).startsWith(QStringLiteral("/proc/"))) << match.captured(0).toStdString();
        }
    }
    EXPECT_TRUE(fds.contains(0) && fds.contains(1) && fds.contains(2));
    // At most four entries: 0, 1, 2 and the one ls opened on /proc itself.
    EXPECT_LE(fds.size(), 4);
}

TEST_F(FakeToolTest, LineWithoutEndIsDroppedInBoundedMemory)
{
    // The value is unused only when the sanitizer check below is compiled out.
    [[maybe_unused]] const long before = peakResidentKiB();
    runTurn("no-line-feed");
    EXPECT_EQ(recorder.joined(), std::string("{\"kind\":\"errorDetails\",\"text\":\"An output line longer than 32 MiB was dropped.\\n\"}\n"
                                            "{\"kind\":\"turnCompleted\"}"));
#ifndef __SANITIZE_ADDRESS__ // the sanitizer's own bookkeeping holds freed memory back
    // 160 * 1024 KiB is 160 MiB of peak growth, allowed for a line that is dropped at 32 MiB.
    EXPECT_LT(peakResidentKiB() - before, 160 * 1024);
#endif
}

TEST_F(FakeToolTest, RawOutputIsLoggedInExcerptsUpToABudget)
{
    auto& log = quillora::LogStore::shared();
    const qsizetype before = log.entries().size();
    runTurn("chatty");
    // Finds the budget note among the entries added since the turn began, or returns an empty
    // string while it has not arrived yet.
    auto note = [&] {
        for (qsizetype i = before; i < log.entries().size(); ++i)
            if (log.entries()[i].message.contains(QStringLiteral("were not logged for this turn")))
                return log.entries()[i].message;
        return QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !note().isEmpty(); }));
    qsizetype logged = 0;
    QString first;
    // A copy of the entries, so the loop reads one fixed list.
    const QList<quillora::LogEntryModel> entries = log.entries();
    for (qsizetype i = before; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.category != QStringLiteral("ClaudeChatService") || !entry.message.startsWith(QStringLiteral("[stdout] ")))
            continue;
        if (first.isEmpty())
            first = entry.message.section(QLatin1Char('\n'), 0, 0);
        logged += entry.message.size();
    }
    // A long line keeps its first 2 KiB and its size.
    EXPECT_EQ(first, QStringLiteral("[stdout] ") + QString(2048, QLatin1Char('l')) + QStringLiteral("… (5000 bytes)"));
    // The raw output logged must pass 3 MiB but stay within 4 MiB plus 4096, the last excerpt's
    // slack.
    EXPECT_GT(logged, 3 << 20);
    EXPECT_LT(logged, (4 << 20) + 4096);
    EXPECT_TRUE(note().endsWith(QStringLiteral("were not logged for this turn")));
}

TEST_F(FakeToolTest, DeeplyNestedLineIsShownAsText)
{
    runTurn("deep-json");
    ASSERT_EQ(recorder.events.size(), 2);
    // The over-nested line is not parsed as JSON. Its raw text becomes the assistant message,
    // followed by the turn's end.
    EXPECT_TRUE(recorder.events[0].startsWith(R"({"kind":"assistantMessage","text":"{\"type\":\"assistant\",\"x\":[[[)"));
    EXPECT_EQ(recorder.events[1], QByteArray(R"({"kind":"turnCompleted"})"));
}

TEST_F(FakeToolTest, SupersededStartsCompleteWithNothing)
{
    core = makeClaudeCore(answering(tool, 100));
    int completions = 0;
    // The completion counter must stay at 0: a start ended by stop never calls its completion.
    core->start(recorder.eventSink(), recorder.terminationSink(), [&](ChatSessionStartResult) { ++completions; });
    core->stop();
    spin(300);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(send("turn"), ChatLaunchResult::notStarted);

    std::optional<ChatSessionStartResult> second;
    core->start(recorder.eventSink(), recorder.terminationSink(), [&](ChatSessionStartResult) { ++completions; });
    // Of two starts in a row, only the second one's completion is called, and it reports started.
    core->start(recorder.eventSink(), recorder.terminationSink(), [&](ChatSessionStartResult r) { second = r; });
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    spin(200);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(second->kind, ChatSessionStartResult::Kind::started);

    // A start while a turn runs changes nothing.
    ASSERT_EQ(send("interruptible"), ChatLaunchResult::launched);
    std::optional<ChatSessionStartResult> during;
    // Null sinks are passed here; the answer alreadyRunning shows that the running turn keeps its
    // own.
    core->start(nullptr, nullptr, [&](ChatSessionStartResult r) { during = r; });
    ASSERT_TRUE(waitUntil([&] { return during.has_value(); }));
    EXPECT_EQ(during->kind, ChatSessionStartResult::Kind::alreadyRunning);
    core->interrupt();
    EXPECT_TRUE(waitForEnd());

    // With no executable resolved, the start reports executableNotFound and no path is stored.
    core = makeClaudeCore(answering(std::nullopt));
    std::optional<ChatSessionStartResult> missing;
    core->start(recorder.eventSink(), recorder.terminationSink(), [&](ChatSessionStartResult r) { missing = r; });
    ASSERT_TRUE(waitUntil([&] { return missing.has_value(); }));
    EXPECT_EQ(missing->kind, ChatSessionStartResult::Kind::executableNotFound);
    EXPECT_FALSE(core->executablePath());
}

TEST(ChatEnvironment, PathPutsTheToolFolderFirstAndKeepsEachFolderOnce)
{
    struct Case {
        const char* path; // null: unset
        const char* executable;
        QStringList extras;
        const char* expected;
    };
    const QList<Case> cases{
        {"/usr/bin:/opt/x/bin", "/opt/x/bin/claude", {"/usr/local/bin", "/usr/bin"}, "/opt/x/bin:/usr/bin:/usr/local/bin"},
        {nullptr, "/h/.nvm/versions/node/v20/bin/codex", {"/usr/local/bin", "/usr/bin"},
         "/h/.nvm/versions/node/v20/bin:/usr/local/bin:/usr/bin"},
        {"::/a:/a/:/a", "/b/claude", {"/a", ""}, "/b:/a:/a/"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment base;
        base.insert(QStringLiteral("HOME"), QStringLiteral("/h"));
        if (c.path)
            base.insert(QStringLiteral("PATH"), QString::fromLatin1(c.path));
        // HOME from the base environment must come through unchanged.
        const QProcessEnvironment env = CLIChatServiceCore::makeEnvironment(QString::fromLatin1(c.executable), base, c.extras);
        EXPECT_EQ(env.value(QStringLiteral("PATH")), QString::fromLatin1(c.expected)) << c.executable;
        EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/h"));
    }
}

} // namespace
