/*
 * The main window: a toolbar with the terminal toggle, a horizontal splitter of sidebar and detail
 * column, the File and View menus, a drop overlay and, on request, a feedback sheet. It makes the
 * window's chat model from the pane factories and keeps its working directory equal to the
 * selected folder. The pane keys move the keyboard through sidebar, viewer area, terminal and chat
 * in that order, skipping panes where nothing can take it. A dropped local file or folder hands
 * its first URL to the view model, and an accepted close stores the window's frame in the settings
 * store.
 */
#include "window/ContentView.h"

#include "core/AppViewModel.h"
#include "window/AppDetailView.h"
#include "window/AppSidebarView.h"
#include "window/DetailViews.h"
#include "window/FileTreeView.h"
#include "window/FileViewerView.h"
#include "window/FocusRing.h"
#include "window/SymbolIcons.h"
#include "window/ViewParts.h"

#include <platform/FileKind.h>
#include <platform/FilePath.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillora {
namespace {

bool takesKeyboard(const QWidget* widget)
{
    // Tab focus must be fully set in the policy, so click-only widgets do not count.
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// Where the keyboard goes in a pane: the widget the pane names, else the first widget of the
// pane that Tab would stop at; none when nothing in it can take the keyboard.
QWidget* focusTargetIn(QWidget* pane)
{
    if (!pane || !pane->isVisible() || !pane->isEnabled())
        return nullptr;
    // A pane that names its target is asked first, following that target's focus proxies to their
    // end.
    if (const auto* named = dynamic_cast<const KeyboardPane*>(pane)) {
        QWidget* target = keyboardEnd(named->keyboardTarget());
        if (target && takesKeyboard(target))
            return target;
    }
    if (!pane->focusProxy() && takesKeyboard(pane))
        return pane;
    // Walks the focus chain from the pane until it wraps round, taking only the pane's own
    // descendants.
    for (QWidget* widget = pane->nextInFocusChain(); widget && widget != pane; widget = widget->nextInFocusChain()) {
        if (pane->isAncestorOf(widget) && !widget->focusProxy() && takesKeyboard(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

ContentView::ContentView(AppViewModel& viewModel, WindowServices services, QWidget* parent)
    : QMainWindow(parent)
    , m_viewModel(viewModel)
    , m_services(std::move(services))
    , m_chatViewModel(m_services.panes.makeChatViewModel())
    , m_sidebar(new AppSidebarView(viewModel))
    , m_detail(new AppDetailView(viewModel, *m_chatViewModel, m_services.panes, m_services.fileViewer))
    , m_terminalToggle(new QAction(this))
    , m_dropOverlay(nullptr)
{
    setAcceptDrops(true);
    resize(1200, 760);

    // The toolbar comes first, so that its button is first among the window's Tab stops.
    m_terminalToggle->setText(QStringLiteral("Toggle Terminal"));
    connect(m_terminalToggle, &QAction::triggered, this, &ContentView::toggleTerminal);
    auto* toolbar = addToolBar(QStringLiteral("Window"));
    toolbar->setObjectName(QStringLiteral("windowToolbar"));
    toolbar->setMovable(false);
    toolbar->addAction(m_terminalToggle);
    QWidget* toggleButton = toolbar->widgetForAction(m_terminalToggle);
    toggleButton->setAccessibleName(QStringLiteral("Toggle Terminal"));
    // The keyboard reaches it with Tab; it has no key of its own.
    toggleButton->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(toggleButton);

    auto* columns = new QSplitter(Qt::Horizontal);
    columns->setChildrenCollapsible(false);
    columns->addWidget(m_sidebar);
    columns->addWidget(m_detail);
    columns->setStretchFactor(0, 0);
    columns->setStretchFactor(1, 1);
    // The sidebar starts at its ideal width and the detail column gets the rest of the initial
    // 1200.
    columns->setSizes({AppSidebarView::idealWidth, width() - AppSidebarView::idealWidth});
    setCentralWidget(columns);
    // Child of the window, it stays hidden until a drag brings it up.
    m_dropOverlay = new DropOverlayView(this);

    buildMenus();

    connect(&viewModel, &AppViewModel::showsTerminalChanged, this, &ContentView::refreshTerminalToggle);
    connect(&viewModel, &AppViewModel::selectedFolderURLChanged, this, [this] {
        const QUrl folder = m_viewModel.selectedFolderURL();
        // An empty folder URL means none, so the chat gets no working directory.
        m_chatViewModel->setWorkingDirectoryURL(folder.isEmpty() ? std::nullopt : std::optional(folder));
        refreshTitle();
    });
    connect(&viewModel, &AppViewModel::selectedFileChanged, this, &ContentView::refreshTitle);
    connect(m_detail, &AppDetailView::contentPainted, this, &ContentView::contentPainted);
    connect(m_sidebar, &AppSidebarView::feedbackRequested, this, [this] { setShowsFeedback(true); });
    const QUrl folder = viewModel.selectedFolderURL();
    m_chatViewModel->setWorkingDirectoryURL(folder.isEmpty() ? std::nullopt : std::optional(folder));
    refreshTerminalToggle();
    refreshTitle();
    // The keyboard starts in the file tree, where the arrow keys pick a file.
    m_sidebar->fileTree()->setFocus(Qt::OtherFocusReason);
}

ContentView::~ContentView()
{
    delete m_feedbackSheet.data();
}

void ContentView::buildMenus()
{
    auto* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    // The one Ctrl+O of the window: the empty state's button does the same.
    fileMenu->addAction(QStringLiteral("Open Project…"), QKeySequence(Qt::CTRL | Qt::Key_O), &m_viewModel,
                        &AppViewModel::presentDirectoryPicker);
    if (m_services.newWindow)
        fileMenu->addAction(QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::Key_N), this, m_services.newWindow);
    if (m_services.showSettings) {
        // Bound explicitly: the platform's preferences key is empty on some desktops.
        fileMenu->addAction(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                            m_services.showSettings);
    }
    fileMenu->addSeparator();
    // As the window's close button does. The terminal keeps Ctrl+W for its shell.
    m_closeWindow = fileMenu->addAction(QStringLiteral("Close Window"), QKeySequence(Qt::CTRL | Qt::Key_W), this, &QWidget::close);
    fileMenu->addAction(QStringLiteral("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), qApp, &QApplication::closeAllWindows);

    auto* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->addAction(m_terminalToggle);
    viewMenu->addSeparator();
    // The same action serves both pane keys; Ctrl+Tab and F6 go forward, with Shift backward.
    viewMenu->addAction(QStringLiteral("Next Pane"), this, [this] { focusNextPane(true); })->setShortcuts(nextPaneKeys());
    viewMenu->addAction(QStringLiteral("Previous Pane"), this, [this] { focusNextPane(false); })
        ->setShortcuts(previousPaneKeys());
}

QList<QKeySequence> ContentView::nextPaneKeys()
{
    return {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::Key_F6)};
}

QList<QKeySequence> ContentView::previousPaneKeys()
{
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::SHIFT | Qt::Key_F6)};
}

QList<QKeySequence> ContentView::terminalPaneKeys()
{
    // The Ctrl variants of the pane keys alone, without F6.
    return {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)};
}

std::vector<QWidget*> ContentView::panes() const
{
    // Fixed order of the pane keys; viewerArea is whichever page the stack currently shows.
    return {m_sidebar, m_detail->viewerArea(), m_detail->terminalContainer(), m_detail->chatPane()};
}

void ContentView::focusNextPane(bool forward)
{
    const std::vector<QWidget*> panes = this->panes();
    const std::ptrdiff_t count = std::ssize(panes);
    const QWidget* focus = QApplication::focusWidget();
    // The first pane that is, or contains, the focused widget.
    const auto holder = std::ranges::find_if(panes, [focus](const QWidget* pane) {
        return focus && pane && (pane == focus || pane->isAncestorOf(focus));
    });
    // From outside every pane, the first step lands on the first (or the last) pane.
    const std::ptrdiff_t current = holder != panes.end() ? holder - panes.begin() : forward ? -1 : count;
    for (std::ptrdiff_t step = 1; step <= count; ++step) {
        // Kept non-negative: from pane 0 backward, (−1 % 4 + 4) % 4 = 3, the chat pane.
        const std::ptrdiff_t index = ((current + (forward ? step : -step)) % count + count) % count;
        // A pane with nothing to take the keyboard is skipped; after count steps the start pane
        // itself is tried, and if none qualifies focus stays put.
        if (QWidget* target = focusTargetIn(panes[std::size_t(index)])) {
            target->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

void ContentView::toggleTerminal()
{
    const bool shows = !m_viewModel.showsTerminal();
    m_viewModel.setShowsTerminal(shows);
    // Stored as the setting too, so the choice outlasts the window.
    m_viewModel.settingsStore().setShowTerminal(shows);
}

WindowFrame ContentView::frame() const
{
    // Maximized or full screen, the normal geometry is saved so a restore gets its old size back.
    const bool enlarged = isMaximized() || isFullScreen();
    return {enlarged ? normalGeometry() : geometry(), isMaximized()};
}

void ContentView::refreshTerminalToggle()
{
    m_terminalToggle->setToolTip(m_viewModel.showsTerminal() ? QStringLiteral("Hide Terminal")
                                                             : QStringLiteral("Show Terminal"));
    m_terminalToggle->setIcon(symbolIcon(QStringLiteral("terminal"), palette().color(QPalette::ButtonText)));
}

void ContentView::refreshTitle()
{
    // A selected file names the window; else the folder, else the application.
    if (const auto& file = m_viewModel.selectedFile())
        setWindowTitle(file->name);
    else
        setWindowTitle(m_viewModel.selectedFolderName().value_or(QStringLiteral("Quillora")));
}

void ContentView::setShowsFeedback(bool shows)
{
    if (shows == showsFeedback())
        return;
    if (!shows) {
        // Closing deletes the sheet, since it is made with WA_DeleteOnClose.
        m_feedbackSheet->close();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(720, 640);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // A new feedback board each time the sheet opens.
    layout->addWidget(m_services.panes.makeFeedbackBoard());
    closeWithKeyboard(sheet);
    m_feedbackSheet = sheet;
    sheet->open();
}

bool ContentView::acceptsDrop(const QList<QUrl>& urls)
{
    // Only the first URL is judged, and it must be a local file.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    const auto kind = platform::fileKind(platform::localPath(urls.first()));
    // Only regular files and directories are accepted; anything else is refused.
    return kind == platform::FileKind::RegularFile || kind == platform::FileKind::Directory;
}

bool ContentView::handleDrop(const QList<QUrl>& urls)
{
    if (!acceptsDrop(urls))
        return false;
    m_viewModel.handleDroppedURL(urls.first()); // only the first item is opened
    return true;
}

void ContentView::setDropTarget(bool targeted)
{
    // The overlay covers the whole window whenever it is shown or hidden.
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->setVisible(targeted);
    if (targeted)
        m_dropOverlay->raise();
}

void ContentView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasUrls() || !acceptsDrop(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTarget(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent* event)
{
    // dragEnterEvent has already refused what cannot be dropped.
    event->acceptProposedAction();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QMainWindow::dragLeaveEvent(event);
    setDropTarget(false);
}

void ContentView::dropEvent(QDropEvent* event)
{
    // The overlay goes first, whether or not the drop is taken.
    setDropTarget(false);
    if (handleDrop(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Follows the window's size only while shown; setDropTarget sizes it when it appears.
    if (m_dropOverlay->isVisible())
        m_dropOverlay->setGeometry(rect());
}

void ContentView::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Saved only when the close went through, not when something refused it.
    if (event->isAccepted())
        m_viewModel.settingsStore().setMainWindowFrame(frame());
}

void ContentView::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The toggle's icon follows the new button-text colour.
    if (event->type() == QEvent::PaletteChange)
        refreshTerminalToggle();
}

} // namespace quillora
