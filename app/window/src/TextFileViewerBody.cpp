#include "window/TextFileViewerBody.h"

#include "window/GrammarCodeHighlighter.h"
#include "window/ViewParts.h"

#include "TextDocumentLayout.h"
#include "TextPlaces.h"

#include "richtext/EmojiPresentation.h"
#include "richtext/gui/EmojiFont.h"
#include "richtext/gui/EmojiPicture.h"
#include "richtext/gui/QtConversions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedLayout>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ranges>

namespace quillora {

// Applies precomputed highlight runs to the blocks of a document as they are laid out. The runs
// are offsets into the highlighted text, found for each block through the document's places.
class RunHighlighter : public QSyntaxHighlighter {
public:
    RunHighlighter(QTextDocument* document, const richtext::AttributedText& highlighted,
                   std::shared_ptr<const TextPlaces> places)
        : QSyntaxHighlighter(document)
        , m_places(std::move(places))
    {
        // One format per style; runs without a colour keep the text's own.
        std::vector<int> formats;
        for (const richtext::TextAttributes& style : highlighted.styles()) {
            formats.push_back(style.foregroundColor ? int(m_formats.size()) : -1);
            if (style.foregroundColor) {
                QTextCharFormat format;
                format.setForeground(richtext::toQColor(*style.foregroundColor));
                m_formats.push_back(format);
            }
        }
        m_runs.reserve(highlighted.runs().size());
        for (const richtext::TextRun& run : highlighted.runs())
            if (formats[run.style] >= 0)
                m_runs.push_back({run.start, run.start + run.length, formats[run.style]});
    }

protected:
    void highlightBlock(const QString& text) override
    {
        // A block's characters are the text's one for one from where it begins.
        const qsizetype begin = m_places->textOffset(currentBlock().position());
        const qsizetype end = begin + text.size();
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), begin,
                                    [](qsizetype position, const Run& r) { return position < r.end; });
        for (; run != m_runs.end() && run->start < end; ++run) {
            const qsizetype from = std::max(run->start, begin);
            const qsizetype to = std::min(run->end, end);
            setFormat(int(from - begin), int(to - from), m_formats[std::size_t(run->format)]);
        }
    }

private:
    struct Run {
        qsizetype start;
        qsizetype end;
        int format;
    };
    std::shared_ptr<const TextPlaces> m_places;
    std::vector<Run> m_runs;
    std::vector<QTextCharFormat> m_formats;
};

// The text view: what it copies (or drags) and finds is the text's own, through its document's
// places.
class SourceTextEdit : public QPlainTextEdit {
public:
    std::shared_ptr<const TextPlaces> places;

    // Selects the next match of `needle` (ignoring case) after the selection, or the one before it,
    // round the end of the text; false when there is none.
    bool findText(const QString& needle, bool backwards)
    {
        if (!places)
            return false;
        // The text the document holds so far: all of it once filled.
        const QStringView text = QStringView(places->text).first(places->textOffset(std::max(0, document()->characterCount() - 1)));
        const QTextCursor cursor = textCursor();
        qsizetype at = -1;
        if (backwards) {
            const qsizetype before = places->textOffset(cursor.selectionStart());
            if (before > 0)
                at = text.lastIndexOf(needle, before - 1, Qt::CaseInsensitive);
            if (at < 0)
                at = text.lastIndexOf(needle, -1, Qt::CaseInsensitive);
        } else {
            at = text.indexOf(needle, places->textOffset(cursor.selectionEnd()), Qt::CaseInsensitive);
            if (at < 0)
                at = text.indexOf(needle, 0, Qt::CaseInsensitive);
        }
        if (at < 0)
            return false;
        QTextCursor match(document());
        match.setPosition(places->documentPosition(at));
        match.setPosition(places->documentPosition(at + needle.size() - 1) + 1, QTextCursor::KeepAnchor);
        setTextCursor(match);
        return true;
    }

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        const QTextCursor cursor = textCursor();
        if (!places || !cursor.hasSelection())
            return QPlainTextEdit::createMimeDataFromSelection();
        auto* data = new QMimeData;
        data->setText(places->textOf(cursor.selectedText(), cursor.selectionStart()));
        return data;
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPlainTextEdit::paintEvent(event);
        paintSharedRows(event->rect());
    }

