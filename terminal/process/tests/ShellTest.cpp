#include "ProcessRecorder.h"

#include "terminal/process/ShellLaunch.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace process_test;
using terminal::LocalProcess;
using testsupport::waitUntil;

namespace {

// The user's shell, as the terminal pane starts it, with SHELL naming each of the shells here.
class ShellTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(base.isValid());
        host = terminal::currentEnvironment();
        terminal::setEnvironmentValue(host, "SHELL", GetParam());
    }

    std::string makeFolder(const std::string& name)
    {
        const std::string path = base.path().toStdString() + "/" + name;
        EXPECT_TRUE(QDir().mkpath(QString::fromStdString(path)));
        return path;
    }

    void start(const std::string& folder)
    {
        const terminal::ShellLaunch launch = terminal::shellLaunch(folder, host);
        ASSERT_EQ(launch.executable, GetParam());
        terminal::startShell(process, launch);
        ASSERT_TRUE(process.running());
    }

    // Types `expression`'s printing line and returns the value it printed.
    std::optional<std::string> ask(const std::string& expression)
    {
        const std::size_t from = recorder.output.size();
        process.send(printed(expression));
        std::optional<std::string> value;
        waitUntil([&] { return (value = recorder.marked(from)).has_value(); }, 15000);
        return value;
    }

    QTemporaryDir base;
    terminal::EnvironmentList host;
    Recorder recorder;
    LocalProcess process{&recorder};
};

TEST_P(ShellTest, StartsInAFolderWithQuotesAndBlanksSizedAsAskedAndReportsItsExitOnce)
{
    const std::string folder = makeFolder("it's a  \"folder\"");
    start(folder);
    EXPECT_EQ(ask("$(pwd)"), folder);
    EXPECT_EQ(ask("$(stty size)"), "24 80");
    process.setWindowSize({40, 100, 0, 0});
    EXPECT_EQ(ask("$(stty size)"), "40 100");
    EXPECT_EQ(ask("$TERM $COLORTERM $SHELL"), "xterm-256color truecolor " + GetParam());

    process.send("exit 3\n");
    ASSERT_TRUE(recorder.waitForExit());
    testsupport::spin(200);
    EXPECT_EQ(recorder.exits, (std::vector<std::optional<int>>{3}));
}

TEST_P(ShellTest, ShellKilledByASignalReportsIt)
{
    start(makeFolder("plain"));
    process.send("kill -KILL $$\n");
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(recorder.exits, (std::vector<std::optional<int>>{128 + SIGKILL}));
}

TEST_P(ShellTest, FolderNamesThatWouldEditTheTypedLineRunNothing)
{
    for (const std::string name : {"a\x15touch pwned", "b\ntouch pwned #"}) {
        const std::string folder = makeFolder(name);
        Recorder shellRecorder;
        LocalProcess shell(&shellRecorder);
        terminal::startShell(shell, terminal::shellLaunch(folder, host));
        shell.send(printed("$(pwd)"));
        ASSERT_TRUE(waitUntil([&] { return shellRecorder.marked().has_value(); }, 15000)) << shellRecorder.output;
        std::string shown = folder; // as the terminal shows it, with CR LF line ends
        for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 2)
            shown.insert(at, 1, '\r');
        EXPECT_EQ(shellRecorder.marked(), shown);
        shell.send("exit\n");
        ASSERT_TRUE(shellRecorder.waitForExit());
        EXPECT_EQ(shellRecorder.exits, (std::vector<std::optional<int>>{0}));
    }
    QDirIterator files(base.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

TEST_P(ShellTest, StopEndsTheShellAndItsForegroundProgram)
{
    start(makeFolder("plain"));
    const pid_t shell = process.shellPid();
    ASSERT_EQ(ask("ready"), "ready"); // past the start-up files and whatever they run
    process.send("sleep 100\n");
    ASSERT_TRUE(waitUntil([&] { return liveSessionMembers(shell) == 2; }));
    process.release();
    EXPECT_TRUE(waitUntil([&] { return liveSessionMembers(shell) == 0; })) << describeSession(shell);
    EXPECT_TRUE(waitUntil([] { return LocalProcess::pendingReleases() == 0; }));
    EXPECT_EQ(ownZombies(), 0);
    EXPECT_TRUE(recorder.exits.empty());
}

// Neither the shell nor its foreground program (which inherits the ignored signals) obeys the
// interrupt, the hangup or SIGTERM.
TEST_P(ShellTest, StopEndsAShellAndAProgramThatIgnoreHangupAndTerminate)
{
    start(makeFolder("plain"));
    const pid_t shell = process.shellPid();
    ASSERT_EQ(ask("ready"), "ready");
    process.send("trap '' HUP TERM INT; sh -c 'while :; do sleep 0.1; done'\n");
    ASSERT_TRUE(waitUntil([&] { return liveSessionMembers(shell) >= 3; })) << describeSession(shell);
    process.release();
    EXPECT_TRUE(waitUntil([&] { return liveSessionMembers(shell) == 0; }, 15000)) << describeSession(shell);
    EXPECT_TRUE(waitUntil([] { return LocalProcess::pendingReleases() == 0; }));
    EXPECT_EQ(ownZombies(), 0);
}

// Threads that keep cores busy while they live: the machine under load.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([](std::stop_token stop) {
                while (!stop.stop_requested()) {
                }
            });
    }

