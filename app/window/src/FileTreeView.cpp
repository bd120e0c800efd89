/*
 * The project's file tree, or in its place one of three pages (folder missing, access denied, no
 * files), chosen each time setContent is called. Which folders are open is kept in a
 * FileTreeExpansionStore that can also change from outside this view. Expanding or collapsing a
 * row saves the set of paths, and a change in the store reopens folders here. m_restoring is set
 * around every change the view makes itself, so that change is neither saved back to the store nor
 * reported as the user's selection. A selection goes out through selectedNodeIDChanged and comes
 * in through setSelectedNodeID. The Delete key, the menu keys and right clicks lead to a row menu
 * and then a confirmation alert that emits deleteRequested.
 */
#include "window/FileTreeView.h"

#include "core/FileTreeExpansionStore.h"
#include "window/FileTreeModel.h"
#include "window/FocusRing.h"
#include "window/SymbolIcons.h"
#include "window/ViewParts.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillora {
namespace {

// A bold 11-pixel label with margins, used as the title of a section.
QLabel* sectionHeader(const QString& text)
{
    auto* header = plainLabel(text);
    QFont font = header->font();
    font.setBold(true);
    font.setPixelSize(11);
    header->setFont(font);
    header->setContentsMargins(8, 6, 8, 2);
    return header;
}

// A section beside the tree: its header over one row of an icon and a text.
QWidget* section(const QString& header, QLabel* icon, QWidget* text)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sectionHeader(header));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 2, 8, 4);
    row->setSpacing(6); // a nested layout takes its parent's spacing, which is none
    row->addWidget(icon);
    row->addWidget(text, 1);
    layout->addLayout(row);
    return box;
}

// Draws rows as the style does, their names cut in the middle when they are too long for the row;
// a row whose name is cut shows the whole name as its tooltip, as plain text.
class FileTreeRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only tooltip events are handled here. The row's style option is filled from the index so
    // that isCut measures the same text, font and direction that the style draws.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem row = option;
        if (index.isValid())
            initStyleOption(&row, index);
        const QString name = index.isValid() && isCut(row, view) ? index.data(Qt::DisplayRole).toString() : QString();
        // On one line, as it is written (a tooltip would take markup in it for its own and break it
        // into a block). Empty text hides a tooltip still shown for another row.
        QToolTip::showText(event->globalPos(),
                           name.isEmpty() ? QString() : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(name.toHtmlEscaped()),
                           view->viewport(), option.rect);
        // Accepted only when a name was shown, and the return value matches, so a row whose name
        // fits reports the tooltip as not handled.
        event->setAccepted(!name.isEmpty());
        return event->isAccepted();
    }

private:
    // Whether the style draws the row's text cut: a line of it wider than the room for the text,
    // measured as the style lays it out.
    static bool isCut(const QStyleOptionViewItem& row, const QWidget* view)
    {
        const QStyle* style = view->style();
        // This margin is taken off both sides of the text rectangle, so room is the width left for
        // the text itself. For example, a 200-pixel text rectangle with a margin of 3 leaves 194.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        const double room = style->subElementRect(QStyle::SE_ItemViewItemText, &row, view).width() - 2 * margin;
        QTextLayout layout(row.text, row.font);
        QTextOption textOption;
        // With ManualWrap a line breaks only where the text itself has a line separator, so each
        // laid-out line is one written line, and any line wider than room means the text is cut.
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(row.direction);
        layout.setTextOption(textOption);
        bool cut = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room);
            // Once cut is true it stays true, but the loop goes on so that every line is laid out
            // before endLayout.
            cut = cut || line.naturalTextWidth() > room;
        }
        layout.endLayout();
        return cut;
    }
};

} // namespace