private:
    // A block that goes on with the line of the block above takes the row that one ends on, and
    // the edit paints the end of that one there only with it: where it painted a block and not
    // the one above, that end is painted here (of the blocks above, while they end on that row).
    void paintSharedRows(const QRect& exposed)
    {
        const auto* layout = dynamic_cast<const TextDocumentLayout*>(document()->documentLayout());
        if (!layout || !places || places->cuts.empty())
            return;
        QPainter painter(viewport());
        painter.setClipRect(exposed);
        const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
        painter.setPen(context.palette.text().color());
        QPointF offset = contentOffset();
        bool abovePainted = false;
        for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= viewport()->height(); block = block.next()) {
            const QRectF rect = blockBoundingRect(block).translated(offset);
            const bool painted = block.isVisible() && rect.bottom() >= exposed.top() && rect.top() <= exposed.bottom();
            double top = rect.top();
            for (QTextBlock above = block.previous(); painted && !abovePainted && above.isValid() && layout->leavesLastRow(above);
                 above = above.previous()) {
                const double height = blockBoundingRect(above).height();
                top -= height;
                above.layout()->draw(&painter, QPointF(offset.x(), top), selectionsIn(above, context), exposed);
                if (height > 0)
                    break; // it has rows above that one
            }
            abovePainted = painted;
            offset.ry() += rect.height();
        }
    }

    // The selections of a paint context within a block, as its layout draws them.
    static QList<QTextLayout::FormatRange> selectionsIn(const QTextBlock& block, const QAbstractTextDocumentLayout::PaintContext& context)
    {
        QList<QTextLayout::FormatRange> ranges;
        for (const QAbstractTextDocumentLayout::Selection& selection : context.selections) {
            const int start = selection.cursor.selectionStart() - block.position();
            const int end = selection.cursor.selectionEnd() - block.position();
            if (start < block.length() && end > 0 && end > start)
                ranges.push_back({std::max(start, 0), std::min(end, block.length()) - std::max(start, 0), selection.format});
        }
        return ranges;
    }
};

FindBar::FindBar(SourceTextEdit* target, QWidget* parent)
    : QWidget(parent)
    , m_target(target)
    , m_field(new QLineEdit)
    , m_status(plainLabel())
{
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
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
        QTextCursor cursor = m_target->textCursor();
        cursor.setPosition(cursor.selectionStart());
        m_target->setTextCursor(cursor);
        findNext(false);
    });
    hide();
}

void FindBar::open()
{
    show();
    m_field->setFocus();
    m_field->selectAll();
}

void FindBar::close()
{
    hide();
    m_status->clear();
    m_target->setFocus();
}

