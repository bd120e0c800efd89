/*
 * Drives a whole window opened through WindowFixture and checks what the content view shows and
 * stores: the terminal toggle and its slide, one terminal pane per project folder that the chat
 * follows, the viewer area's three pages, drops, the sidebar's title and selection sync, the
 * delete alert, key bindings and the stored split fraction. Each fixture test calls openWindow,
 * acts on the view model or on widgets, then reads the result back from the view, the view model
 * or platform::UserDefaults. The defaults outlast a window, so a second openWindow in one test
 * starts from what the first one stored. The empty-state layout test builds its two views alone,
 * without the fixture.
 */
#include "WindowFixture.h"

#include "window/AppDetailView.h"
#include "window/AppSidebarView.h"
#include "window/DetailViews.h"
#include "window/FileTreeModel.h"
#include "window/FileTreeView.h"
#include "window/FileViewerView.h"
#include "window/PersistentHSplitView.h"
#include "window/ViewParts.h"

#include "core/FileTreeExpansionStore.h"

#include <testsupport/EventLoop.h>
#include <testsupport/QtPrinting.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <sys/stat.h>

using namespace quillora;
using testsupport::waitUntil;

namespace {

using ContentViewTest = WindowFixture;

TEST_F(ContentViewTest, TheTerminalToggleHidesThePaneAndStoresEachChoice)
{
    // openWindow returns the view by reference; the terminal must start shown, which the ASSERT on
    // showsTerminal guarantees before the toggling begins.
    auto& view = openWindow();
    QWidget* terminal = view.detail()->terminalContainer();
    QWidget* button = view.findChild<QToolBar*>()->widgetForAction(view.terminalToggle());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Toggle Terminal"));
    // The toggle has no shortcut of its own, so the toolbar button found above is its way in from
    // the keyboard.
    EXPECT_TRUE(view.terminalToggle()->shortcut().isEmpty());
    ASSERT_TRUE(viewModel->showsTerminal());
    EXPECT_EQ(view.terminalToggle()->toolTip(), QStringLiteral("Hide Terminal"));
    // Processing pending events lets the layout give the container its real height before it is
    // compared with terminalMinHeight.
    QCoreApplication::processEvents();
    EXPECT_GE(terminal->height(), AppDetailView::terminalMinHeight);

    // The height is kept so that a hide followed by a show can be checked to come back to it
    // within one pixel.
    const int shownHeight = terminal->height();
    view.toggleTerminal();
    EXPECT_FALSE(viewModel->showsTerminal());
    // The row slides shut, taking no input meanwhile, and is then hidden, so no key can reach
    // the shell; the pane keeps its height throughout.
    EXPECT_FALSE(terminal->isEnabled());
    // Hiding is animated, so the test polls for up to 2000 ms; once hidden, the container is
    // enabled again, ready for the next show.
    ASSERT_TRUE(waitUntil([&] { return terminal->isHidden(); }, 2000));
    EXPECT_TRUE(terminal->isEnabled());
    EXPECT_EQ(view.detail()->terminalPane()->height(), shownHeight);
    EXPECT_EQ(view.terminalToggle()->toolTip(), QStringLiteral("Show Terminal"));
    // Each choice is written to the defaults at once: false after this hide, true after the show
    // below.
    EXPECT_EQ(platform::UserDefaults::standard()->boolean(QStringLiteral("quillora.settings.showTerminal")), false);

    view.toggleTerminal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(terminal->isHidden());
    // Showing makes the container visible at once and then grows it; the wait ends when it reaches
    // terminalMinHeight, and the final height must match the one before hiding within 1 pixel.
    ASSERT_TRUE(waitUntil([&] { return terminal->height() >= AppDetailView::terminalMinHeight; }, 2000));
    EXPECT_NEAR(terminal->height(), shownHeight, 1);
    EXPECT_EQ(platform::UserDefaults::standard()->boolean(QStringLiteral("quillora.settings.showTerminal")), true);
}

TEST_F(ContentViewTest, ANewProjectFolderGetsANewTerminalPaneAndTheChatFollowsIt)
{
    write(QStringLiteral("a/x.md"), "x");
    write(QStringLiteral("b/y.md"), "y");
    auto& view = openWindow();
    // Before any folder is open the pane carries the no-folder identity and the chat's working
    // directory is an empty URL.
    EXPECT_EQ(view.detail()->terminalPaneIdentity(), QStringLiteral("no-folder-selected"));
    EXPECT_FALSE(view.chatViewModel().workingDirectoryURL());
    // A QPointer turns null when its widget is deleted, which is how the test proves the old pane
    // is destroyed rather than kept.
    QPointer<QWidget> first = view.detail()->terminalPane();

    // Opening folder a replaces the pane: the new pane's identity and workingDirectory property
    // are a's path, and the chat's working directory moves to a as well.
    viewModel->openFolder(QUrl::fromLocalFile(path(QStringLiteral("a"))), true);
    EXPECT_EQ(view.detail()->terminalPaneIdentity(), path(QStringLiteral("a")));
    EXPECT_TRUE(first.isNull());
    QPointer<QWidget> second = view.detail()->terminalPane();
    EXPECT_EQ(second->property("workingDirectory").toString(), path(QStringLiteral("a")));
    EXPECT_EQ(view.chatViewModel().workingDirectoryURL(), QUrl::fromLocalFile(path(QStringLiteral("a"))));

    viewModel->openFile(QUrl::fromLocalFile(path(QStringLiteral("a/x.md")))); // the same folder: the same pane
    EXPECT_EQ(view.detail()->terminalPane(), second.data());
    // Switching to folder b destroys a's pane in turn and moves the chat to b.
    viewModel->openFolder(QUrl::fromLocalFile(path(QStringLiteral("b"))), true);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(view.chatViewModel().workingDirectoryURL(), QUrl::fromLocalFile(path(QStringLiteral("b"))));

    // A window opened on a restored folder starts with it.
    auto& again = openWindow();
    // No openFolder is called on this window; its chat and pane identity both come from folder b,
    // which the first window stored when it opened it.
    EXPECT_EQ(again.chatViewModel().workingDirectoryURL(), QUrl::fromLocalFile(path(QStringLiteral("b"))));
    EXPECT_EQ(again.detail()->terminalPaneIdentity(), path(QStringLiteral("b")));
}

TEST_F(ContentViewTest, TheViewerAreaShowsTheEmptyStateTheFileOrThatItIsGone)
{
    write(QStringLiteral("notes.txt"), "notes");
    auto& view = openWindow();
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    // With a folder but no file, the viewer area is the empty state and the window title is the
    // folder's last path component.
    EXPECT_EQ(view.detail()->viewerArea(), view.detail()->emptyState());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("project"));

