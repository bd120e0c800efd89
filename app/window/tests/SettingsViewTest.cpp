/*
 * Tests the settings window against a real view model. The hidden-files switch must update the
 * view model, persist to user defaults and rescan the file tree. The Show Logs button must ask for
 * the "logs" window on every click. Escape and Ctrl+W must hide the window wherever focus is
 * inside it. treeShows reads the tree model the sidebar holds, and stored reads the persisted key
 * directly.
 */
#include "WindowFixture.h"

#include "window/AppSidebarView.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"
#include "window/SettingsView.h"

#include <testsupport/EventLoop.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace quillora;
using testsupport::waitUntil;

namespace {

class SettingsViewTest : public WindowFixture {
protected:
    bool treeShows(const QString& relative) const
    {
        // A valid index means the tree currently has a node for that path inside the project.
        return window->sidebar()->fileTree()->model()->indexForPath(path(relative)).isValid();
    }

    std::optional<bool> stored() const
    {
        // nullopt means the key has never been written.
        return platform::UserDefaults::standard()->boolean(QStringLiteral("quillora.settings.showHiddenFilesInTree"));
    }
};

TEST_F(SettingsViewTest, TheSwitchChangesTheTreeAtOnceAndPersists)
{
    write(QStringLiteral("visible.md"), "v");
    write(QStringLiteral(".hidden.md"), "h");
    openWindow();
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    ASSERT_TRUE(waitUntil([&] { return treeShows(QStringLiteral("visible.md")); }));
    EXPECT_FALSE(treeShows(QStringLiteral(".hidden.md")));

    SettingsView settings(*viewModel, {});
    QCheckBox* toggle = settings.hiddenFilesToggle();
    EXPECT_EQ(toggle->text(), QStringLiteral("Show hidden files and folders in file tree"));
    EXPECT_FALSE(toggle->isChecked());
    // EXPECT_FALSE on an optional checks that it has no value, so this passes only while nothing
    // is stored; a stored false would fail it, which is why later checks compare with false.
    EXPECT_FALSE(stored());

    toggle->click();
    EXPECT_TRUE(viewModel->showsHiddenFilesInTree());
    EXPECT_EQ(stored(), true);
    // No file-system event is needed: the switch rescans by itself.
    ASSERT_TRUE(waitUntil([&] { return treeShows(QStringLiteral(".hidden.md")); }, 2000));

    // Quick switching leaves the last value stored and the tree scanned with it.
    toggle->click();
    // Three more clicks from checked leave the switch unchecked, since an odd number of clicks
    // flips it.
    toggle->click();
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(stored(), false);
    ASSERT_TRUE(waitUntil([&] { return !treeShows(QStringLiteral(".hidden.md")); }, 2000));
    // Waits so that a scan started by an earlier click has time to finish; the next line checks
    // that no such scan brings the hidden file back.
    testsupport::spin(300);
    EXPECT_FALSE(treeShows(QStringLiteral(".hidden.md")));

    // A change made elsewhere shows in the switch.
    viewModel->setShowsHiddenFilesInTree(true);
    EXPECT_TRUE(toggle->isChecked());

    // The next launch starts with the stored value.
    openWindow();
    EXPECT_TRUE(viewModel->showsHiddenFilesInTree());
    EXPECT_TRUE(SettingsView(*viewModel, {}).hiddenFilesToggle()->isChecked());
}

TEST_F(SettingsViewTest, ShowLogsAsksForTheLogsWindow)
{
    openWindow();
    QStringList opened;
    SettingsView settings(*viewModel, [&](const QString& identifier) { opened << identifier; });
    EXPECT_EQ(settings.showLogsButton()->text(), QStringLiteral("Show Logs"));
    settings.showLogsButton()->click();
    settings.showLogsButton()->click();
    // Each click is reported, with no merging of repeats.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("logs"), QStringLiteral("logs")}));
    EXPECT_GE(settings.minimumWidth(), 420);
    EXPECT_GE(settings.minimumHeight(), 160);
}

TEST_F(SettingsViewTest, EscapeAndCtrlWCloseTheWindowWhereverItsFocusIs)
{
    openWindow();
    SettingsView settings(*viewModel, {});
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool onTheButton;
    } keys[] = {{Qt::Key_Escape, Qt::NoModifier, false},
                {Qt::Key_W, Qt::ControlModifier, false},
                {Qt::Key_Escape, Qt::NoModifier, true},
                {Qt::Key_W, Qt::ControlModifier, true}};
    for (const auto& key : keys) {
        // The window is shown again in each pass because the previous key hid it.
        settings.show();
        settings.activateWindow();
        // keyClick is sent to the focus widget, which is set only once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        if (key.onTheButton)
            settings.showLogsButton()->setFocus(Qt::TabFocusReason);
        QWidget* focus = QApplication::focusWidget();
        // Ensures the key lands on a widget inside the settings window, not elsewhere.
        ASSERT_TRUE(focus && settings.isAncestorOf(focus));
        QTest::keyClick(focus, key.key, key.modifiers);
        EXPECT_FALSE(settings.isVisible()) << key.key << " on the button: " << key.onTheButton;
    }
}

} // namespace