// All four pages go into one stacked layout. The tree page holds the tree with the warning and
// missing-file sections below it, and both sections stay hidden until setContent shows them.
FileTreeView::FileTreeView(FileTreeExpansionStore& expansionStore, QWidget* parent)
    : QWidget(parent)
    , m_store(expansionStore)
    , m_model(new FileTreeModel(this))
    , m_pages(new QStackedLayout)
    , m_folderMissing(new ContentUnavailableView(
          QStringLiteral("exclamationmark.triangle"), QStringLiteral("Project folder not found"),
          QStringLiteral("It was deleted or moved away. The tree comes back as soon as a folder is at its path again.")))
    , m_accessDenied(new ContentUnavailableView(QStringLiteral("folder.badge.minus"), QStringLiteral("Project access denied")))
    , m_empty(new ContentUnavailableView(QStringLiteral("folder"), QStringLiteral("No project files found")))
    , m_treePage(new QWidget)
    , m_missingName(new ElidedLabel)
    , m_missingIcon(new QLabel)
    , m_warningIcon(new QLabel)
    , m_tree(new QTreeView)
{
    m_openProject = new QPushButton(QStringLiteral("Open Project"));
    connect(m_openProject, &QPushButton::clicked, this, &FileTreeView::openProjectRequested);
    m_accessDenied->addWidget(m_openProject);

    auto* warningText = plainLabel(QStringLiteral("Some folders could not be scanned due to permissions."));
    warningText->setWordWrap(true);
    m_warning = section(QStringLiteral("Warning"), m_warningIcon, warningText);
    m_missing = section(QStringLiteral("Missing File"), m_missingIcon, m_missingName);

    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    // The delegate is parented to the tree and is destroyed with it.
    m_tree->setItemDelegate(new FileTreeRowDelegate(m_tree));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->setFrameShape(QFrame::NoFrame);
    // Right clicks arrive through customContextMenuRequested (connected below), not through the
    // tree's own menu handling.
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setAnimated(false);
    // A right click asks for a row's menu; it does not select (and so open) the row.
    m_tree->viewport()->installEventFilter(this);
    // The keys of the current row: Delete, and the menu keys.
    m_tree->installEventFilter(this);
    FocusRing::attach(m_tree, 0);
    FocusRing::attach(this, 0); // holding the keyboard while no tree is shown

    auto* treeLayout = new QVBoxLayout(m_treePage);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    // The sections come and go below the rows, so that no row moves under the pointer.
    treeLayout->addWidget(m_tree, 1);
    treeLayout->addWidget(m_warning);
    treeLayout->addWidget(m_missing);

    m_pages->addWidget(m_folderMissing);
    m_pages->addWidget(m_accessDenied);
    m_pages->addWidget(m_empty);
    m_pages->addWidget(m_treePage);
    setLayout(m_pages);
    // The empty page shows until the first setContent.
    m_pages->setCurrentWidget(m_empty);
    m_warning->hide();
    m_missing->hide();

    // Called by the model for each row icon. It reads palette() at call time, so after a palette
    // change a repaint is enough to recolour the icons. Missing entries are drawn red, others in
    // the accent colour, and selected rows in the highlighted-text colour.
    m_model->setIconProvider([this](const QString& symbol, bool missing) {
        return symbolIcon(symbol, missing ? WindowColors::systemRed(palette()) : WindowColors::accent(palette()),
                          palette().color(QPalette::HighlightedText));
    });

    // m_restoring is set before the store is written, so a store change signal and the expansions
    // made by restoreExpansion do not re-enter these handlers.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (m_restoring)
            return;
        m_restoring = true;
        m_store.setExpandedPaths(m_store.expandedPaths() + QSet<QString>{m_model->path(index)});
        m_store.save();
        restoreExpansion(index); // folders below that were open before come back open
        m_restoring = false;
    });
    // Only the folder's own path is removed. Paths of folders below it stay in the store, so
    // expanding the folder again reopens them through restoreExpansion.
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (m_restoring)
            return;
        m_restoring = true;
        QSet<QString> paths = m_store.expandedPaths();
        paths.remove(m_model->path(index));
        m_store.setExpandedPaths(paths);
        m_store.save();
        m_restoring = false;
    });
    // Folders opened elsewhere (the project folder, opened by the workspace) open here too.
    connect(&m_store, &FileTreeExpansionStore::expandedPathsChanged, this, [this] {
        if (m_restoring)
            return;
        m_restoring = true;
        restoreExpansion({});
        m_restoring = false;
    });
    // Selections made by code run with m_restoring set, so only the user's selections reach
    // userSelected.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_restoring)
            userSelected();
    });
    // A point below the last row gives an invalid index, for which fileAt gives nothing and no
    // menu opens.
    connect(m_tree, &QTreeView::customContextMenuRequested, this, [this](const QPoint& position) {
        showContextMenu(m_tree->indexAt(position), m_tree->viewport()->mapToGlobal(position), false);
    });
    tint();
}