    viewModel->openFile(QUrl::fromLocalFile(path(QStringLiteral("notes.txt"))));
    EXPECT_EQ(view.detail()->viewerArea(), view.detail()->fileViewer());
    EXPECT_EQ(view.windowTitle(), QStringLiteral("notes.txt"));
    // Loading is asynchronous, so the test waits for the loaded phase before deleting; deleting
    // earlier would test a failed load instead of a vanished file.
    ASSERT_TRUE(waitUntil([&] { return view.detail()->fileViewer()->model().loadState().phase == FileViewerLoadState::Phase::loaded; }));

    QFile::remove(path(QStringLiteral("notes.txt")));
    // The viewer notices the deletion by itself; the area switches to the missing-file page while
    // selectedFile stays set.
    ASSERT_TRUE(waitUntil([&] { return view.detail()->viewerArea() == view.detail()->missingFileView(); }));
    EXPECT_EQ(view.detail()->missingFileView()->title(), QStringLiteral("File was deleted or moved location"));
    EXPECT_TRUE(viewModel->selectedFile());
}

// The symbol over the title, then the hint, then the button: a stack 12 pixels apart in the
// middle of the area. The access-denied page of the tree stacks its button the same way.
TEST(EmptyStates, StackTheirPartsTwelvePixelsApartInTheMiddle)
{
    // The empty state gets an empty lambda; the tree gets an empty expansion store and an
    // access-denied scan error, so it shows its denied page.
    FileViewerEmptyStateView empty([] {});
    FileTreeExpansionStore store({}, QStringLiteral("quillora.filetree.expandedPaths"));
    FileTreeView tree(store);
    tree.setContent({}, std::nullopt, ScanError::accessDenied);
    ASSERT_EQ(tree.state(), QStringLiteral("access denied"));
    // Both views get the same 600 by 500 size and are shown, and events are processed so their
    // layouts place the children before positions are read.
    for (QWidget* view : {static_cast<QWidget*>(&empty), static_cast<QWidget*>(&tree)}) {
        view->resize(600, 500);
        view->show();
        QCoreApplication::processEvents();
    }
    // Maps a child's origin into the view's coordinates and keeps the child's size, so parts
    // nested at different depths are compared in one frame.
    const auto rectOf = [](const QWidget* view, const QWidget* part) {
        return QRect(part->mapTo(view, QPoint(0, 0)), part->size());
    };
    // Returns the visible label with exactly this text, or null; hidden labels with the same text
    // are skipped.
    const auto labelOf = [](const QWidget* view, const QString& text) {
        for (const QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == text && label->isVisible())
                return label;
        return static_cast<const QLabel*>(nullptr);
    };
    const QLabel* title = labelOf(&empty, QStringLiteral("No file selected"));
    const QLabel* hint = labelOf(&empty, QStringLiteral("Select a file."));
    ASSERT_TRUE(title && hint);
    const QRect titleRect = rectOf(&empty, title);
    const QRect hintRect = rectOf(&empty, hint);
    const QRect buttonRect = rectOf(&empty, empty.openProjectButton());
    // QRect::bottom() is top + height - 1, so the gap in pixels is next.top() - bottom() - 1: a
    // title spanning rows 100..119 and a hint starting at 132 leave 132 - 119 - 1 = 12.
    EXPECT_EQ(hintRect.top() - titleRect.bottom() - 1, 12);
    EXPECT_EQ(buttonRect.top() - hintRect.bottom() - 1, 12);
    // Each of the three parts is centred horizontally within a pixel of the view's middle.
    for (const QRect& part : {titleRect, hintRect, buttonRect})
        EXPECT_NEAR(part.center().x(), empty.width() / 2, 1);

    const QLabel* denied = labelOf(&tree, QStringLiteral("Project access denied"));
    ASSERT_TRUE(denied);
    // The last visible button reading Open Project is kept; one is enough for the gap check.
    const QPushButton* open = nullptr;
    for (const QPushButton* button : tree.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Open Project") && button->isVisible())
            open = button;
    ASSERT_TRUE(open);
    EXPECT_EQ(rectOf(&tree, open).top() - rectOf(&tree, denied).bottom() - 1, 12);
}

TEST_F(ContentViewTest, OnlyTheFirstOfADropOpensAndOnlyExistingLocalItemsAreTaken)
{
    write(QStringLiteral("one.md"), "1");
    write(QStringLiteral("two.md"), "2");
    write(QStringLiteral("sub/three.md"), "3");
    const QString fifo = path(QStringLiteral("pipe"));
    // A named pipe exists on disk but is neither a regular file nor a folder, so it shows that
    // existence alone is not enough; mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QUrl one = QUrl::fromLocalFile(path(QStringLiteral("one.md")));
    // Each case pairs a drop with whether acceptsDrop takes it: the empty list, a list whose first
    // URL is not local even with a good file after it, a missing file, the pipe, then an existing
    // file and the project folder.
    const struct {
        QList<QUrl> urls;
        bool accepted;
    } cases[] = {
        {{}, false},
        {{QUrl(QStringLiteral("https://example.invalid/a.md")), one}, false},
        {{QUrl::fromLocalFile(path(QStringLiteral("missing.md")))}, false},
        {{QUrl::fromLocalFile(fifo)}, false},
        {{one}, true},
        {{QUrl::fromLocalFile(project)}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentView::acceptsDrop(c.urls), c.accepted) << (c.urls.isEmpty() ? "" : c.urls.first().toString().toStdString());

    auto& view = openWindow();
    // Of three dropped files only the first opens, and the tree selects its row.
    EXPECT_TRUE(view.handleDrop({one, QUrl::fromLocalFile(path(QStringLiteral("two.md"))),
                                 QUrl::fromLocalFile(path(QStringLiteral("sub/three.md")))}));
    EXPECT_EQ(viewModel->selectedFile()->url, one);
    EXPECT_EQ(view.sidebar()->fileTree()->selectedNodeID(), path(QStringLiteral("one.md")));
    // Dropping a folder opens it as the project folder and clears the selected file.
    EXPECT_TRUE(view.handleDrop({QUrl::fromLocalFile(path(QStringLiteral("sub")))}));
    EXPECT_FALSE(viewModel->selectedFile());
    EXPECT_EQ(viewModel->selectedFolderURL(), QUrl::fromLocalFile(path(QStringLiteral("sub"))));
    // An empty drop is refused, and the drop overlay is not left visible.
    EXPECT_FALSE(view.handleDrop({}));
    EXPECT_FALSE(view.dropOverlay()->isVisible());
    EXPECT_EQ(DropOverlayView::text(), QStringLiteral("Drop Markdown Here"));
}

TEST_F(ContentViewTest, TheSidebarTitlesTheProjectAndKeepsTheSelectionInStep)
{
    write(QStringLiteral("a.md"), "a");
    write(QStringLiteral("b.md"), "b");
    auto& view = openWindow();
    AppSidebarView* sidebar = view.sidebar();
    // Without a project the sidebar's title is Open Project; with one it is the folder's name.
    EXPECT_EQ(sidebar->title(), QStringLiteral("Open Project"));
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    EXPECT_EQ(sidebar->title(), QStringLiteral("project"));
    FileTreeView* tree = sidebar->fileTree();
    // The tree fills asynchronously, so the row must exist before it can be selected.
    ASSERT_TRUE(waitUntil([&] { return tree->model()->indexForPath(path(QStringLiteral("a.md"))).isValid(); }));

    // Counts selectedFileChanged emissions: one per change, whichever side starts it, so the tree
    // following the view model must not echo a second change back.
    int selections = 0;
    QObject::connect(viewModel.get(), &AppViewModel::selectedFileChanged, [&] { ++selections; });
    tree->treeView()->selectionModel()->setCurrentIndex(tree->model()->indexForPath(path(QStringLiteral("a.md"))),
                                                        QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(viewModel->selectedFile()->id, path(QStringLiteral("a.md")));
    EXPECT_EQ(selections, 1);
    viewModel->selectNode(path(QStringLiteral("b.md"))); // chosen elsewhere: the tree follows
    EXPECT_EQ(tree->selectedNodeID(), path(QStringLiteral("b.md")));
    EXPECT_EQ(tree->model()->path(tree->treeView()->selectionModel()->selectedRows().value(0)), path(QStringLiteral("b.md")));
    EXPECT_EQ(selections, 2);

    // The button's two forms.
    for (const auto& [width, style] : {std::pair{274, Qt::ToolButtonIconOnly}, std::pair{275, Qt::ToolButtonTextBesideIcon}}) {
        sidebar->resize(width, sidebar->height());
        EXPECT_EQ(sidebar->openProjectButton()->toolButtonStyle(), style) << width;
    }
    EXPECT_EQ(sidebar->openProjectButton()->toolTip(), QStringLiteral("Open Project"));
}

TEST_F(ContentViewTest, AFailedMoveToTheTrashIsReportedUntilAcknowledged)
{
    write(QStringLiteral("a.md"), "a");
    auto& view = openWindow();
    viewModel->openFolder(QUrl::fromLocalFile(project), true);
    // Deleting a file that does not exist fails, and the sidebar then holds an alert describing
    // the failure.
    viewModel->deleteFile(FileDocumentModel::fromURL(QUrl::fromLocalFile(path(QStringLiteral("gone.md")))));
    QMessageBox* alert = view.sidebar()->deleteAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Unable to Delete"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("The file no longer exists on disk."));
    // Clicking the alert's first button acknowledges it, which clears deleteError in the view
    // model.
    alert->buttons().front()->click();
    EXPECT_FALSE(viewModel->deleteError());
}

TEST_F(ContentViewTest, OneOpenShortcutAnExplicitSettingsShortcutAndTheBoardSheet)
{
    int settings = 0;
    WindowServices services;
    services.showSettings = [&] { ++settings; };
    auto& view = openWindow(std::move(services));
    // Counts every key sequence bound by any action or QShortcut in the window: Ctrl+O and Ctrl+,
    // must appear, and no sequence may be bound twice, which Qt would treat as ambiguous and fire
    // neither.
    std::map<QString, int> bindings;
    for (const QAction* action : view.findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts())
            ++bindings[key.toString()];
    for (const QShortcut* shortcut : view.findChildren<QShortcut*>())
        ++bindings[shortcut->key().toString()];
    EXPECT_EQ(bindings[QStringLiteral("Ctrl+O")], 1);
    EXPECT_EQ(bindings[QStringLiteral("Ctrl+,")], 1);
    for (const auto& [key, count] : bindings)
        EXPECT_EQ(count, 1) << key.toStdString();

    // Setting showsFeedback opens the board sheet with a 720 by 640 minimum size; rejecting it
    // clears the flag through the event loop, hence the wait.
    view.setShowsFeedback(true);
    ASSERT_TRUE(view.feedbackSheet());
    EXPECT_EQ(view.feedbackSheet()->minimumSize(), QSize(720, 640));
    view.feedbackSheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return !view.showsFeedback(); }));
}

