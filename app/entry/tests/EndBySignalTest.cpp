// The application itself, asked to end by a signal while a chat tool answers: it ends as Quit
// ends it. A Qt input plugin of these tests types the prompt (tests/prompt-typist); the tool is
// a stand-in that SIGTERM does not end, with a child that SIGTERM does not end either.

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

} // namespace

TEST(EndBySignal, TheApplicationEndsAsQuitEndsItWithItsChatToolAndShell)
{
    // The stand-in is found in the home folder's ~/.local/bin, after these.
    for (const char* installed : {"/usr/local/bin/codex", "/usr/bin/codex"}) {
        if (QFile::exists(QLatin1String(installed)))
            GTEST_SKIP() << installed << " would be run in place of the stand-in tool";
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        QTemporaryDir scratch;
        const QString home = scratch.filePath(QStringLiteral("home"));
        const QString record = scratch.filePath(QStringLiteral("record"));
        const QString project = scratch.filePath(QStringLiteral("project"));
        testsupport::writeFile(project + QStringLiteral("/README.md"), "# Project\n");
        ASSERT_TRUE(QDir().mkpath(record));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local/bin")));
        const QString tool = home + QStringLiteral("/.local/bin/codex");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLORA_ENTRY_TESTS "/tools/stubborn-codex.sh"), tool));
        // The terminal's shell (which gets little of the application's environment) notes its
        // process id and reads what it is sent.
        const QString shell = scratch.filePath(QStringLiteral("shell"));
        testsupport::writeFile(shell, "#!/bin/sh\necho $$ > '" + QFile::encodeName(record) + "/shell'\nexec cat > /dev/null\n");
        QFile::setPermissions(shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, folder] : {std::pair{"HOME", ""}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                           std::pair{"XDG_DATA_HOME", "/.local/share"}, std::pair{"XDG_CACHE_HOME", "/.cache"},
                                           std::pair{"XDG_STATE_HOME", "/.local/state"}})
            environment.insert(QLatin1String(name), home + QLatin1String(folder));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("SHELL"), shell);
        environment.insert(QStringLiteral("STAND_IN_RECORD"), record);
        environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QUILLORA_TEST_PLUGINS));
        environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("quillora-prompt-typist:Tidy the README"));
        QProcess application;
        application.setProcessEnvironment(environment);
        // Started as a session starts it: none of the signals ignored, whatever this test's own
        // starter ignores (nohup), which the application would keep ignoring.
        application.setChildProcessModifier([] {
            for (const int ended : {SIGTERM, SIGINT, SIGHUP})
                ::signal(ended, SIG_DFL);
        });
        application.setStandardOutputFile(QProcess::nullDevice());
        application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        application.start(QStringLiteral(QUILLORA_PATH), {project});
        ASSERT_TRUE(application.waitForStarted(60000));

        // The tool answers, its child runs, the shell runs.
        const bool answering = waitUntil([&] { return QFile::exists(record + QStringLiteral("/pids")); }, 60000)
                            && waitUntil([&] { return QFile::exists(record + QStringLiteral("/shell")); }, 60000);
        const QList<QByteArray> pids = readAll(record + QStringLiteral("/pids")).trimmed().split(' ');
        const pid_t toolGroup = pids.size() == 2 ? pid_t(pids[0].toLongLong()) : 0;
        const pid_t child = pids.size() == 2 ? pid_t(pids[1].toLongLong()) : 0;
        const pid_t shellGroup = pid_t(readAll(record + QStringLiteral("/shell")).trimmed().toLongLong());
        if (!answering || toolGroup <= 1 || child <= 1 || shellGroup <= 1) {
            application.kill();
            application.waitForFinished();
            FAIL() << "the chat tool or the shell did not start";
        }
        EXPECT_EQ(::getpgid(child), toolGroup);
        EXPECT_TRUE(ChatCLIProcessRunner::groupHasLiveProcesses(toolGroup));

        ::kill(pid_t(application.processId()), signal);
        const bool ended = application.waitForFinished(60000);
        if (!ended) {
            application.kill();
            application.waitForFinished();
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(application.exitCode(), 0);
        // The application ends once the tool's group has been killed; the kill lands at once.
        EXPECT_TRUE(waitUntil([&] { return !ChatCLIProcessRunner::groupHasLiveProcesses(toolGroup); }, 10000))
            << "the tool or its child outlived the application";
        EXPECT_TRUE(waitUntil([&] { return !ChatCLIProcessRunner::groupHasLiveProcesses(shellGroup); }, 10000))
            << "the shell outlived the application";
        // The window's frame is saved as it closes.
        const platform::UserDefaults written(home + QStringLiteral("/.config/Quillora/defaults.json"));
        EXPECT_TRUE(written.string(QString::fromLatin1(quillora::defaults_keys::mainWindowFrame)).has_value());
        ::kill(-toolGroup, SIGKILL);
    }
}