bool FindBar::findNext(bool backwards)
{
    const QString needle = m_field->text();
    if (needle.isEmpty()) {
        m_status->clear();
        return false;
    }
    const bool found = m_target->findText(needle, backwards);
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
            findNext(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// The work of the line a piece of the filling ended in, so far, and of the run in it without a
// place to break a line.
struct LineWork {
    std::uint64_t line = 0;
    std::uint64_t run = 0;
};

} // namespace

struct TextFileViewerBody::Fill {
    QTextDocument* document = nullptr;
    QTextCursor cursor;
    std::shared_ptr<TextPlaces> places;
    QString laidOut; // the text as laid out (laidOutText)
    qsizetype offset = 0;
    bool otherPiece = false; // the piece of a long cluster last put in takes the other format
    LineWork lineWork; // of the line the last piece ended in, so far
    bool attached = false;
    bool keepPosition = false;
    // The format of emoji laid out in the colour font, once there are any.
    std::optional<QTextCharFormat> emojiFormat;
};

namespace {

QFont textFont()
{
    return richtext::toQFont(GrammarCodeHighlighter::displayFont());
}

// The pieces of a cluster too long to lay out whole go in in two formats by turns, of which this
// property of no effect tells one from the other: the document shapes text of one format at a
// time, each piece apart.
constexpr int otherPieceProperty = QTextFormat::UserProperty + 2;

// The text as the document holds it, of the text's length: a cluster too long to lay out whole in
// pieces (richtext::partedForLayout), and the characters the document would take for its own
// structure (the beginning and end of a frame, U+FDD0 and U+FDD1, which it turns into line ends;
// the object replacement character, which it takes for the place of an object and draws as
// nothing) as the replacement character, where they stand.
QString laidOutText(const QString& text)
{
    QString laidOut = richtext::partedForLayout(text);
    const QChar* c = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = c[i].unicode();
        if (u == 0xFDD0 || u == 0xFDD1 || u == QChar::ObjectReplacementCharacter)
            laidOut[i] = QChar::ReplacementCharacter;
    }
    return laidOut;
}

// The work of laying out text, in about the time a character of plain text takes: a character
// beyond the first plane (an emoji: an object to place and draw, and the invisible rest of its
// cluster shaped apart) takes a few dozen times as long; a combining mark, shaped with the marks
// before it in its piece and placed on them, several times; a combining enclosing keycap, which
// only the colour emoji font draws and which Qt measures in it each time, hundreds.
constexpr std::uint64_t supplementaryUnits = 48;
constexpr std::uint64_t markUnits = 8;
constexpr std::uint64_t keycapUnits = 512;
// A piece of the filling is about this much work; a new file's first slice, which is on screen
// at once, a few times as much (more than a screenful).
constexpr std::uint64_t pieceUnits = 32 * 1024;
constexpr std::uint64_t firstSliceUnits = 4 * pieceUnits;
// A line of more work than this goes into the document as several blocks, cut where a line may
// break: a few milliseconds. The view lays out a block shown whole, and the blocks of a long line
// only where they are shown.
constexpr std::uint64_t blockUnits = 16 * 1024;
// A run without a place to break a line goes into blocks of at most this much of it: for each
// line it breaks off such a run, QTextLayout looks through the rest of it for one.
constexpr std::uint64_t runBlockUnits = 4 * 1024;
// How far back from where a long line is cut a space is looked for.
constexpr qsizetype cutWindow = 256;

// A space after which a line may break; U+200B parts a cluster too long to lay out whole, and
// U+2028 ends a line of its pieces.
bool isBreakingSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == richtext::pieceBreak || c == richtext::pieceLineBreak;
}

// The work of the character at `i` of the text as laid out, which is not the first of a surrogate
// pair.
std::uint64_t unitsOf(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u < 0x300)
        return 1;
    if (u == 0x20E3)
        return keycapUnits;
    return QChar::isMark(u) ? markUnits : 1;
}

bool isLineEnd(QStringView text, qsizetype i)
{
    return text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'));
}

// The last place at or before `at` (and after `from`) where a character as the reader sees it
// ends; `at` itself inside one longer than a piece, between code points.
qsizetype characterEnd(QStringView text, qsizetype from, qsizetype at)
{
    if (at >= text.size())
        return text.size();
    // Whether a character ends at `at` depends on the one after it and those before.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.constData() + from, at + 1 - from);
    characters.setPosition(at - from);
    if (characters.isAtBoundary())
        return at;
    if (const qsizetype before = characters.toPreviousBoundary(); before > 0)
        return from + before;
    return text[at - 1].isHighSurrogate() ? at - 1 : at;
}

struct Piece {
    qsizetype end = 0;
    bool cutsLine = false; // it ends inside a line, which goes on in a block of its own
};