FileTreeView::~FileTreeView() = default;

// Names the page currently shown, judged by the stacked layout's current widget.
QString FileTreeView::state() const
{
    if (m_pages->currentWidget() == m_folderMissing)
        return QStringLiteral("folder missing");
    if (m_pages->currentWidget() == m_accessDenied)
        return QStringLiteral("access denied");
    if (m_pages->currentWidget() == m_empty)
        return QStringLiteral("empty");
    return QStringLiteral("tree");
}

bool FileTreeView::showsWarning() const
{
    return !m_warning->isHidden();
}

// The name shown in the Missing File section, or nothing while that section is hidden.
std::optional<QString> FileTreeView::missingFileRow() const
{
    if (m_missing->isHidden())
        return std::nullopt;
    return m_missingName->text();
}

// The widget that should hold the keyboard on the current page. It is null for the folder-missing
// and empty pages, where the view keeps the keyboard itself.
QWidget* FileTreeView::pageKeyboardTarget() const
{
    if (m_pages->currentWidget() == m_treePage)
        return m_tree;
    if (m_pages->currentWidget() == m_accessDenied)
        return m_openProject;
    return nullptr;
}

// Focus given to the view passes on to the page's target with the same reason, so Tab order and
// focus rings behave as if the target were focused directly.
void FileTreeView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (QWidget* target = pageKeyboardTarget())
        target->setFocus(event->reason());
}

// A missing project folder wins over everything else. A scan error with no rows and no missing
// selected file shows access denied. No rows and no missing file shows the empty page. Anything
// else shows the tree, even with no rows when a missing selected file must be listed.
void FileTreeView::setContent(const FileTreeNodeList& rootNodes,
                              const std::optional<FileDocumentModel>& missingSelectedFile,
                              std::optional<ScanError> scanError, bool projectFolderMissing)
{
    // The window's keyboard, whether the window is active or not.
    const auto holdsKeyboard = [this] {
        // The window's focus widget is kept even while the window is inactive, so this check works
        // in the background too.
        const QWidget* focus = window()->focusWidget();
        return focus && (focus == this || isAncestorOf(focus));
    };
    const bool heldKeyboard = holdsKeyboard();
    if (projectFolderMissing)
        m_pages->setCurrentWidget(m_folderMissing);
    else if (scanError && rootNodes.isEmpty() && !missingSelectedFile)
        m_pages->setCurrentWidget(m_accessDenied);
    else if (rootNodes.isEmpty() && !missingSelectedFile)
        m_pages->setCurrentWidget(m_empty);
    else
        m_pages->setCurrentWidget(m_treePage);
    // A page that goes takes the keyboard with it to the next Tab stop, out of the view; the
    // view takes it back, and hands it on to the page shown.
    if (heldKeyboard) {
        const QWidget* focus = window()->focusWidget();
        QWidget* target = pageKeyboardTarget();
        // Focus is moved in three cases: it has left the view; it is still inside but on a widget
        // the page switch hid; or the view itself holds it while the new page has a target to hand
        // it to.
        if (!holdsKeyboard() || !focus->isVisibleTo(this) || (focus == this && target))
            (target ? target : this)->setFocus(Qt::OtherFocusReason);
    }
    // The warning appears only beside rows. With no rows, the access-denied page stands for the
    // scan error instead.
    m_warning->setVisible(scanError && !rootNodes.isEmpty());
    m_missing->setVisible(missingSelectedFile.has_value());
    m_missingName->setText(missingSelectedFile ? missingSelectedFile->name : QString());

    // The first row in sight and how far it is scrolled under the top edge.
    const QModelIndex top = m_tree->indexAt(QPoint(1, 1));
    const QString topPath = m_model->path(top);
    const int topOffset = top.isValid() ? m_tree->visualRect(top).top() : 0;

    // Covers the snapshot swap, the expansion restore and the reselection, so the tree's signals
    // during them neither save to the store nor report a selection.
    m_restoring = true;
    m_model->setSnapshot(rootNodes, missingSelectedFile);
    restoreExpansion({});
    // The selection is found again by path because the new snapshot has new indexes. A path no
    // longer in the tree selects nothing here, but m_selectedNodeID is kept for later snapshots.
    if (m_selectedNodeID) {
        const QModelIndex selected = m_model->indexForPath(*m_selectedNodeID);
        if (selected.isValid())
            m_tree->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
    }
    // scrollTo puts the same row at the top, then subtracting the old offset shifts it back. With
    // an offset of -7, the scroll bar moves 7 pixels further down, so the same part of the row
    // stays under the top edge.
    if (const QModelIndex again = topPath.isEmpty() ? QModelIndex() : m_model->indexForPath(topPath); again.isValid()) {
        m_tree->scrollTo(again, QAbstractItemView::PositionAtTop);
        m_tree->verticalScrollBar()->setValue(m_tree->verticalScrollBar()->value() - topOffset);
    }
    m_restoring = false;
}

