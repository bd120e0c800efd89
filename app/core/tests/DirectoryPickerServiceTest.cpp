/*
 * Tests DirectoryPickerService through the real QFileDialog it opens. pickDirectory returns while
 * the dialog is still open, so each test finds that dialog among the top-level widgets, drives it
 * with accept or reject, and checks what the callback received and how often. A request made while
 * a dialog is open must reuse that dialog and bring it to the front, even when it is minimized or
 * behind another window. The later request's callback is never called. Only after the dialog has
 * gone does a new request open a new dialog.
 */
#include "core/DirectoryPickerService.h"

#include <testsupport/EventLoop.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>

#include <vector>

using namespace quillora;

namespace {

// Returns the first visible QFileDialog among the top-level windows, or null. A dialog that is
// hidden but not yet destroyed is skipped, so a closed dialog counts as gone.
QFileDialog* openDialog()
{
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(DirectoryPickerService, ShowsAFreeStandingFolderDialogAndReportsTheChoice)
{
    QTemporaryDir dir;
    DirectoryPickerService picker;
    int calls = 0;
    std::optional<QUrl> chosen;
    // The callback captures by reference. It counts the calls so the test can tell "not reported
    // yet" apart from "reported nothing".
    picker.pickDirectory([&](std::optional<QUrl> url) {
        ++calls;
        chosen = url;
    });
    // Returns at once: the dialog is open and nothing has been reported.
    auto* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Open Project"));

    // Points the dialog at the temporary folder and selects it, so that accepting has a concrete
    // choice to report.
    dialog->setDirectory(dir.path());
    dialog->selectFile(dir.path());
    // Invoked in the same thread, the slot runs at once. The callback has therefore already fired
    // when the next line checks the count.
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QDir::cleanPath(chosen->toLocalFile()), QDir::cleanPath(dir.path()));
    // The dialog is hidden after it answers, and it may be destroyed later. The test waits until
    // no visible one is left.
    EXPECT_TRUE(testsupport::waitUntil([] { return openDialog() == nullptr; }));
}

TEST(DirectoryPickerService, CancellingReportsNothing)
{
    DirectoryPickerService picker;
    int calls = 0;
    // Starts with a value so that a report of std::nullopt can be told apart from no report at
    // all.
    std::optional<QUrl> chosen = QUrl(QStringLiteral("file:///unset"));
    picker.pickDirectory([&](std::optional<QUrl> url) {
        ++calls;
        chosen = url;
    });
    auto* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Rejecting still calls the callback once, with no URL.
    dialog->reject();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(chosen);
}

TEST(DirectoryPickerService, AskingAgainWhileTheDialogIsOpenBringsThatOneToTheFront)
{
    DirectoryPickerService picker;
    std::vector<std::optional<QUrl>> first;
    std::vector<std::optional<QUrl>> later;
    picker.pickDirectory([&](std::optional<QUrl> url) { first.push_back(url); });
    auto* dialog = openDialog();
    ASSERT_TRUE(dialog);

    // Another window has come in front of it, then the dialog was minimized.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == &other; }));
    // Two rounds. In the first, the dialog is only behind the other window. In the second, it is
    // minimized as well.
    for (const bool minimized : {false, true}) {
        if (minimized)
            dialog->showMinimized();
        picker.pickDirectory([&](std::optional<QUrl> url) { later.push_back(url); });
        EXPECT_EQ(QApplication::topLevelWidgets().count(dialog), 1);
        int dialogs = 0;
        for (auto* widget : QApplication::topLevelWidgets())
            dialogs += qobject_cast<QFileDialog*>(widget) != nullptr;
        EXPECT_EQ(dialogs, 1) << "minimized " << minimized;
        EXPECT_FALSE(dialog->isMinimized());
        EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == dialog; })) << "minimized " << minimized;
        // Puts the other window in front again, so that the next round starts from the same state.
        other.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == &other; }));
    }

    // The open dialog answers the request that opened it, once.
    dialog->reject();
    // Only the first request's callback ran. The requests made while the dialog was open got no
    // answer.
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(later.empty());

    // Once it has closed, asking again opens a new one.
    ASSERT_TRUE(testsupport::waitUntil([] { return openDialog() == nullptr; }));
    picker.pickDirectory([&](std::optional<QUrl> url) { later.push_back(url); });
    auto* next = openDialog();
    ASSERT_TRUE(next);
    next->reject();
    EXPECT_EQ(later.size(), 1u);
}

} // namespace