// The next piece of about `budget` units of work from `offset` (where a character begins),
// ending after a line end when it holds one; else where a character ends: never between the two
// halves of a surrogate pair, between the CR and the LF of a pair (apart, each would make a line
// break of its own), nor inside an emoji sequence (looked at for emoji piece by piece). A line of
// more than blockUnits, or a run in it without a place to break a line of more than
// runBlockUnits, is cut after a space near where it reaches them, else between characters;
// inside a cluster too long to lay out whole, after one of the line separators that end lines of
// its pieces, which leaves the block below a row of its own. `work` carries the work of the line
// and the run so far from piece to piece.
Piece nextPiece(QStringView text, qsizetype offset, std::uint64_t budget, LineWork& work)
{
    std::uint64_t units = 0;
    qsizetype lastLineEnd = -1;
    qsizetype i = offset;
    while (i < text.size() && units < budget) {
        if (isLineEnd(text, i)) {
            lastLineEnd = ++i;
            work = {};
            ++units;
            continue;
        }
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const std::uint64_t cost = pair ? supplementaryUnits : unitsOf(text, i);
        // At `offset` too: the piece before filled the block.
        if (work.line + cost > blockUnits || work.run + cost > runBlockUnits) {
            const qsizetype earliest = std::max(offset, i - cutWindow);
            const qsizetype lineBreak = QStringView(text).sliced(earliest, i - earliest).lastIndexOf(richtext::pieceLineBreak);
            qsizetype cut = i;
            if (lineBreak >= 0) {
                cut = earliest + lineBreak + 1;
            } else {
                while (cut > earliest && !isBreakingSpace(text[cut - 1]))
                    --cut;
                if (cut == earliest)
                    cut = characterEnd(text, offset, i);
            }
            if (cut <= offset)
                cut = i;
            // The characters after the cut begin the next block.
            work = {};
            for (qsizetype j = cut; j < i; ++j) {
                const std::uint64_t unit = text[j].isLowSurrogate() ? supplementaryUnits - 1 : unitsOf(text, j);
                work.line += unit;
                work.run = isBreakingSpace(text[j]) ? 0 : work.run + unit;
            }
            return {cut, true};
        }
        units += cost;
        work.line += cost;
        work.run = isBreakingSpace(text[i]) ? 0 : work.run + cost;
        i += pair ? 2 : 1;
    }
    if (i >= text.size())
        return {text.size(), false};
    if (lastLineEnd > offset) {
        work = {};
        return {lastLineEnd, false};
    }
    return {characterEnd(text, offset, i), false};
}

} // namespace

TextFileViewerBody::TextFileViewerBody(QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedLayout)
    , m_edit(new SourceTextEdit)
    , m_findBar(new FindBar(m_edit))
    , m_error(new MessagePage)
{
    m_edit->setReadOnly(true);
    m_edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_edit->setFont(textFont());
    m_edit->setUndoRedoEnabled(false);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->document()->setDocumentMargin(24);

    auto* textPage = new QWidget;
    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    textLayout->addWidget(m_edit, 1);
    textLayout->addWidget(m_findBar);

    m_pages->addWidget(textPage);
    m_pages->addWidget(m_error);
    setLayout(m_pages);

    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (!isShowingError())
            m_findBar->open();
    });

    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &TextFileViewerBody::fillSlice);
    applyTextPalette();
}

TextFileViewerBody::~TextFileViewerBody() = default;

QPlainTextEdit* TextFileViewerBody::textView() const
{
    return m_edit;
}

QString TextFileViewerBody::errorMessage() const
{
    return isShowingError() ? m_error->message() : QString();
}

bool TextFileViewerBody::isShowingError() const
{
    return m_pages->currentIndex() == 1;
}

void TextFileViewerBody::showError(const QString& fileID, const QString& message)
{
    m_fillTimer.stop();
    if (m_filling && !m_filling->attached)
        delete m_filling->document;
    m_filling.reset();
    m_fileID = fileID;
    m_content.reset();
    m_error->setMessage(message);
    m_pages->setCurrentIndex(1);
    m_findBar->hide();
}