// A stack walks the folders depth first. A folder is opened only when its path is in the store,
// and only the children of opened folders are visited. For example, with A, A's child B, and D (a
// child of C) saved, A and B open, C stays closed and D is never reached.
void FileTreeView::restoreExpansion(const QModelIndex& parent)
{
    const QSet<QString> expanded = m_store.expandedPaths();
    std::vector<QModelIndex> folders = m_model->childFolders(parent);
    while (!folders.empty()) {
        const QModelIndex folder = folders.back();
        folders.pop_back();
        if (!expanded.contains(m_model->path(folder)))
            continue;
        if (!m_tree->isExpanded(folder))
            m_tree->expand(folder);
        for (const QModelIndex& child : m_model->childFolders(folder))
            folders.push_back(child);
    }
}

// Runs under m_restoring, so the selection set here does not come back out as
// selectedNodeIDChanged. The identifier is kept even when its row is absent, and setContent
// selects it once it appears.
void FileTreeView::setSelectedNodeID(const std::optional<QString>& identifier)
{
    m_selectedNodeID = identifier;
    const QModelIndex index = identifier ? m_model->indexForPath(*identifier) : QModelIndex();
    m_restoring = true;
    if (index.isValid()) {
        m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        m_tree->scrollTo(index);
    } else {
        m_tree->selectionModel()->clearSelection();
    }
    m_restoring = false;
}

// The tree allows a single selection, so the first selected row is the only one. A cleared
// selection gives nullopt, and nothing is emitted when the value did not change.
void FileTreeView::userSelected()
{
    const QModelIndexList rows = m_tree->selectionModel()->selectedRows();
    const std::optional<QString> identifier = rows.isEmpty() ? std::nullopt : std::optional(m_model->path(rows.first()));
    if (identifier == m_selectedNodeID)
        return;
    m_selectedNodeID = identifier;
    emit selectedNodeIDChanged(identifier);
}

// Only file nodes give a document; folders and invalid indexes give nothing, so they get no menu
// and no deletion.
std::optional<FileDocumentModel> FileTreeView::fileAt(const QModelIndex& index) const
{
    const auto node = m_model->node(index);
    if (!node || node->type != FileTreeNodeType::file)
        return std::nullopt;
    return FileDocumentModel::fromURL(node->url);
}

