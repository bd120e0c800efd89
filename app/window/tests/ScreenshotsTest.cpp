/*
 * Builds a session log from a file written on disk plus entries appended to a LogStore, then draws
 * the settings window and the logs window into PNG files for each palette. The logs window is
 * captured three times per palette: on the current session with a row selected, on the past
 * session once it has loaded, and with no session selected. openWindow must run before the loop
 * because SettingsView is built on the fixture's viewModel.
 */
#include "WindowFixture.h"

#include "core/LogStore.h"
#include "window/LogEntryList.h"
#include "window/LogsView.h"
#include "window/SettingsView.h"
#include "window/TextFileViewerBody.h"
#include "window/WindowStyle.h"

#include <testsupport/EventLoop.h>

#include <QApplication>
#include <QSignalSpy>

using namespace quillora;
using testsupport::waitUntil;

namespace {

// With QUILLORA_SCREENSHOT_DIR set, draws the settings and session-log windows in a light and a
// dark palette into PNG files there, for a person to look at: in the style and palettes that
// QUILLORA_PALETTE gives the application.
using ScreenshotsTest = WindowFixture;

TEST_F(ScreenshotsTest, BothWindowsInLightAndDark)
{
    const QString folder = qEnvironmentVariable("QUILLORA_SCREENSHOT_DIR");
    // Without the variable the test is skipped, so ordinary runs write no files.
    if (folder.isEmpty())
        GTEST_SKIP() << "set QUILLORA_SCREENSHOT_DIR to draw the screenshots";
    QDir().mkpath(folder);
    QApplication::setStyle(WindowStyle::fusion());

    // The past session file is written into the logs folder before the LogStore is built on that
    // folder.
    const QString logs = QDir(dir.path()).filePath(QStringLiteral("Logs"));
    testsupport::writeFile(logs + QStringLiteral("/session-2026-12-08_14-03-09.log"),
                           "[2026-12-08 14:03:09.512] [INFO] [AppViewModel] Opened project\n"
                           "[2026-12-08 14:03:10.020] [WARN] [DirectoryWatcherService] The watch limit was reached\n");
    LogStore store(logs);
    store.append(LogLevel::info, QStringLiteral("AppViewModel"), QStringLiteral("Restored /home/me/project"));
    store.append(LogLevel::debug, QStringLiteral("FileTreeScannerService"), QStringLiteral("Scanned 1,204 nodes in 38 ms"));
    store.append(LogLevel::warning, QStringLiteral("FileWatcherService"), QStringLiteral("notes.md disappeared; showing it as missing"));
    // A very long category and a message with line breaks show how a row lays out text that does
    // not fit.
    store.append(LogLevel::error, QStringLiteral("ChatServiceWithAVeryLongCategoryName"),
                 QStringLiteral("The tool exited with status 1:\nerror: unknown option --resume\nTry --help"));
    store.append(LogLevel::info, QStringLiteral("ChatViewModel"),
                 QStringLiteral("A long message wraps within its row rather than running off the edge of the window, "
                                "however long it is, up to a screenful of lines."));

    openWindow();
    for (const bool dark : {false, true}) {
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Both views are rebuilt in each pass, so each gets its palette before it is first shown,
        // and both are destroyed at the end of the pass.
        SettingsView settings(*viewModel, {});
        settings.setPalette(WindowStyle::fixedPalette(dark));
        settings.resize(settings.minimumSize());
        settings.show();
        // Lets pending layout and paint events run, so the grab shows the laid-out window.
        QCoreApplication::processEvents();
        EXPECT_TRUE(settings.grab().save(folder + QStringLiteral("/settings-%1.png").arg(scheme)));

        LogsView logsView(store);
        logsView.setPalette(WindowStyle::fixedPalette(dark));
        logsView.resize(900, 520);
        logsView.show();
        logsView.selectSession(LogsView::currentSessionID());
        // catchUp brings the store's entries into the model, so row 2 exists when it is selected
        // below.
        logsView.entryModel()->catchUp();
        QCoreApplication::processEvents();
        logsView.entryList()->selectionModel()->select(logsView.entryModel()->index(2, 0), QItemSelectionModel::Select);
        EXPECT_TRUE(logsView.grab().save(folder + QStringLiteral("/logs-current-%1.png").arg(scheme)));

        // The spy is created before the session is selected, so a signal sent during loading is
        // still counted.
        QSignalSpy shown(&logsView, &LogsView::sessionContentShown);
        logsView.selectSession(QStringLiteral("session-2026-12-08_14-03-09.log"));
        ASSERT_TRUE(shown.wait(5000));
        EXPECT_TRUE(logsView.grab().save(folder + QStringLiteral("/logs-past-%1.png").arg(scheme)));

        logsView.selectSession(std::nullopt);
        EXPECT_TRUE(logsView.grab().save(folder + QStringLiteral("/logs-none-%1.png").arg(scheme)));
    }
}

} // namespace
