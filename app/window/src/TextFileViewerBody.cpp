/*
 * The body of a file viewer: a stacked layout shows either a text page (a TextView with a find bar
 * under it) or a message page. showText hands the view a new text, or, when the same file's text
 * object grew in place under the same colours, only what was appended, using the size and line
 * count it noted when last shown. showError switches to the message and drops the content but
 * leaves the view's text. The find bar searches the view from its field, and the Find shortcut
 * opens it only while text is shown.
 */
#include "window/TextFileViewerBody.h"

#include "window/GrammarCodeHighlighter.h"
#include "window/ViewParts.h"

#include "textviewer/view/TextView.h"

#include "richtext/gui/QtConversions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillora {

using textviewer::LineIndexedText;
using textviewer::TextColours;
using textviewer::TextView;

FindBar::FindBar(TextView* target, QWidget* parent)
    : QWidget(parent)
    , m_target(target)
    , m_field(new QLineEdit)
    , m_status(plainLabel())
{
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    // eventFilter takes Escape and Return/Enter from the field before the line edit sees them.
    m_field->installEventFilter(this);
    auto* previous = new QToolButton;
    previous->setText(QStringLiteral("Previous"));
    previous->setAutoRaise(true);
    auto* next = new QToolButton;
    next->setText(QStringLiteral("Next"));
    next->setAutoRaise(true);
    auto* done = new QToolButton;
    done->setText(QStringLiteral("Done"));
    done->setAutoRaise(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_status);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(done, &QToolButton::clicked, this, &FindBar::close);
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        // Searching again from where the current match starts keeps it while it still matches.
        m_target->setSelection(m_target->selectionStart(), m_target->selectionStart());
        findNext(false);
    });
    // Starts hidden; open() shows it.
    hide();
}

void FindBar::open()
{
    show();
    m_field->setFocus();
    // Selecting the old needle lets typing replace it at once.
    m_field->selectAll();
}

void FindBar::close()
{
    hide();
    m_status->clear();
    // Focus goes back to the view so keys reach the text again.
    m_target->setFocus();
}

bool FindBar::findNext(bool backwards)
{
    const QString needle = m_field->text();
    // An empty needle clears the status and searches nothing, returning false.
    if (needle.isEmpty()) {
        m_status->clear();
        return false;
    }
    const bool found = m_target->find(needle, backwards);
    m_status->setText(found ? QString() : QStringLiteral("Not found"));
    return found;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Return searches backwards; returning true keeps the key from reaching the
            // field.
            findNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TextFileViewerBody::TextFileViewerBody(QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedLayout)
    , m_view(new TextView(richtext::toQFont(GrammarCodeHighlighter::displayFont())))
    , m_findBar(new FindBar(m_view))
    , m_error(new MessagePage)
{
    auto* textPage = new QWidget;
    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    textLayout->addWidget(m_view, 1);
    textLayout->addWidget(m_findBar);

    m_pages->addWidget(textPage);
    m_pages->addWidget(m_error);
    setLayout(m_pages);

    auto* find = new QShortcut(QKeySequence::Find, this);
    // The shortcut fires only while focus is in this body or one of its children, such as the view
    // or the find bar.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (!isShowingError())
            m_findBar->open();
    });
    applyTextPalette();
}

TextFileViewerBody::~TextFileViewerBody() = default;

QString TextFileViewerBody::errorMessage() const
{
    return isShowingError() ? m_error->message() : QString();
}

bool TextFileViewerBody::isShowingError() const
{
    // Index 1 is m_error, added second to the stack; index 0 is the text page.
    return m_pages->currentIndex() == 1;
}

void TextFileViewerBody::showError(const QString& fileID, const QString& message)
{
    m_fileID = fileID;
    // With m_content null, the next showText of this file fails the in-place test and calls
    // setText, passing sameAsBefore.
    m_content.reset();
    m_colours = nullptr;
    // The view keeps the text behind the message: the same file shown again comes back where it
    // was, as far as its new text is the old one.
    m_error->setMessage(message);
    m_pages->setCurrentIndex(1);
    m_findBar->hide();
}

void TextFileViewerBody::showText(const QString& fileID, std::shared_ptr<const FileViewerContent> content, bool rendersAsSwiftSource,
                                  bool newPage)
{
    const bool sameFile = !newPage && fileID == m_fileID;
    // Colours are used only when Swift rendering is asked for and the content has highlighted
    // text.
    const bool coloured = rendersAsSwiftSource && content->highlightedSwiftText;
    // The colours live as long as the content that holds them.
    std::shared_ptr<const TextColours> colours =
        coloured ? std::shared_ptr<const TextColours>(content, &*content->highlightedSwiftText) : nullptr;
    const std::shared_ptr<LineIndexedText>& text = content->text;
    // In place means the same file, the same text object and the same colours pointer as last
    // shown.
    if (sameFile && m_content && text == m_content->text && colours.get() == m_colours) {
        // The text shown, grown in place: only what it added is new.
        if (content->appendedAt && text->size() > m_shownSize)
            m_view->textAppended(m_shownSize, m_shownLines);
    } else {
        m_view->setText(text, colours, sameFile ? std::optional(content->sameAsBefore) : std::nullopt);
    }
    if (!sameFile)
        m_findBar->hide();
    m_fileID = fileID;
    m_content = std::move(content);
    m_colours = colours.get();
    // Noted for the next append to know where the new text begins.
    m_shownSize = text->size();
    m_shownLines = text->lineCount();
    m_pages->setCurrentIndex(0);
}

void TextFileViewerBody::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palette is derived again whenever this widget's palette changes.
    if (event->type() == QEvent::PaletteChange)
        applyTextPalette();
}

void TextFileViewerBody::applyTextPalette()
{
    // No background of its own: the window shows through.
    QPalette textPalette = palette();
    // Base takes the Window colour, so the view paints the window's own background.
    textPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_view->setPalette(textPalette);
}

} // namespace quillora