private:
    std::vector<std::jthread> threads_;
};

// Stopped as a program starts in the foreground, on a busy machine: the shell may take the hangup
// while it makes the program's group, before or after handing it the terminal, or the program
// may take a hangup before it has replaced the shell's copy that started it. Whichever, nothing
// of the session is left. The stop comes at points spread over the start: right after the line,
// after the line's echo, and once the program runs, each a little later from round to round.
TEST_P(ShellTest, StopAsAProgramStartsInTheForegroundLeavesNothingOfTheSession)
{
    const BusyLoops load(3);
    const std::string folder = makeFolder("plain");
    for (int round = 0; round < 36; ++round) {
        SCOPED_TRACE(round);
        Recorder shellRecorder;
        LocalProcess shell(&shellRecorder);
        terminal::startShell(shell, terminal::shellLaunch(folder, host));
        shell.send(printed("ready"));
        ASSERT_TRUE(waitUntil([&] { return shellRecorder.marked().has_value(); }, 15000));
        const pid_t session = shell.shellPid();
        const std::size_t from = shellRecorder.output.size();
        shell.send("sleep 100\n");
        if (round % 3 == 1) {
            ASSERT_TRUE(waitUntil([&] { return shellRecorder.output.find("100\r\n", from) != std::string::npos; }, 15000));
        } else if (round % 3 == 2) {
            ASSERT_TRUE(waitUntil([&] { return liveSessionMembers(session) == 2; }, 15000));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round / 3 * 150));
        shell.release();
        EXPECT_TRUE(waitUntil([&] { return liveSessionMembers(session) == 0; }, 15000)) << describeSession(session);
    }
    EXPECT_TRUE(waitUntil([] { return LocalProcess::pendingReleases() == 0; }));
    EXPECT_EQ(ownZombies(), 0);
}

// A shell typed at and then ended: in the pane, or on a terminal closed as a terminal emulator's
// window closes, its controller side closed with nothing signalled.
class TypedShell {
public:
    virtual ~TypedShell() = default;
    virtual void type(const std::string& text) = 0;
    // Whether `done` holds within a generous time, the shell's output read meanwhile.
    virtual bool waitUntil(const std::function<bool()>& done) = 0;
    virtual pid_t session() const = 0;
    // Ends the shell and waits until whatever will end it has done so.
    virtual bool end() = 0;

    // Types `expression`'s printing line and waits for the value.
    bool ask(const std::string& expression)
    {
        const std::size_t from = recorder.output.size();
        type(printed(expression));
        return waitUntil([&] { return recorder.marked(from).has_value(); });
    }

    Recorder recorder;
};