void TextFileViewerBody::showText(const QString& fileID, std::shared_ptr<const FileViewerContent> content, bool rendersAsSwiftSource,
                                  bool newPage)
{
    const bool sameFile = !newPage && fileID == m_fileID && m_content && !isShowingError();
    const auto highlighted = rendersAsSwiftSource && content ? content->highlightedSwiftText : std::nullopt;
    if (sameFile && !m_filling && content->text == m_content->text
        && highlighted == (rendersAsSwiftSource ? m_content->highlightedSwiftText : std::nullopt)) {
        m_content = std::move(content);
        return; // what is shown already: the view, its selection and scroll position stay
    }
    m_fillTimer.stop();
    if (m_filling && !m_filling->attached)
        delete m_filling->document;
    m_filling.reset();
    m_fileID = fileID;
    m_content = std::move(content);
    m_pages->setCurrentIndex(0);

    auto places = std::make_shared<TextPlaces>(m_content->text);
    auto* document = new QTextDocument(this);
    auto* layout = new TextDocumentLayout(document, textFont(), places);
    layout->setGrowing(true);
    document->setDocumentLayout(layout);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(textFont());
    document->setDocumentMargin(24);
    m_filling = std::make_unique<Fill>();
    m_filling->document = document;
    m_filling->cursor = QTextCursor(document);
    m_filling->places = std::move(places);
    m_filling->laidOut = laidOutText(m_content->text);
    m_filling->keepPosition = sameFile;
    if (highlighted)
        new RunHighlighter(document, *highlighted, m_filling->places);
    if (!sameFile)
        m_findBar->hide();
    fillSlice();
}

void TextFileViewerBody::fillSlice()
{
    if (!m_filling)
        return;
    Fill& fill = *m_filling;
    const QString& text = m_content->text;
    QElapsedTimer clock;
    clock.start();
    // Pieces small enough that a slice ends close to its time. A new file's first slice is
    // larger, more than a screenful, so that it is on screen as soon as can be.
    const bool firstOfNewFile = !fill.attached && !fill.keepPosition;
    do {
        const Piece piece = nextPiece(fill.laidOut, fill.offset, firstOfNewFile ? firstSliceUnits : pieceUnits, fill.lineWork);
        insertPiece(fill, fill.offset, piece.end);
        fill.offset = piece.end;
        if (piece.cutsLine && fill.offset < text.size()) {
            fill.places->cuts.push_back(fill.cursor.position());
            fill.cursor.insertBlock();
        }
    } while (!firstOfNewFile && fill.offset < text.size() && clock.elapsed() < sliceMilliseconds);

    // A new file is shown as soon as it has text; a new version of the shown file when whole.
    if (!fill.attached && (!fill.keepPosition || fill.offset == text.size())) {
        attach(fill.document, fill.places, fill.keepPosition);
        fill.attached = true;
    }
    if (fill.offset < text.size()) {
        m_fillTimer.start();
        return;
    }
    static_cast<TextDocumentLayout*>(fill.document->documentLayout())->setGrowing(false);
    m_filling.reset();
    emit filled();
}

