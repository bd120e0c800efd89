// The application itself, asked to end by a signal while a chat tool answers: it ends as Quit
// ends it, and a second signal that ends it at once leaves no tool behind. A Qt input plugin of
// these tests types the prompt (tests/prompt-typist); the tool is a stand-in that SIGTERM does not
// end, with a child that SIGTERM does not end either.

#include "core/DefaultsKeys.h"

#include <chat/ChatCLIProcessRunner.h>
#include <platform/UserDefaults.h>
#include <testsupport/EventLoop.h>
#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <utility>

using quillora::chat::ChatCLIProcessRunner;
using testsupport::waitUntil;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The application opened on a project, its chat tool (the stand-in codex) answering a prompt and
// its terminal's shell running. Whatever is left of them is killed when this goes.
class AnsweringApplication {
public:
    AnsweringApplication()
    {
        const QString home = m_scratch.filePath(QStringLiteral("home"));
        const QString project = m_scratch.filePath(QStringLiteral("project"));
        m_home = home;
        m_record = m_scratch.filePath(QStringLiteral("record"));
        testsupport::writeFile(project + QStringLiteral("/README.md"), "# Project\n");
        QDir().mkpath(m_record);
        QDir().mkpath(home + QStringLiteral("/.local/bin"));
        QFile::copy(QStringLiteral(QUILLORA_ENTRY_TESTS "/tools/stubborn-codex.sh"), home + QStringLiteral("/.local/bin/codex"));
        // The terminal's shell (which gets little of the application's environment) notes its
        // process id and reads what it is sent.
        const QString shell = m_scratch.filePath(QStringLiteral("shell"));
        testsupport::writeFile(shell, "#!/bin/sh\necho $$ > '" + QFile::encodeName(m_record) + "/shell'\nexec cat > /dev/null\n");
        QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] : {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                           std::pair{"XDG_DATA_HOME", "/.local/share"}, std::pair{"XDG_CACHE_HOME", "/.cache"},
                                           std::pair{"XDG_STATE_HOME", "/.local/state"}})
            environment.insert(QLatin1String(name), home + QLatin1String(folder));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SHELL"), shell);
        environment.insert(QStringLiteral("STAND_IN_RECORD"), m_record);
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUILLORA_TEST_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quillora-prompt-typist:Tidy the README"));
        process.setProcessEnvironment(environment);
        // Started as a session starts it: none of the signals ignored, whatever this test's own
        // starter ignores (nohup), which the application would keep ignoring.
        process.setChildProcessModifier([] {
            for (const int ended : {SIGTERM, SIGINT, SIGHUP})
                ::signal(ended, SIG_DFL);
        });
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QUILLORA_PATH), {project});
        if (!process.waitForStarted(60000))
            return;

        // The tool answers, its child runs, the shell runs.
        if (!waitUntil([&] { return QFile::exists(m_record + QStringLiteral("/pids")); }, 60000)
            || !waitUntil([&] { return QFile::exists(m_record + QStringLiteral("/shell")); }, 60000))
            return;
        const QList<QByteArray> pids = readAll(m_record + QStringLiteral("/pids")).trimmed().split(' ');
        if (pids.size() == 2) {
            toolGroup = pid_t(pids[0].toLongLong());
            toolChild = pid_t(pids[1].toLongLong());
        }
        shellGroup = pid_t(readAll(m_record + QStringLiteral("/shell")).trimmed().toLongLong());
    }

    ~AnsweringApplication()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (toolGroup > 1)
            ::kill(-toolGroup, SIGKILL);
    }

    bool answering() const { return toolGroup > 1 && toolChild > 1 && shellGroup > 1; }
    // Sent only while the process has not been reaped: its id is not someone else's yet.
    void send(int signal)
    {
        if (process.state() != QProcess::NotRunning)
            ::kill(pid_t(process.processId()), signal);
    }
    // Whether the application has ended, or ends within a minute: it may have before this is
    // asked, while a test waited for something else.
    bool ends() { return process.state() == QProcess::NotRunning || process.waitForFinished(60000); }
    // Whether the tool has been sent SIGTERM (which it ignores) since it started.
    bool toolAskedToEnd() const { return QFile::exists(m_record + QStringLiteral("/term")); }
    QString defaultsFile() const { return m_home + QStringLiteral("/.config/Quillora/defaults.json"); }

    QProcess process;
    pid_t toolGroup = 0;
    pid_t toolChild = 0;
    pid_t shellGroup = 0;

