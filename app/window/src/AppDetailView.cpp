/*
 * The detail column of the window: an upper row that splits the viewer area beside the chat pane,
 * and a lower row holding the terminal pane, the two in a vertical splitter. The viewer area
 * stacks a missing-file notice, an empty state and the file viewer; updateViewerArea picks one
 * from the view model's selection and file availability. updateTerminalPane replaces the terminal
 * when the project folder's identity changes, and updateTerminalVisibility slides its container
 * open or shut through animateTerminal. finishTerminalAnimation must run before a new slide or a
 * pane swap, because it puts the pane back into the container's layout. The event filter sizes the
 * rows once they first have a height and reports the first paint after the shown page changes.
 */
#include "window/AppDetailView.h"

#include "core/AppViewModel.h"
#include "window/DetailViews.h"
#include "window/FocusRing.h"
#include "window/FileViewerView.h"
#include "window/PersistentHSplitView.h"
#include "window/ViewParts.h"

#include <QEasingCurve>
#include <QEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace quillora {

// The chat pane comes from the window's factories, built over the chat model the window passes in.
AppDetailView::AppDetailView(AppViewModel& viewModel, ChatPaneModel& chatViewModel, const WindowFactories& factories,
                             FileViewerServices viewerServices, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_factories(factories)
    , m_rows(new QSplitter(Qt::Vertical))
    , m_viewerArea(new QStackedWidget)
    , m_missing(new ContentUnavailableView(QStringLiteral("exclamationmark.triangle"),
                                           QStringLiteral("File was deleted or moved location")))
    , m_emptyState(new FileViewerEmptyStateView([&viewModel] { viewModel.presentDirectoryPicker(); }))
    , m_viewer(new FileViewerView(std::move(viewerServices)))
    , m_chatPane(factories.makeChatView(chatViewModel))
    , m_terminalContainer(new QWidget)
{
    // Page order in the stack: missing notice, empty state, viewer; updateViewerArea switches by
    // widget, not by index.
    m_viewerArea->addWidget(m_missing);
    m_viewerArea->addWidget(m_emptyState);
    m_viewerArea->addWidget(m_viewer);
    // Only these two pages are filtered for their first paint; the viewer reports its own through
    // contentPainted.
    m_missing->installEventFilter(this);
    m_emptyState->installEventFilter(this);
    connect(m_viewer, &FileViewerView::contentPainted, this, &AppDetailView::contentPainted);

    const SettingsStore& settings = viewModel.settingsStore();
    // The split's fraction is read from and written back to the settings store through these two
    // functions.
    m_split = new PersistentHSplitView({[&settings] { return settings.detailSplitFraction(); },
                                        [&settings](double fraction) { settings.setDetailSplitFraction(fraction); }},
                                       minLeadingWidth, minTrailingWidth, m_viewerArea, m_chatPane);
    m_split->setMinimumHeight(minUpperHeight);

    auto* terminalLayout = new QVBoxLayout(m_terminalContainer);
    terminalLayout->setContentsMargins(0, 0, 0, 0);
    m_terminalContainer->setMinimumHeight(terminalMinHeight);

    // Neither row collapses under the handle, and with these stretch factors the upper row takes
    // any height the column gains or loses.
    m_rows->setChildrenCollapsible(false);
    m_rows->addWidget(m_split);
    m_rows->addWidget(m_terminalContainer);
    m_rows->setStretchFactor(0, 1);
    m_rows->setStretchFactor(1, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rows);
    // Watched for its first resize with a height, when the terminal is first placed.
    m_rows->installEventFilter(this);

    // A change to the watched file makes the view model re-check the selected file; if it is now
    // missing, fileAvailabilityChanged brings the missing page.
    m_viewer->model().setOnWatchedFileChange([this] { m_viewModel.refreshFileAvailability(m_viewModel.selectedFile()); });
    connect(&viewModel, &AppViewModel::selectedFileChanged, this, &AppDetailView::updateViewerArea);
    connect(&viewModel, &AppViewModel::fileAvailabilityChanged, this, &AppDetailView::updateViewerArea);
    connect(&viewModel, &AppViewModel::selectedFolderURLChanged, this, &AppDetailView::updateTerminalPane);
    connect(&viewModel, &AppViewModel::showsTerminalChanged, this, &AppDetailView::updateTerminalVisibility);
    // Run once now so the column matches the view model before any of its signals arrive.
    updateViewerArea();
    updateTerminalPane();
    updateTerminalVisibility();
}

AppDetailView::~AppDetailView() = default;

QWidget* AppDetailView::viewerArea() const
{
    return m_viewerArea->currentWidget();
}

void AppDetailView::updateViewerArea()
{
    QWidget* page = m_viewer;
    const auto& file = m_viewModel.selectedFile();
    // Missing wins over empty: a selected file that is gone shows the notice, not the viewer.
    if (m_viewModel.fileAvailability() == FileAvailability::missing)
        page = m_missing;
    else if (!file)
        page = m_emptyState;
    // The viewer is active and holds a file only while it is the page shown; otherwise it is
    // emptied.
    if (page == m_viewer) {
        m_viewer->setFile(file);
        m_viewer->model().setActive(true);
    } else {
        m_viewer->model().setActive(false);
        m_viewer->setFile(std::nullopt);
    }
    // Set only on a real change of page, so the filter emits contentPainted once per switch.
    if (m_viewerArea->currentWidget() != page)
        m_paintPending = true;
    m_viewerArea->setCurrentWidget(page);
}

void AppDetailView::updateTerminalPane()
{
    const QUrl folder = m_viewModel.selectedFolderURL();
    const std::optional<QUrl> workingDirectory = folder.isEmpty() ? std::nullopt : std::optional(folder);
    const QString identity = quillora::terminalPaneIdentity(workingDirectory);
    // Same identity with a pane already made keeps the running terminal.
    if (m_terminalPane && identity == m_terminalIdentity)
        return;
    // A running slide has taken the pane out of the layout and would put it back when it ends;
    // ending it now keeps it from re-adding a deleted pane.
    finishTerminalAnimation();
    // The old pane goes at once, so that its shell is told to end before the new one starts.
    delete m_terminalPane;
    m_terminalIdentity = identity;
    m_terminalPane = m_factories.makeTerminalPane(workingDirectory);
    m_terminalContainer->layout()->addWidget(m_terminalPane);
    // A program may hide the terminal's caret: the ring still shows where the keyboard is. It
    // lies in a margin the terminal keeps around its cells, never over a character.
    QWidget* terminal = keyboardEnd(m_terminalPane);
    // The same margin on all four sides, as wide as the focus ring reaches.
    terminal->setContentsMargins(QMargins() + FocusRing::reach);
    FocusRing::attach(terminal, 0);
}

void AppDetailView::updateTerminalVisibility()
{
    const bool shows = m_viewModel.showsTerminal();
    // Nothing to do when already in that state with no slide running.
    if (shows == m_terminalShown && !m_terminalAnimation)
        return;
    // A running slide jumps to its end and runs its closing step; if it was already heading to the
    // wanted state, that is all.
    finishTerminalAnimation();
    if (shows == m_terminalShown)
        return;
    m_terminalShown = shows;
    const int total = m_rows->height() - m_rows->handleWidth();
    if (!shows) {
        // The height it had is remembered for reopening, never below the minimum.
        const int height = m_rows->sizes().value(1);
        if (height > 0)
            m_terminalHeight = std::max(terminalMinHeight, height);
        // Off screen or already flat, the container just hides without a slide.
        if (!isVisible() || height <= 0) {
            m_terminalContainer->hide();
            return;
        }
        // Nothing reaches the pane while it slides shut.
        m_terminalContainer->setEnabled(false);
        animateTerminal(height, 0, [this] {
            m_terminalContainer->hide();
            m_terminalContainer->setEnabled(true);
        });
        return;
    }
    m_terminalContainer->show();
    if (!isVisible() || total <= 0) {
        placeTerminal();
        return;
    }
    // E.g. remembered 300, total 500, minUpperHeight 250 (terminalMinHeight at most 250): the
    // upper bound is 500 − 250 = 250, so it opens to 250.
    const int target = std::clamp(m_terminalHeight, terminalMinHeight, std::max(terminalMinHeight, total - minUpperHeight));
    animateTerminal(0, target, [this] { placeTerminal(); });
}

void AppDetailView::animateTerminal(int from, int to, std::function<void()> done)
{
    // The pane leaves the row's layout and keeps its full height; the row clips it.
    const int paneHeight = std::max(from, to);
    if (m_terminalPane) {
        m_terminalContainer->layout()->removeWidget(m_terminalPane);
        m_terminalPane->setGeometry(0, 0, m_terminalContainer->width(), paneHeight);
    }
    // Lets the splitter take the container down to zero during the slide.
    m_terminalContainer->setMinimumHeight(0);
    m_terminalAnimationDone = std::move(done);
    m_terminalAnimation = new QVariantAnimation(this);
    m_terminalAnimation->setDuration(200);
    m_terminalAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    m_terminalAnimation->setStartValue(from);
    m_terminalAnimation->setEndValue(to);
    connect(m_terminalAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Each frame gives the terminal the animated height and the upper row the rest of the
        // column.
        const int total = m_rows->height() - m_rows->handleWidth();
        m_rows->setSizes({total - value.toInt(), value.toInt()});
    });
    connect(m_terminalAnimation, &QVariantAnimation::finished, this, &AppDetailView::finishTerminalAnimation);
    m_terminalAnimation->start();
    const int total = m_rows->height() - m_rows->handleWidth();
    // The rows take the starting sizes at once.
    m_rows->setSizes({total - from, from});
}