void FileTreeView::showContextMenu(const QModelIndex& index, const QPoint& globalPosition, bool fromKeyboard)
{
    const auto file = fileAt(index);
    // One menu at a time: the Menu key can come as a key and as a request for a menu both.
    if (!file || (m_rowMenu && m_rowMenu->isVisible()))
        return;
    // The menu deletes itself when it closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The file is captured by value, so the action deletes the row the menu was opened on even if
    // the tree changes while the menu is open.
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [this, file = *file] { requestDeletion(file); });
    if (fromKeyboard)
        menu->setActiveAction(remove); // Return takes it
    m_rowMenu = menu;
    menu->popup(globalPosition);
}

void FileTreeView::showCurrentRowMenu()
{
    const QModelIndex current = m_tree->currentIndex();
    const QRect row = m_tree->visualRect(current);
    // The menu opens at the row's bottom edge, indented by the row height from its left edge. A
    // row with left 20, height 22 and bottom 43 gives the viewport point (42, 43).
    showContextMenu(current, m_tree->viewport()->mapToGlobal(QPoint(row.left() + row.height(), row.bottom())), true);
}

// Only one alert is kept at a time. The earlier alert is closed before the new file is stored, so
// its finished handler, if run on closing, clears the earlier file rather than this one.
void FileTreeView::requestDeletion(const FileDocumentModel& file)
{
    if (m_deletionAlert)
        m_deletionAlert->close();
    m_pendingDeletion = file;
    QMessageBox* alert = makePlainAlert(this, QStringLiteral("Move to Trash?"),
                                        QStringLiteral("This will move \"") + file.name + QStringLiteral("\" to the Trash."));
    QPushButton* cancelButton = alert->addButton(QMessageBox::Cancel);
    QPushButton* deleteButton = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancelButton); // Return does not send a file to the Trash
    connect(alert, &QMessageBox::finished, this, [this, alert, deleteButton] {
        // The pending file is cleared whichever button ended the alert. deleteRequested is emitted
        // only when the Delete button was clicked and a file was still pending.
        const auto pending = std::exchange(m_pendingDeletion, std::nullopt);
        if (alert->clickedButton() == deleteButton && pending)
            emit deleteRequested(*pending);
    });
    m_deletionAlert = alert;
    // open() returns at once; the choice arrives through finished.
    alert->open();
}

bool FileTreeView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is masked out, so the keypad's Delete key counts as Delete.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
            // What the row's "Delete" does.
            if (const auto file = fileAt(m_tree->currentIndex()))
                requestDeletion(*file);
            // Delete is consumed even on a folder or with no current row, so the tree never acts
            // on the key itself.
            return true;
        }
        if ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
            || (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            showCurrentRowMenu();
            return true;
        }
    }
    // A keyboard context-menu event may arrive after the Menu key press. The visible-menu check in
    // showContextMenu keeps this from opening a second menu.
    if (watched == m_tree && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        showCurrentRowMenu();
        return true;
    }
    // Every right-button press, release and double click on the viewport is swallowed, so the
    // tree's selection does not move. The separate context-menu request still arrives.
    if (watched == m_tree->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    return QWidget::eventFilter(watched, event);
}

void FileTreeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

// Pixmaps are drawn at the widget's device pixel ratio so they stay sharp. The model gets the new
// red for missing rows, and the warning text takes the secondary text colour through its own
// palette.
void FileTreeView::tint()
{
    m_warningIcon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), WindowColors::secondaryText(palette()), 16,
                                          devicePixelRatioF()));
    m_missingIcon->setPixmap(
        symbolPixmap(QStringLiteral("exclamationmark.triangle"), WindowColors::systemRed(palette()), 16, devicePixelRatioF()));
    m_missingName->setColor(WindowColors::systemRed(palette()));
    m_model->setMissingColor(WindowColors::systemRed(palette()));
    QPalette secondary = m_warning->palette();
    secondary.setColor(QPalette::WindowText, WindowColors::secondaryText(palette()));
    m_warning->setPalette(secondary);
    m_tree->viewport()->update(); // the rows' icons follow the palette
}

} // namespace quillora