private:
    QTemporaryDir m_scratch;
    QString m_home;
    QString m_record;
};

// The stand-in is found in the home folder's ~/.local/bin, after these.
bool codexInstalled()
{
    return QFile::exists(QStringLiteral("/usr/local/bin/codex")) || QFile::exists(QStringLiteral("/usr/bin/codex"));
}

} // namespace

TEST(EndBySignal, TheApplicationEndsAsQuitEndsItWithItsChatToolAndShell)
{
    if (codexInstalled())
        GTEST_SKIP() << "an installed codex would be run in place of the stand-in tool";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        AnsweringApplication application;
        ASSERT_TRUE(application.answering()) << "the chat tool or the shell did not start";
        EXPECT_EQ(::getpgid(application.toolChild), application.toolGroup);
        EXPECT_TRUE(ChatCLIProcessRunner::groupHasLiveProcesses(application.toolGroup));

        application.send(signal);
        EXPECT_TRUE(application.ends());
        EXPECT_EQ(application.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.process.exitCode(), 0);
        // The application ends once the tool's group has been killed; the kill lands at once.
        EXPECT_TRUE(waitUntil([&] { return !ChatCLIProcessRunner::groupHasLiveProcesses(application.toolGroup); }, 10000))
            << "the tool or its child outlived the application";
        EXPECT_TRUE(waitUntil([&] { return !ChatCLIProcessRunner::groupHasLiveProcesses(application.shellGroup); }, 10000))
            << "the shell outlived the application";
        // The window's frame is saved as it closes.
        const platform::UserDefaults written(application.defaultsFile());
        EXPECT_TRUE(written.string(QString::fromLatin1(quillora::defaults_keys::mainWindowFrame)).has_value());
    }
}

// A second signal while the first end is under way (the tool asked to end, and ignoring it) ends
// the application at once: the tool's group is killed first, and the shell ends with its
// terminal. So does a second signal that comes before the end has begun.
TEST(EndBySignal, ASecondSignalEndsTheApplicationAtOnceAndLeavesNoToolBehind)
{
    if (codexInstalled())
        GTEST_SKIP() << "an installed codex would be run in place of the stand-in tool";
    struct Case {
        int first;
        int second;
        bool whileEnding;
    };
    std::vector<Case> cases{{SIGTERM, SIGTERM, false}};
    for (const int first : {SIGTERM, SIGINT, SIGHUP}) {
        for (const int second : {SIGTERM, SIGINT, SIGHUP})
            cases.push_back({first, second, true});
    }
    for (const auto& [first, second, whileEnding] : cases) {
        SCOPED_TRACE(testing::Message() << sigabbrev_np(first) << " then " << sigabbrev_np(second)
                                        << (whileEnding ? " while ending" : " at once"));
        AnsweringApplication application;
        ASSERT_TRUE(application.answering()) << "the chat tool or the shell did not start";

        application.send(first);
        if (whileEnding) {
            ASSERT_TRUE(waitUntil([&] { return application.toolAskedToEnd(); }, 60000));
        }
        application.send(second);
        EXPECT_TRUE(application.ends());
        // Had the first end been quicker than the second signal, the application ended as Quit ends it.
        const bool endedBySecond = application.process.exitStatus() == QProcess::CrashExit
                                && application.process.exitCode() == second;
        const bool endedAsQuit = application.process.exitStatus() == QProcess::NormalExit && application.process.exitCode() == 0;
        EXPECT_TRUE(endedBySecond || endedAsQuit) << "exit status " << application.process.exitStatus() << ", code "
                                                  << application.process.exitCode();
        EXPECT_TRUE(waitUntil([&] { return !ChatCLIProcessRunner::groupHasLiveProcesses(application.toolGroup); }, 10000))
            << "the tool or its child outlived the application";
        EXPECT_TRUE(waitUntil([&] { return !ChatCLIProcessRunner::groupHasLiveProcesses(application.shellGroup); }, 10000))
            << "the shell outlived the application";
    }
}