class PaneShell : public TypedShell {
public:
    explicit PaneShell(const terminal::ShellLaunch& launch)
    {
        terminal::startShell(process_, launch);
        session_ = process_.shellPid();
    }
    void type(const std::string& text) override { process_.send(text); }
    bool waitUntil(const std::function<bool()>& done) override { return testsupport::waitUntil(done, 15000); }
    pid_t session() const override { return session_; }
    bool end() override
    {
        process_.release();
        return testsupport::waitUntil([] { return LocalProcess::pendingReleases() == 0; }, 15000);
    }

private:
    LocalProcess process_{&recorder};
    pid_t session_ = 0;
};

class ClosingTerminal : public TypedShell {
public:
    explicit ClosingTerminal(const terminal::ShellLaunch& launch)
    {
        std::vector<std::string> args{launch.execName};
        args.insert(args.end(), launch.args.begin(), launch.args.end());
        const auto child = terminal::pseudo_terminal::spawn(launch.executable, args, launch.environment,
                                                            launch.currentDirectory, {24, 80, 0, 0});
        if (child) {
            pid_ = child->pid;
            master_ = child->masterFd;
        }
    }
    ~ClosingTerminal() override
    {
        if (master_ < 0)
            return;
        ::close(master_); // not ended: a test that failed
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    void type(const std::string& text) override
    {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(master_, text.data() + at, text.size() - at);
            if (n > 0)
                at += static_cast<std::size_t>(n);
            else
                waitUntil([] { return true; }); // full: the shell reads when its output is read
        }
    }
    bool waitUntil(const std::function<bool()>& done) override
    {
        return testsupport::waitUntil(
            [&] {
                std::uint8_t chunk[4096];
                for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;)
                    recorder.dataReceived({chunk, static_cast<std::size_t>(n)});
                return done();
            },
            15000);
    }
    pid_t session() const override { return pid_; }
    bool end() override
    {
        ::close(master_);
        master_ = -1;
        return testsupport::waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 15000);
    }

private:
    pid_t pid_ = 0;
    int master_ = -1;
};

// A job that notes its process id in the file `name` of the shell's folder and sleeps: the one
// process of it that outlives the table's end or not.
std::string job(const std::string& name)
{
    return "sh -c 'echo $$ >" + name + "; exec sleep 300'";
}