void AppDetailView::finishTerminalAnimation()
{
    if (!m_terminalAnimation)
        return;
    // Cleared before the closing step runs, so code it calls sees no slide in progress.
    QVariantAnimation* animation = std::exchange(m_terminalAnimation, nullptr);
    animation->stop();
    animation->deleteLater();
    // The container's minimum and the pane's place in its layout return once the slide ends.
    m_terminalContainer->setMinimumHeight(terminalMinHeight);
    if (m_terminalPane)
        m_terminalContainer->layout()->addWidget(m_terminalPane);
    // The closing step is taken out first, so it runs once even if called again from inside.
    if (auto done = std::exchange(m_terminalAnimationDone, nullptr))
        done();
}

void AppDetailView::placeTerminal()
{
    const int total = m_rows->height() - m_rows->handleWidth();
    // Nothing to size while the column has no height or the terminal is hidden.
    if (total <= 0 || m_terminalContainer->isHidden())
        return;
    // Same clamp as when opening: the terminal keeps its minimum and leaves the upper row its own
    // where the height allows.
    const int terminal = std::clamp(m_terminalHeight, terminalMinHeight, std::max(terminalMinHeight, total - minUpperHeight));
    m_rows->setSizes({total - terminal, terminal});
}

bool AppDetailView::eventFilter(QObject* watched, QEvent* event)
{
    // The rows are first given their heights once the column has one.
    if (watched == m_rows && event->type() == QEvent::Resize && !m_rowsPlaced && m_rows->height() > 0) {
        m_rowsPlaced = true;
        placeTerminal();
    }
    if (event->type() == QEvent::Paint && m_paintPending && watched == m_viewerArea->currentWidget()) {
        m_paintPending = false;
        emit contentPainted();
    }
    // Events are only observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

} // namespace quillora