void TextFileViewerBody::insertPiece(Fill& fill, qsizetype start, qsizetype end)
{
    // The document's font and colours, but for emoji, which the colour emoji font draws: as
    // objects where it draws them alone, else laid out in it.
    const QStringView laidOut = QStringView(fill.laidOut).sliced(start, end - start);
    const QStringView source = QStringView(m_content->text).sliced(start, end - start);
    const QTextCharFormat text;
    QTextCharFormat otherPiece;
    otherPiece.setProperty(otherPieceProperty, true);
    qsizetype inserted = 0;
    const auto insertTo = [&](qsizetype to, const QTextCharFormat& format) {
        if (to > inserted)
            fill.cursor.insertText(laidOut.sliced(inserted, to - inserted).toString(), format);
        inserted = to;
    };
    // Text in the document's format, each piece of a long cluster in the other than the one before.
    const auto insertTextTo = [&](qsizetype to) {
        for (qsizetype i = inserted; i < to && laidOut.data() != source.data(); ++i) {
            if (richtext::isPieceBreak(laidOut[i], source[i])) {
                insertTo(i + 1, fill.otherPiece ? otherPiece : text);
                fill.otherPiece = !fill.otherPiece;
            }
        }
        insertTo(to, fill.otherPiece ? otherPiece : text);
    };
    // Objects of one emoji side by side, not yet inserted.
    QString objects;
    QStringView objectsOf;
    const auto insertObjects = [&] {
        if (objects.isEmpty())
            return;
        QTextCharFormat format;
        format.setObjectType(emojiObject);
        format.setProperty(emojiCluster, objectsOf.toString());
        fill.cursor.insertText(objects, format);
        objects.clear();
    };
    // One change of the document for the piece, not one for each insertion: each lays the block
    // out again.
    fill.cursor.beginEditBlock();
    for (const richtext::EmojiRun& cluster : richtext::emojiClusterRuns(laidOut)) {
        const QStringView emoji = laidOut.sliced(cluster.start, cluster.length);
        if (cluster.start > inserted || !cluster.inEmojiFontAlone || emoji != objectsOf)
            insertObjects();
        insertTextTo(cluster.start);
        if (!cluster.inEmojiFontAlone) {
            if (!fill.emojiFormat)
                fill.emojiFormat = richtext::emojiFormat(text, textFont(), false);
            insertTo(cluster.start + cluster.length, *fill.emojiFormat);
            continue;
        }
        // The joiner after a piece of a chain too long to be one picture goes with its object: the
        // pieces of the chain are then objects side by side.
        const qsizetype stop = cluster.start + cluster.length;
        const bool joiner = stop < laidOut.size() && laidOut[stop] == richtext::pieceBreak && source[stop] == QChar(0x200D);
        objects += QChar(QChar::ObjectReplacementCharacter);
        objects += QString(cluster.length - 1 + joiner, richtext::emojiClusterRest);
        objectsOf = emoji;
        inserted = stop + joiner;
    }
    insertObjects();
    insertTextTo(laidOut.size());
    fill.cursor.endEditBlock();
}

void TextFileViewerBody::attach(QTextDocument* document, std::shared_ptr<const TextPlaces> places, bool keepPosition)
{
    m_edit->places = std::move(places);
    // Ours to delete; the edit deletes its own first document itself.
    QTextDocument* previous = m_edit->document()->parent() == this ? m_edit->document() : nullptr;
    const QTextCursor oldCursor = m_edit->textCursor();
    const int anchor = oldCursor.anchor();
    const int position = oldCursor.position();
    // The row at the top: a line of a block. The new document's rows are counted once its layout
    // has the view's width: the same scroll value would stand elsewhere in it before.
    const int scroll = m_edit->verticalScrollBar()->value();
    const QTextBlock top = m_edit->document()->findBlockByLineNumber(scroll);
    const int topBlock = top.blockNumber();
    const int topLine = scroll - top.firstLineNumber();
    m_edit->setDocument(document);
    if (keepPosition) {
        const int last = std::max(0, document->characterCount() - 1);
        QTextCursor cursor(document);
        cursor.setPosition(std::min(anchor, last));
        cursor.setPosition(std::min(position, last), QTextCursor::KeepAnchor);
        m_edit->setTextCursor(cursor);
        const QTextBlock block = document->findBlockByNumber(std::min(topBlock, document->blockCount() - 1));
        document->documentLayout()->blockBoundingRect(block); // its lines
        m_edit->verticalScrollBar()->setValue(block.firstLineNumber() + std::clamp(topLine, 0, std::max(0, block.lineCount() - 1)));
    } else {
        m_edit->verticalScrollBar()->setValue(0); // another file starts at its top
    }
    if (previous && previous != document)
        previous->deleteLater();
}

void TextFileViewerBody::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTextPalette();
}

void TextFileViewerBody::applyTextPalette()
{
    // No background of its own: the window shows through.
    QPalette textPalette = palette();
    textPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_edit->setPalette(textPalette);
}

} // namespace quillora