// Whether a job's process is alive and has become its sleep.
bool sleeping(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return stat.contains("(sleep)") && close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The id a job noted, once it has and sleeps.
std::optional<pid_t> notedPid(const std::string& folder, const std::string& name)
{
    QFile file(QString::fromStdString(folder + "/" + name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (!text.endsWith('\n'))
        return std::nullopt;
    const pid_t pid = text.trimmed().toInt();
    return sleeping(pid) ? std::optional(pid) : std::nullopt;
}

// Whoever started them kills the jobs left when the test ends, by their process ids.
struct JobsKilled {
    std::vector<pid_t> pids;
    ~JobsKilled()
    {
        for (const pid_t pid : pids) {
            if (sleeping(pid))
                ::kill(pid, SIGKILL);
        }
    }
};

// Jobs typed at the shell, the shapes a user puts work in the background with; the shell then
// ended with a program in its foreground. The pane's stop leaves alive what the same table leaves
// when a terminal closes: a disowned job, one that ignores the hangup or has a session of its own
// lives on, and what the shell hangs up as its own job or ran in the foreground ends. The job a
// copy of the shell runs, disowned or not, is where a program being started in the foreground
// could be taken for it.
TEST_P(ShellTest, StopLeavesTheJobsAClosingTerminalLeaves)
{
    struct Row {
        std::string name;
        std::string line;
    };
    const std::vector<Row> table{
        {"background", job("background") + " &"},
        {"disowned", job("disowned") + " & disown"},
        {"nohup", "nohup " + job("nohup") + " >/dev/null 2>&1 &"},
        {"subshell", "( " + job("subshell") + "; true ) &"},
        {"group-disowned", "{ " + job("group-disowned") + "; true; } & disown"},
        {"pipeline-disowned", "{ " + job("pipeline-disowned") + "; true; } | cat & disown"},
        {"setsid", "setsid " + job("setsid")},
    };
    JobsKilled jobs;
    std::map<std::string, std::set<std::string>> alive; // by the end: what each leaves alive
    for (const std::string end : {"closed terminal", "pane"}) {
        SCOPED_TRACE(end);
        const std::string folder = makeFolder(end);
        const terminal::ShellLaunch launch = terminal::shellLaunch(folder, host);
        const std::unique_ptr<TypedShell> shell = end == "pane" ? std::unique_ptr<TypedShell>(new PaneShell(launch))
                                                                : std::unique_ptr<TypedShell>(new ClosingTerminal(launch));
        ASSERT_GT(shell->session(), 0);
        ASSERT_TRUE(shell->ask("ready")) << shell->recorder.output;
        for (const Row& row : table)
            shell->type(row.line + "\n");
        ASSERT_TRUE(shell->ask("typed")) << shell->recorder.output;
        std::map<std::string, pid_t> pids;
        const auto noteAll = [&] {
            for (const Row& row : table)
                if (const auto pid = notedPid(folder, row.name))
                    pids[row.name] = *pid;
            return pids.size() == table.size();
        };
        ASSERT_TRUE(shell->waitUntil(noteAll)) << shell->recorder.output;
        shell->type(job("foreground") + "\n");
        ASSERT_TRUE(shell->waitUntil([&] { return notedPid(folder, "foreground").has_value(); }));
        pids["foreground"] = *notedPid(folder, "foreground");
        for (const auto& [name, pid] : pids)
            jobs.pids.push_back(pid);

        ASSERT_TRUE(shell->end()) << describeSession(shell->session());
        EXPECT_TRUE(waitUntil([&] { return !sleeping(pids["foreground"]); }, 15000));
        testsupport::spin(500); // for the hangups sent as the shell ended to be taken
        for (const auto& [name, pid] : pids) {
            if (sleeping(pid))
                alive[end].insert(name);
        }
    }
    for (const std::string name : {"disowned", "nohup", "group-disowned", "pipeline-disowned", "setsid"})
        EXPECT_TRUE(alive["closed terminal"].contains(name)) << name;
    EXPECT_FALSE(alive["closed terminal"].contains("foreground"));
    EXPECT_EQ(alive["pane"], alive["closed terminal"]);
}

// Stopped many times on a busy machine as a program starts in the foreground, just after a job
// was put in the background with disown: the job, young at the stop, lives on, and nothing else
// of the session is left.
TEST_P(ShellTest, ManyStopsAsAProgramStartsLeaveTheDisownedJobAlone)
{
    const BusyLoops load(3);
    const std::string folder = makeFolder("plain");
    JobsKilled jobs;
    for (int round = 0; round < 18; ++round) {
        SCOPED_TRACE(round);
        PaneShell shell(terminal::shellLaunch(folder, host));
        ASSERT_TRUE(shell.ask("ready"));
        const std::string name = "job" + std::to_string(round);
        shell.type("{ " + job(name) + "; true; } & disown\n");
        ASSERT_TRUE(shell.waitUntil([&] { return notedPid(folder, name).has_value(); }));
        const pid_t pid = *notedPid(folder, name);
        jobs.pids.push_back(pid);
        const std::size_t from = shell.recorder.output.size();
        shell.type("sleep 100\n");
        if (round % 3 == 1) {
            ASSERT_TRUE(shell.waitUntil([&] { return shell.recorder.output.find("100\r\n", from) != std::string::npos; }));
        } else if (round % 3 == 2) {
            ASSERT_TRUE(shell.waitUntil([&] { return liveSessionMembers(shell.session()) == 4; }));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round / 3 * 300));
        ASSERT_TRUE(shell.end()) << describeSession(shell.session());
        // Left: the job's copy of the shell and its program, or less when it was ended.
        EXPECT_TRUE(waitUntil([&] { return liveSessionMembers(shell.session()) <= 2; }, 15000))
            << describeSession(shell.session());
        EXPECT_TRUE(sleeping(pid));
        EXPECT_EQ(liveSessionMembers(shell.session()), 2) << describeSession(shell.session());
        ::kill(-::getpgid(pid), SIGKILL);
        EXPECT_TRUE(waitUntil([&] { return liveSessionMembers(shell.session()) == 0; }, 15000));
    }
    EXPECT_EQ(ownZombies(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellTest, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto& info) { return info.param == "/bin/sh" ? "sh" : "bash"; });

} // namespace
