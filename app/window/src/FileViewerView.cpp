/*
 * Shows one selected file through a stack of pages: a placeholder when nothing is selected, a
 * blank page while waiting, and a Markdown or plain text body once the file's content or error
 * arrives. The model's loadStateChanged signal drives render, which compares the new state with
 * the last rendered one, so a body is refilled only when content, message, phase or file id
 * changes. An event filter on the pages emits contentPainted once after each render that picks a
 * page other than the blank one. A spinner laid over the whole view shows while the selected file
 * loads.
 */
#include "window/FileViewerView.h"

#include "window/DocumentLoadThread.h"
#include "window/FocusRing.h"
#include "window/MarkdownFileViewerBody.h"
#include "window/TextFileViewerBody.h"
#include "window/ViewParts.h"

#include "textviewer/view/TextView.h"

#include <mddoc/Markdown.h>
#include <mdview/Host.h>

#include <QAbstractScrollArea>
#include <QEvent>
#include <QStackedLayout>

namespace quillora {

FileViewerView::FileViewerView(FileViewerServices services, QWidget* parent)
    : QWidget(parent)
    , m_model(new FileViewerModel(std::move(services), this))
    , m_pages(new QStackedLayout)
    , m_noFile(new ContentUnavailableView(QStringLiteral("doc.text"), QStringLiteral("Select a file")))
    , m_clear(new QWidget)
    , m_markdown(new MarkdownFileViewerBody)
    , m_text(new TextFileViewerBody)
    , m_spinner(new Spinner(this))
{
    m_pages->addWidget(m_noFile);
    m_pages->addWidget(m_clear);
    m_pages->addWidget(m_markdown);
    m_pages->addWidget(m_text);
    setLayout(m_pages);
    m_spinner->hide();
    // The placeholder and blank pages paint themselves, while the bodies paint inside their scroll
    // viewports, so those viewports are the widgets watched.
    for (QWidget* page : {static_cast<QWidget*>(m_noFile), m_clear})
        watchPaint(page);
    watchPaint(m_text->textView()->viewport());
    for (auto* body : {static_cast<QWidget*>(m_markdown), static_cast<QWidget*>(m_text)}) {
        for (auto* scroll : body->findChildren<QAbstractScrollArea*>()) {
            watchPaint(scroll->viewport());
            // A page of text has no caret: the ring shows where the keyboard is.
            FocusRing::attach(scroll, 0);
        }
    }

    connect(m_model, &FileViewerModel::loadStateChanged, this, &FileViewerView::render);
    // Both take their scheme from the current palette; changeEvent repeats this when the palette
    // changes.
    m_model->setColorScheme(mdview::colorSchemeOf(palette()));
    m_markdown->setColorScheme(mdview::colorSchemeOf(palette()));
    // An initial render puts the stack on the placeholder before any state arrives.
    render();
}

FileViewerView::~FileViewerView() = default;

void FileViewerView::setFile(const std::optional<FileDocumentModel>& file)
{
    // Clearing the shown id when the selection moves to another file, or to none, makes the next
    // text show start anew; reselecting the same id keeps it.
    if (!file || !m_model->file() || file->id != m_model->file()->id)
        m_shownFileID.clear();
    m_model->setFile(file);
}

QString FileViewerView::title() const
{
    const auto& file = m_model->file();
    return file ? file->name : QStringLiteral("Select a file");
}

bool FileViewerView::isShowingProgress() const
{
    return !m_spinner->isHidden();
}

QWidget* FileViewerView::currentPage() const
{
    return m_pages->currentWidget();
}

void FileViewerView::watchPaint(QWidget* page)
{
    page->installEventFilter(this);
}

void FileViewerView::handOver()
{
    // Counts each time a body is handed new content or an error.
    ++m_contentUpdates;
    // The body lets go of what it showed in this turn: a long document leaves much free memory.
    DocumentLoadThread::shared().trimSoon();
}

void FileViewerView::render()
{
    const auto& file = m_model->file();
    const FileViewerLoadState& state = m_model->loadState();
    // The blank page stays when the state belongs to another file or is not yet loaded or failed.
    QWidget* page = m_clear;
    bool loading = false;
    if (!file) {
        page = m_noFile;
    } else if (state.fileID == file->id && state.phase == FileViewerLoadState::Phase::loaded) {
        // Repeated signals with the same state skip refilling the body, so it keeps its place.
        if (state.content != m_rendered.content || m_rendered.phase != state.phase || m_rendered.fileID != state.fileID) {
            handOver();
            // A file selected shows over the clear page first: a body not on show starts anew.
            if (fileBodyKind(file->url) == FileBodyKind::markdown)
                m_markdown->showDocument(file->id, state.content, m_pages->currentWidget() != m_markdown);
            else
                m_text->showText(file->id, state.content, fileBodyKind(file->url) == FileBodyKind::swift,
                                 m_shownFileID != file->id);
        }
        m_shownFileID = file->id;
        page = fileBodyKind(file->url) == FileBodyKind::markdown ? static_cast<QWidget*>(m_markdown) : m_text;
    } else if (state.fileID == file->id && state.phase == FileViewerLoadState::Phase::failed) {
        if (state.message != m_rendered.message || m_rendered.phase != state.phase || m_rendered.fileID != state.fileID) {
            handOver();
            if (fileBodyKind(file->url) == FileBodyKind::markdown)
                m_markdown->showError(file->id, state.message);
            else
                m_text->showError(file->id, state.message);
        }
        m_shownFileID = file->id;
        page = fileBodyKind(file->url) == FileBodyKind::markdown ? static_cast<QWidget*>(m_markdown) : m_text;
    } else {
        // A loading state left over from another file shows the blank page without the spinner.
        loading = state.phase == FileViewerLoadState::Phase::loading && state.fileID == file->id;
    }
    // Stored after every branch, so the next call compares against this state.
    m_rendered = state;
    m_pages->setCurrentWidget(page);
    m_spinner->setVisible(loading);
    if (loading) {
        // The spinner covers the whole view and is raised above the stacked pages; resizeEvent
        // keeps it sized.
        m_spinner->setGeometry(rect());
        m_spinner->raise();
    }
    // Only the placeholder or a body counts as content worth reporting once painted.
    m_paintPending = page != m_clear;
}

bool FileViewerView::eventFilter(QObject* watched, QEvent* event)
{
    // The flag is cleared before emitting, so whichever watched widget paints first fires the
    // signal once per render.
    if (event->type() == QEvent::Paint && m_paintPending) {
        m_paintPending = false;
        emit contentPainted();
    }
    // The filter only observes: events still reach their widgets.
    return QWidget::eventFilter(watched, event);
}

void FileViewerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_model->setColorScheme(mdview::colorSchemeOf(palette()));
        m_markdown->setColorScheme(mdview::colorSchemeOf(palette()));
    }
}

void FileViewerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_spinner->setGeometry(rect());
}

} // namespace quillora
