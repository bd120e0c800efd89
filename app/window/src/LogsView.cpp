/*
 * Shows a window that lists logging sessions on the left and the chosen session's log on the
 * right. Picking a row stores its identifier in m_selectedSessionID and calls loadSessionContent,
 * which reads a past session's file on the thread pool or points refreshDetail at the live entry
 * list of the current session. The store's sessionFilesChanged signal rebuilds the rows, and the
 * entry model's signals keep the counts and the scroll position current. Exports pick a
 * destination in a save dialog, write on the thread pool, and end with exportFinished. Toned
 * labels get their colour from tint(), which runs again after each rebuild and palette change.
 */
#include "window/LogsView.h"

#include "core/LogStore.h"
#include "window/FileViewerModel.h"
#include "window/FocusRing.h"
#include "window/LogEntryList.h"
#include "window/SessionLogFiles.h"
#include "window/SymbolIcons.h"
#include "window/TextFileViewerBody.h"
#include "window/ViewParts.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {
namespace {

enum class TextStyle { headline, title3, caption, caption2 };

// Sets only pixel size and weight on a copy of `base`. The headline style overrides the passed
// weight with bold, so headline with Medium still comes out bold; caption with Medium gives 11 px
// medium.
QFont styledFont(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    switch (style) {
    case TextStyle::headline:
        font.setPixelSize(13);
        weight = QFont::Bold;
        break;
    case TextStyle::title3:
        font.setPixelSize(15);
        break;
    case TextStyle::caption:
        font.setPixelSize(11);
        break;
    case TextStyle::caption2:
        font.setPixelSize(10);
        break;
    }
    font.setWeight(weight);
    return font;
}

QLabel* styledLabel(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal)
{
    QLabel* label = plainLabel(text);
    label->setFont(styledFont(label->font(), style, weight));
    return label;
}

// How far a label's text is toned down from the window's text colour.
constexpr const char* toneProperty = "quilloraTone";
// Alpha fractions that tint() applies to WindowText: 0.55 keeps about half the text colour's
// opacity, 0.35 about a third.
constexpr qreal secondaryTone = 0.55;
constexpr qreal tertiaryTone = 0.35;

// Only records the tone as a dynamic property; the colour appears once tint() runs, so a label
// created after the last tint() stays untinted until the next call.
QLabel* toned(QLabel* label, qreal tone)
{
    label->setProperty(toneProperty, tone);
    return label;
}

QFrame* divider()
{
    // A 1 px plain line drawn in the palette's Mid role, used under each header row.
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

// A header row: its widgets left to right, a stretch after the first unless one is given.
QWidget* headerRow(int horizontalPadding, std::initializer_list<QWidget*> leading, std::initializer_list<QWidget*> trailing)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(horizontalPadding, 10, horizontalPadding, 10);
    for (QWidget* widget : leading)
        layout->addWidget(widget);
    // The single stretch sits between the two groups, so trailing widgets sit at the right edge;
    // with no trailing widgets the leading ones pack to the left.
    layout->addStretch(1);
    for (QWidget* widget : trailing)
        layout->addWidget(widget);
    return row;
}

QString entriesText(qsizetype count)
{
    // Shared by the detail header and the sidebar row, so the two counts always read the same.
    return QStringLiteral("%1 entries").arg(count);
}

// "Select a session" over its hint, centred.
QWidget* emptySelectionView()
{
    // A fresh widget each call, since one widget can have only one parent: it serves as
    // m_placeholder and as the empty page of m_currentBody.
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setSpacing(8);
    layout->addStretch(1);
    for (QLabel* label : {toned(styledLabel(QStringLiteral("Select a session"), TextStyle::title3), secondaryTone),
                          toned(styledLabel(QStringLiteral("Choose a session from the list to view its logs."),
                                            TextStyle::caption),
                                tertiaryTone)}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    return view;
}

// The green dot of the running session.
class LiveDot final : public QWidget {
public:
    // A fixed 6×6 circle filled with the palette's green, so it follows light and dark palettes on
    // repaint.
    LiveDot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(WindowColors::systemGreen(palette()));
        painter.drawEllipse(rect());
    }
};

// A row of the session list: the title line over a secondary line, and "Export".
QWidget* sessionRow(QWidget* titleLine, QLabel* subtitle, QObject* context, std::function<void()> onExport)
{
    // Margins 12 left and 8 right leave the button near the edge; the stretch keeps the texts left
    // and the button right.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 8, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(titleLine);
    texts->addWidget(subtitle);
    layout->addLayout(texts);
    layout->addStretch(1);
    auto* button = new QToolButton;
    button->setText(QStringLiteral("Export"));
    button->setAutoRaise(true);
    button->setFont(styledFont(button->font(), TextStyle::caption));
    button->setObjectName(QStringLiteral("export"));
    FocusRing::attach(button);
    // The context object ties the connection's lifetime to the view, so a click after the view is
    // gone calls nothing.
    QObject::connect(button, &QToolButton::clicked, context, std::move(onExport));
    layout->addWidget(button);
    return row;
}

// Runs `work` on the thread pool and hands its result to `done` on the main thread, unless
// `owner` is gone by then. The hop goes through the application object, which outlives the
// pool's work, never through the owner itself.
template <typename Result>
void runInBackground(QObject* owner, std::function<Result()> work, std::function<void(Result)> done)
{
    // The owner is held as a QPointer and tested in the queued call, which runs on the main thread
    // where the owner is deleted, so the test and any deletion cannot overlap. `work` itself
    // always runs, even if the owner is already gone.
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done), owner = QPointer(owner)] {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, done, result = std::move(result)]() mutable {
                if (owner)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// Each child is created here; the layouts built below reparent them into this widget. The
// past-session note starts hidden and appears only for a truncated read.
LogsView::LogsView(LogStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_entryModel(new LogEntryListModel(store, this))
    , m_sessions(new QListWidget)
    , m_detail(new QStackedWidget)
    , m_currentDetail(new QWidget)
    , m_currentCount(toned(styledLabel({}, TextStyle::caption), secondaryTone))
    , m_currentBody(new QStackedWidget)
    , m_entries(new LogEntryListView)
    , m_pastDetail(new QWidget)
    , m_pastTitle(styledLabel({}, TextStyle::headline))
    , m_pastNote(toned(styledLabel(QStringLiteral("Showing the last 8 MiB"), TextStyle::caption), secondaryTone))
    , m_pastText(new TextFileViewerBody)
    , m_placeholder(emptySelectionView())
{
    setObjectName(QStringLiteral("logs"));
    setWindowTitle(QStringLiteral("Session Logs"));
    setMinimumSize(700, 450);
    closeWithKeyboard(this);
    // Opened from the keyboard as often as not: its focus shows from the start, as after a Tab.
    setAttribute(Qt::WA_KeyboardFocusChange);
    resize(900, 560);

    // The session list.
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(220);
    sidebar->setMaximumWidth(300);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    sidebarLayout->addWidget(headerRow(12, {styledLabel(QStringLiteral("Sessions"), TextStyle::headline)}, {}));
    sidebarLayout->addWidget(divider());
    m_sessions->setFrameShape(QFrame::NoFrame);
    m_sessions->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sessions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarLayout->addWidget(m_sessions, 1);

    // The current session's entries, or the placeholder while there are none.
    auto* currentLayout = new QVBoxLayout(m_currentDetail);
    currentLayout->setContentsMargins(0, 0, 0, 0);
    currentLayout->setSpacing(0);
    currentLayout->addWidget(
        headerRow(16, {styledLabel(QStringLiteral("Current Session"), TextStyle::headline)}, {m_currentCount}));
    currentLayout->addWidget(divider());
    m_entries->setModel(m_entryModel);
    // Page 0 is the empty view and page 1 the live list; refreshCounts selects between them by
    // index.
    m_currentBody->addWidget(emptySelectionView());
    m_currentBody->addWidget(m_entries);
    currentLayout->addWidget(m_currentBody, 1);

    // A past session's text.
    auto* pastLayout = new QVBoxLayout(m_pastDetail);
    pastLayout->setContentsMargins(0, 0, 0, 0);
    pastLayout->setSpacing(0);
    pastLayout->addWidget(headerRow(16, {m_pastTitle}, {m_pastNote}));
    pastLayout->addWidget(divider());
    pastLayout->addWidget(m_pastText, 1);
    m_pastNote->hide();

    m_detail->setMinimumWidth(400);
    m_detail->addWidget(m_currentDetail);
    m_detail->addWidget(m_pastDetail);
    m_detail->addWidget(m_placeholder);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->addWidget(sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The two sizes add up to the 900 px width set above.
    split->setSizes({240, 660});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // The style's own marks of the focus are faint on the lists and the text.
    for (QAbstractScrollArea* list : {static_cast<QAbstractScrollArea*>(m_sessions), static_cast<QAbstractScrollArea*>(m_entries)})
        FocusRing::attach(list, 0);
    // Covers only the scroll areas that exist inside the text body at this point.
    for (QAbstractScrollArea* text : m_pastText->findChildren<QAbstractScrollArea*>())
        FocusRing::attach(text, 0);

    connect(m_sessions, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = m_sessions->selectedItems();
        // The identifier is read from Qt::UserRole, where addRow stored it; no selection becomes
        // nullopt.
        const std::optional<QString> identifier =
            selected.isEmpty() ? std::nullopt : std::optional(selected.first()->data(Qt::UserRole).toString());
        // Prevents a reload when the selection signal fires without a change of session, such as
        // reselecting the same row.
        if (identifier == m_selectedSessionID)
            return;
        m_selectedSessionID = identifier;
        loadSessionContent();
    });
    connect(&store, &LogStore::sessionFilesChanged, this, &LogsView::rebuildSessionRows);
    // Each batch of new entries refreshes the counts and, when the live list is showing, scrolls
    // to the newest row; a reset only refreshes the counts.
    connect(m_entryModel, &QAbstractItemModel::rowsInserted, this, &LogsView::scrollToLatestEntry);
    connect(m_entryModel, &QAbstractItemModel::modelReset, this, &LogsView::refreshCounts);

    // rebuildSessionRows must come first: it creates m_currentRowCount, which refreshCounts then
    // updates; tint() runs last so every toned label made here gets its colour.
    rebuildSessionRows();
    refreshCounts();
    refreshDetail();
    tint();
}

LogsView::~LogsView() = default;

QList<LogSessionFileModel> LogsView::pastSessionFiles() const
{
    // Passes the store's full file list with the current session's path to the free function of
    // the same name, which produces the rows shown under the current one.
    return quillora::pastSessionFiles(m_store.sessionFiles(), m_store.currentSessionFilePath());
}

void LogsView::rebuildSessionRows()
{
    // Blocking signals keeps clear() and the reselection in addRow from reaching the selection
    // handler, so a rebuild never reloads content by itself.
    const QSignalBlocker blocker(m_sessions);
    // Clearing deletes the old row widgets, including the label m_currentRowCount pointed to,
    // which is replaced below.
    m_sessions->clear();
    const auto addRow = [this](const QString& identifier, QWidget* row) {
        auto* item = new QListWidgetItem(m_sessions);
        item->setData(Qt::UserRole, identifier);
        item->setSizeHint(row->sizeHint());
        m_sessions->setItemWidget(item, row);
        // Restores the earlier selection by identifier, so a selected session survives the rebuild
        // while its file still exists.
        if (identifier == m_selectedSessionID)
            item->setSelected(true);
    };

    auto* titleLine = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleLine);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(4);
    titleLayout->addWidget(new LiveDot);
    titleLayout->addWidget(styledLabel(QStringLiteral("Current Session"), TextStyle::caption, QFont::Medium));
    titleLayout->addStretch(1);
    m_currentRowCount = toned(styledLabel(entriesText(m_entryModel->rowCount()), TextStyle::caption2), secondaryTone);
    // The current session always takes the first row, under currentSessionID().
    addRow(currentSessionID(), sessionRow(titleLine, m_currentRowCount, this, [this] { exportCurrentSession(); }));

    for (const LogSessionFileModel& file : pastSessionFiles()) {
        QLabel* date = styledLabel(sessionDateText(file.createdAt), TextStyle::caption);
        QLabel* size = toned(styledLabel(byteCountText(file.fileSize), TextStyle::caption2), secondaryTone);
        // The file is captured by value, so the export still has its URL and date after the rows
        // are rebuilt again.
        addRow(file.id, sessionRow(date, size, this, [this, file] { exportSession(file); }));
    }
    tint();

    // A past session that is gone from the folder is no longer selected.
    if (m_selectedSessionID && m_sessions->selectedItems().isEmpty()) {
        // The handler cannot notice the lost selection while signals were blocked, so the reset
        // and reload happen here.
        m_selectedSessionID.reset();
        loadSessionContent();
    }
}

void LogsView::selectSession(const std::optional<QString>& identifier)
{
    // Unlike a rebuild, this goes through the normal signals: selecting a row or clearing the
    // selection fires itemSelectionChanged, which loads the matching content. A nullopt or unknown
    // identifier clears the selection.
    for (int row = 0; row < m_sessions->count(); ++row) {
        QListWidgetItem* item = m_sessions->item(row);
        if (identifier && item->data(Qt::UserRole).toString() == *identifier) {
            m_sessions->setCurrentItem(item);
            item->setSelected(true);
            return;
        }
    }
    m_sessions->clearSelection();
}

QString LogsView::shownDetail() const
{
    // Names the shown page as "current", "past" or "placeholder"; scrollToLatestEntry compares
    // against "current".
    if (m_detail->currentWidget() == m_currentDetail)
        return QStringLiteral("current");
    return m_detail->currentWidget() == m_pastDetail ? QStringLiteral("past") : QStringLiteral("placeholder");
}

void LogsView::refreshDetail()
{
    // Shows the live list for the current session; any other identifier, or none, shows the past
    // text when loadSessionContent found a file, else the placeholder.
    if (m_selectedSessionID == currentSessionID()) {
        if (m_detail->currentWidget() != m_currentDetail) {
            // The live list opens at its first row; from then on it follows new entries.
            m_detail->setCurrentWidget(m_currentDetail);
            m_entries->scrollToTop();
        }
    } else {
        // m_hasSessionContent is set synchronously by loadSessionContent, so the past page shows
        // at once, with the text arriving later.
        m_detail->setCurrentWidget(m_hasSessionContent ? m_pastDetail : m_placeholder);
    }
}

void LogsView::refreshCounts()
{
    const QString text = entriesText(m_entryModel->rowCount());
    m_currentCount->setText(text);
    if (m_currentRowCount)
        m_currentRowCount->setText(text);
    // With no entries the empty view is shown instead of an empty list.
    m_currentBody->setCurrentIndex(m_entryModel->rowCount() > 0 ? 1 : 0);
}

void LogsView::scrollToLatestEntry()
{
    refreshCounts();
    // Counts always update, but the list only jumps to its end while the live page is visible.
    if (shownDetail() == u"current")
        m_entries->scrollToLastRow();
}

void LogsView::loadSessionContent()
{
    // Each load takes a new generation number; a read still in flight for an earlier selection
    // compares unequal on return and is dropped.
    const std::uint64_t generation = ++m_loadGeneration;
    m_hasSessionContent = false;
    m_pastNote->hide();
    std::optional<LogSessionFileModel> file;
    // Only a past session needs a file; for the current session or no selection `file` stays empty
    // and refreshDetail shows the live list or the placeholder.
    if (m_selectedSessionID && m_selectedSessionID != currentSessionID()) {
        for (const LogSessionFileModel& candidate : m_store.sessionFiles()) {
            if (candidate.id == *m_selectedSessionID) {
                file = candidate;
                break;
            }
        }
    }
    if (file) {
        m_hasSessionContent = true;
        m_pastTitle->setText(sessionDateText(file->createdAt));
        // Blanks the text first, so the previous session's log is not left on screen during the
        // read.
        m_pastText->showText(file->id, std::make_shared<FileViewerContent>(), false);
        const QString path = file->url.toLocalFile();
        runInBackground<SessionLogText>(
            this, [path] { return readSessionLog(path); },
            [this, generation, identifier = file->id](SessionLogText read) {
                if (generation != m_loadGeneration)
                    return; // the selection moved on
                if (read.text) {
                    auto content = std::make_shared<FileViewerContent>();
                    content->text = textviewer::LineIndexedText::fromString(*read.text);
                    m_pastText->showText(identifier, std::move(content), false);
                    // The size note shows only when the reader reports it kept just the end of the
                    // file.
                    m_pastNote->setVisible(read.truncated);
                } else {
                    m_pastText->showError(identifier, read.error);
                }
                // Emitted after text or an error is shown, never for a dropped stale read.
                emit sessionContentShown();
            });
    }
    refreshDetail();
}

void LogsView::exportCurrentSession()
{
    // The text is taken and encoded when Export is clicked, so entries logged while the dialog is
    // open are not included.
    const QByteArray bytes = m_store.exportText().toUtf8();
    saveLogText(currentSessionExportName(),
                [bytes](const QString& destination) { return saveExport(bytes, destination); });
}

void LogsView::exportSession(const LogSessionFileModel& file)
{
    const QString source = file.url.toLocalFile();
    // Nothing to ask where to save when there is nothing to save.
    if (const auto error = sessionLogReadError(source)) {
        showError(*error);
        // Reports the end of the export even on this early failure, as the dialog path does after
        // a write.
        emit exportFinished();
        return;
    }
    saveLogText(pastSessionExportName(file.createdAt),
                [source](const QString& destination) { return saveExportCopy(source, destination); });
}

void LogsView::saveLogText(const QString& suggestedName, std::function<std::optional<QString>(const QString&)> write)
{
    // One save dialog at a time: a new export closes the earlier one, which then never reports a
    // chosen file.
    if (m_saveDialog)
        m_saveDialog->close();
    auto* dialog = new QFileDialog(this, QStringLiteral("Export Log"), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Plain text (*.log *.txt)"));
    dialog->selectFile(suggestedName);
    // Fires only when a file is accepted; a cancelled dialog writes nothing and emits nothing. The
    // write runs on the thread pool, and its error, if any, is shown before exportFinished.
    connect(dialog, &QFileDialog::fileSelected, this, [this, write = std::move(write)](const QString& destination) {
        runInBackground<std::optional<QString>>(
            this, [write, destination] { return write(destination); },
            [this](std::optional<QString> error) {
                if (error)
                    showError(*error);
                emit exportFinished();
            });
    });
    m_saveDialog = dialog;
    // open() shows the dialog window-modal and returns at once, so the view keeps running while it
    // is up.
    dialog->open();
}

void LogsView::showError(const QString& message)
{
    // A new error replaces any alert still open rather than stacking them.
    if (m_errorAlert)
        m_errorAlert->close();
    QMessageBox* alert = makePlainAlert(this, QStringLiteral("Unable to Export"), message);
    alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    m_errorAlert = alert;
    alert->open();
}

void LogsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asks the store to rescan each time the window is shown; a change it reports through
    // sessionFilesChanged rebuilds the rows.
    m_store.refreshSessionFiles();
}

void LogsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Toned colours are derived from WindowText, so a palette change needs them recomputed.
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void LogsView::tint()
{
    // Walks every descendant label, including those inside list rows; one with tone 0.55 gets
    // WindowText at alpha 0.55, and labels without the property are left alone.
    const QColor text = palette().color(QPalette::WindowText);
    for (QLabel* label : findChildren<QLabel*>()) {
        const QVariant tone = label->property(toneProperty);
        if (!tone.isValid())
            continue;
        QColor color = text;
        color.setAlphaF(tone.toReal());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

} // namespace quillora