TEST_F(ContentViewTest, TheTerminalButtonIsTheFirstTabStopAndCtrlWClosesTheSheetThenTheWindow)
{
    auto& view = openWindow();
    view.activateWindow();
    // Key clicks reach focused widgets only once the window is active, so the test waits for that
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QWidget* button = view.findChild<QToolBar*>()->widgetForAction(view.terminalToggle());
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    // Space presses the focused toggle button, hiding the terminal just as toggleTerminal does.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_FALSE(viewModel->showsTerminal());
    // Tab from the toggle lands on the sidebar's open-project button and Shift+Backtab comes back,
    // fixing the order of the first two stops.
    QTest::keyClick(button, Qt::Key_Tab);
    EXPECT_TRUE(view.sidebar()->openProjectButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(button->hasFocus());

    view.setShowsFeedback(true);
    QDialog* sheet = view.feedbackSheet();
    ASSERT_TRUE(sheet);
    sheet->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }));
    // Ctrl+W while the sheet is active closes only the sheet; the window stays visible.
    QTest::keyClick(sheet, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !view.showsFeedback(); }));
    EXPECT_TRUE(view.isVisible());

    view.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &view; }));
    EXPECT_EQ(view.closeWindowAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    // With the window active again, the same keys trigger closeWindowAction and hide the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(ContentViewTest, AStoredSplitThatIsNoFractionFallsBackToAnEvenSplit)
{
    // A stored fraction of 7.5 lies outside 0..1, so the split ignores it, starts even, and writes
    // 0.5 back over it.
    platform::UserDefaults::standard()->setNumber(QStringLiteral("quillora.settings.detailSplitFraction"), 7.5);
    auto& view = openWindow();
    QCoreApplication::processEvents();
    PersistentHSplitView* split = view.detail()->split();
    ASSERT_GT(split->usableWidth(), 600);
    // The first pane's share of the usable width is checked rather than raw pixels, so the test
    // holds at any width above 600.
    EXPECT_NEAR(split->sizes().value(0) / split->usableWidth(), 0.5, 0.01);
    EXPECT_EQ(platform::UserDefaults::standard()->number(QStringLiteral("quillora.settings.detailSplitFraction")), 0.5);
}

} // namespace
