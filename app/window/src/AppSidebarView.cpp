/*
 * The sidebar of the window: a header with the folder's name and an Open Project button, the file
 * tree, a security-scope error line and the feedback button. It mirrors the view model:
 * refreshTree hands the tree its nodes, the missing selected file, the scan error and whether the
 * project folder is missing. Selection follows both ways, each side passing on only an identifier
 * that differs from the other's, so neither echoes the change back. The Open Project button turns
 * icon-only when the measured width falls under compactWidth, and tint re-colours the error line
 * and icon on a palette change.
 */
#include "window/AppSidebarView.h"

#include "core/AppViewModel.h"
#include "window/FeedbackButtonView.h"
#include "window/FileTreeView.h"
#include "window/FocusRing.h"
#include "window/SymbolIcons.h"
#include "window/ViewParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillora {

AppSidebarView::AppSidebarView(AppViewModel& viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_title(plainLabel())
    , m_openProject(new QToolButton)
    , m_scopeError(plainLabel())
    , m_tree(new FileTreeView(viewModel.expansionStore()))
    , m_feedback(new FeedbackButtonView)
{
    setMinimumWidth(minWidth);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    // The title may shrink to 20 pixels, so a long folder name does not hold the sidebar wide.
    m_title->setMinimumWidth(20);
    m_openProject->setText(QStringLiteral("Open Project"));
    m_openProject->setToolTip(QStringLiteral("Open Project"));
    m_openProject->setAutoRaise(true);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 6, 6);
    // Stretch 1 gives the title all spare room and keeps the button at the right.
    header->addWidget(m_title, 1);
    header->addWidget(m_openProject);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_tree, 1);
    // Below the tree: coming and going, it takes room from the tree's foot and moves no row.
    m_scopeError->setWordWrap(true);
    m_scopeError->setContentsMargins(10, 6, 10, 0);
    layout->addWidget(m_scopeError);
    layout->addSpacing(6);
    layout->addWidget(m_feedback, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    FocusRing::attach(m_openProject);
    FocusRing::attach(m_feedback, 8);

    connect(m_feedback, &FeedbackButtonView::clicked, this, &AppSidebarView::feedbackRequested);
    // The button and the tree's own request open the same directory picker.
    connect(m_openProject, &QToolButton::clicked, &viewModel, &AppViewModel::presentDirectoryPicker);
    connect(m_tree, &FileTreeView::openProjectRequested, &viewModel, &AppViewModel::presentDirectoryPicker);
    connect(m_tree, &FileTreeView::deleteRequested, &viewModel, &AppViewModel::deleteFile);
    // Passed on only when it differs, so the view model's selectedFileChanged does not bounce back
    // here.
    connect(m_tree, &FileTreeView::selectedNodeIDChanged, this, [this](const std::optional<QString>& identifier) {
        if (identifier != m_viewModel.selectedNodeID())
            m_viewModel.selectNode(identifier);
    });
    // Each of these changes hands the tree its whole content again.
    connect(&viewModel, &AppViewModel::fileTreeNodesChanged, this, &AppSidebarView::refreshTree);
    connect(&viewModel, &AppViewModel::missingSelectedFileChanged, this, &AppSidebarView::refreshTree);
    connect(&viewModel, &AppViewModel::scanErrorChanged, this, &AppSidebarView::refreshTree);
    connect(&viewModel, &AppViewModel::projectFolderMissingChanged, this, &AppSidebarView::refreshTree);
    connect(&viewModel, &AppViewModel::selectedFileChanged, this, &AppSidebarView::followViewModelSelection);
    connect(&viewModel, &AppViewModel::selectedDirectoryURLChanged, this, &AppSidebarView::followViewModelSelection);
    connect(&viewModel, &AppViewModel::selectedFolderURLChanged, this, &AppSidebarView::refreshTitle);
    connect(&viewModel, &AppViewModel::deleteErrorChanged, this, &AppSidebarView::showDeleteError);
    connect(&viewModel, &AppViewModel::securityScopeErrorMessageChanged, this, &AppSidebarView::refreshScopeError);
    refreshTitle();
    refreshScopeError();
    refreshTree();
    // After refreshTree, so the tree already holds the nodes when it is told which one is
    // selected.
    m_tree->setSelectedNodeID(viewModel.selectedNodeID());
    tint();
}

QWidget* AppSidebarView::keyboardTarget() const
{
    // The keyboard goes to the tree's inner view, not its wrapper.
    return m_tree->treeView();
}

QString AppSidebarView::title() const
{
    return m_title->text();
}

void AppSidebarView::refreshTree()
{
    m_tree->setContent(m_viewModel.fileTreeNodes(), m_viewModel.missingSelectedFile(), m_viewModel.scanError(),
                       m_viewModel.projectFolderMissing());
}

void AppSidebarView::refreshTitle()
{
    // With no folder open the title invites opening one.
    m_title->setText(m_viewModel.selectedFolderName().value_or(QStringLiteral("Open Project")));
}

void AppSidebarView::refreshScopeError()
{
    const auto message = m_viewModel.securityScopeErrorMessage();
    // Emptied as well as hidden, so no old message stays behind.
    m_scopeError->setText(message.value_or(QString()));
    m_scopeError->setVisible(message.has_value());
}

void AppSidebarView::followViewModelSelection()
{
    const auto identifier = m_viewModel.selectedNodeID();
    if (identifier != m_tree->selectedNodeID())
        m_tree->setSelectedNodeID(identifier);
}

void AppSidebarView::showDeleteError()
{
    const auto& error = m_viewModel.deleteError();
    // A cleared error, as after clearDeleteError, has nothing to show.
    if (!error)
        return;
    // One alert at a time: an older one still open is closed first.
    if (m_deleteAlert)
        m_deleteAlert->close();
    QMessageBox* alert = makePlainAlert(this, QStringLiteral("Unable to Delete"), error->errorDescription());
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // However it is dismissed, the error is acknowledged.
    connect(alert, &QMessageBox::finished, &m_viewModel, &AppViewModel::clearDeleteError);
    m_deleteAlert = alert;
    alert->open();
}

void AppSidebarView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible()) // a width measured before the sidebar is on screen means nothing
        m_sidebarWidth = width();
    updateButtonForm();
}

void AppSidebarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Here the width is always taken, since the sidebar is now on screen.
    m_sidebarWidth = width();
    updateButtonForm();
}

void AppSidebarView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void AppSidebarView::tint()
{
    updateButtonForm();
    QPalette error = m_scopeError->palette();
    // The error line takes the system red of the sidebar's palette.
    error.setColor(QPalette::WindowText, WindowColors::systemRed(palette()));
    m_scopeError->setPalette(error);
}

void AppSidebarView::updateButtonForm()
{
    // Compact only with a measured width: at 0, before any is known, the button keeps its text.
    const bool compact = m_sidebarWidth > 0 && m_sidebarWidth < compactWidth;
    m_openProject->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    // The icon is redrawn in the button-text colour so it follows a palette change.
    m_openProject->setIcon(symbolIcon(QStringLiteral("folder"), palette().color(QPalette::ButtonText)));
}

} // namespace quillora
