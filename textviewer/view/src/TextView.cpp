/*
 * A scrolling, read-only view of line-indexed UTF-8 text. It lays out rows on demand through
 * TextRows, draws only the rows that fit below a top place (line, row), and keeps its selection as
 * byte offsets. Laying out long lines is limited to time slices. When a move or a paint cannot
 * finish inside one slice, it records a pending move (the end, an offset to show, or an offset to
 * put at the top), and m_finish retries that move on the next turn of the event loop. After each
 * paint, m_settle keeps laying out nearby long lines. Each paint refills m_drawn, and hit testing,
 * caret rectangles, end detection and the top offset all read from it, so their answers follow the
 * last paint.
 */
#include "textviewer/view/TextView.h"

#include "textviewer/TextRows.h"

#include "richtext/gui/EmojiPicture.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace textviewer {

namespace {

// What a paint (or a step of work towards what is to be shown) may spend laying out rows of long
// lines before it shows what it has and goes on in the next turn of the event loop.
constexpr qint64 sliceMs = 16;
// What a slice of work in the background may take (a step of it may run a few milliseconds over).
constexpr qint64 settleSliceMs = 10;

// Bytes of text looked through at a time by find.
constexpr qsizetype findChunk = qsizetype(1) << 20;

} // namespace

TextView::TextView(const QFont& font, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_rows(std::make_unique<TextRows>(font))
    , m_text(std::make_shared<LineIndexedText>())
{
    // The view takes the font TextRows settled on, so the line spacing used by pageRows, shownRows
    // and ensureVisible matches the rows it lays out.
    setFont(m_rows->font());
    setFrameShape(QFrame::NoFrame);
    // Rows wrap to the viewport width (see applyWidth), so there is never anything to scroll
    // sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // TextRows is given the default-constructed text with no colours, so rows can be asked for
    // before the first setText.
    m_rows->setText(m_text, nullptr);
    // m_finish is a zero-interval single shot: it runs once in the next turn of the event loop,
    // after what is queued now.
    m_finish.setSingleShot(true);
    m_finish.setInterval(0);
    connect(&m_finish, &QTimer::timeout, this, [this] {
        // The pending moves run in this order: end, then visible, then top. Each one is taken out
        // with std::exchange before it is called, so a call that still cannot place its offset can
        // record it again and restart the timer.
        if (m_endPending)
            scrollToEnd();
        if (m_visiblePending)
            ensureVisible(*std::exchange(m_visiblePending, std::nullopt));
        if (m_topPending)
            showAtTop(*std::exchange(m_topPending, std::nullopt));
        // This shows the rows laid out since the last paint even when no move was pending.
        viewport()->update();
    });
    // While a drag selection is outside the viewport, this scrolls one row every 50 ms.
    m_autoScroll.setInterval(50);
    connect(&m_autoScroll, &QTimer::timeout, this, &TextView::autoScroll);
    // m_settle is started after every paint; it lays out long lines further in the background, one
    // slice per turn.
    m_settle.setSingleShot(true);
    m_settle.setInterval(0);
    connect(&m_settle, &QTimer::timeout, this, &TextView::settleRows);
    // The row width is set from the viewport before any paint or move needs rows.
    applyWidth();
}

TextView::~TextView() = default;

const LineIndexedText& TextView::text() const
{
    return *m_text;
}

double TextView::rowWidth() const
{
    return m_rows->width();
}

void TextView::applyWidth()
{
    // The row width is the viewport width minus a margin on each side, and never below 1. For
    // example, a viewport too narrow for its margins still lays out rows 1 wide.
    m_rows->setWidth(std::max(1, viewport()->width() - 2 * margin));
}

void TextView::setText(std::shared_ptr<const LineIndexedText> text, std::shared_ptr<const TextColours> colours,
                       std::optional<qsizetype> sameAsBefore)
{
    // Where the view was in the text before: at its end, or the row at the top.
    const bool atEnd = sameAsBefore && (m_endUnpainted || m_endPending || isAtEnd());
    // The top place and its offset are read before m_drawn is cleared, because topOffset prefers
    // the drawn row.
    const Place top = m_top;
    const qsizetype topStart = sameAsBefore ? topOffset() : 0;
    // A selection stays only on the very text it covered: that and all before it unchanged.
    if (!sameAsBefore)
        m_anchor = m_position = 0;
    else if (selectionEnd() > *sameAsBefore)
        m_anchor = m_position = std::min(selectionStart(), *sameAsBefore);
    // Pending moves name offsets and places in the old text.
    forgetPendingMoves();
    // The drawn rows describe the old text; isAtEnd, rectOf and offsetAt treat the view as
    // unpainted until the next paint.
    m_drawn.clear();
    m_text = std::move(text);
    m_rows->setText(m_text, std::move(colours));
    // Both ends of the selection are clamped in case the new text is shorter.
    m_anchor = std::min(m_anchor, m_text->size());
    m_position = std::min(m_position, m_text->size());
    // A new text starts at the top. A view that was at the end follows the end. A top row that
    // starts inside the unchanged part keeps that same byte at the top. Otherwise the old place is
    // kept, clamped to the new rows, and the view scrolls to the end if the rows below no longer
    // fill it.
    if (!sameAsBefore)
        setTop({});
    else if (atEnd)
        scrollToEnd();
    else if (topStart <= *sameAsBefore)
        showAtTop(topStart);
    else
        setTopAtMost(clamped(top));
    emit selectionChanged();
}

TextView::Place TextView::clamped(Place place)
{
    // The line is clamped into the text. A row that does not exist becomes the line's last row,
    // using its exact count when known and otherwise its last row laid out. For example, place row
    // 7 on a line of exactly 3 rows becomes row 2.
    place.line = std::clamp<qsizetype>(place.line, 0, m_text->lineCount() - 1);
    place.row = std::max<qsizetype>(0, place.row);
    if (place.row > 0 && !m_rows->row({place.line, place.row}))
        place.row = std::max<qsizetype>(0, (m_rows->rowsAreExact(place.line) ? m_rows->rowsOf(place.line) : m_rows->rowsLaidOut(place.line)) - 1);
    return place;
}

qsizetype TextView::topOffset()
{
    // The top offset comes from the last paint if it drew the top row, otherwise from the row if
    // it is laid out, and otherwise from the start of the top line.
    if (!m_drawn.empty() && m_drawn.front().line == m_top.line && m_drawn.front().row == m_top.row)
        return m_drawn.front().start;
    if (const auto row = m_rows->row({m_top.line, m_top.row}))
        return row->start;
    return m_text->lineStart(std::min(m_top.line, m_text->lineCount() - 1));
}

void TextView::textAppended(qsizetype oldSize, qsizetype oldLines)
{
    // At the end of the text as it was: the row that ended it drawn (its rows are counted anew
    // from the text as it is now), or scrolled there since the last paint.
    const bool wasAtEnd =
        m_endUnpainted || (!m_drawn.empty() && m_drawn.back().line == oldLines - 1 && m_drawn.back().end >= oldSize);
    // The row counts change only from the old last line onwards; how that is done is up to
    // TextRows.
    m_rows->textAppended(oldLines);
    if (wasAtEnd)
        scrollToEnd();
    else
        updateScrollBar();
    viewport()->update();
}

void TextView::setSelection(qsizetype anchor, qsizetype position)
{
    anchor = std::clamp<qsizetype>(anchor, 0, m_text->size());
    position = std::clamp<qsizetype>(position, 0, m_text->size());
    // An unchanged selection neither repaints nor emits selectionChanged. m_anchor stays where the
    // selection began and m_position is its moving end.
    if (anchor == m_anchor && position == m_position)
        return;
    m_anchor = anchor;
    m_position = position;
    viewport()->update();
    emit selectionChanged();
}

QString TextView::selectedText() const
{
    return m_text->text(selectionStart(), selectionEnd());
}

void TextView::selectAll()
{
    setSelection(0, m_text->size());
}

void TextView::copy() const
{
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}

// The search is case-insensitive and goes forwards from the selection's end or backwards from its
// start. If nothing is found there, it searches the whole text, so it wraps around. It returns
// false for an empty needle or when there is no match; on a match it selects it and scrolls it
// into view.
bool TextView::find(const QString& needle, bool backwards)
{
    if (needle.isEmpty())
        return false;
    const QByteArrayView bytes = m_text->bytes();
    const qsizetype size = bytes.size();
    // Chunks overlap by more than a match can take, so that one across their edge is found.
    const qsizetype overlap = 4 * needle.size() + 4;
    const auto charStart = [&](qsizetype at) {
        // This steps back over UTF-8 continuation bytes (10xxxxxx), so a chunk never starts or
        // ends inside a character.
        while (at > 0 && at < size && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80)
            --at;
        return std::clamp<qsizetype>(at, 0, size);
    };
    // The first (or last) match within [from, to) that starts at `from` or after and ends at `to` or
    // before: its byte range.
    const auto search = [&](qsizetype from, qsizetype to) -> std::optional<std::pair<qsizetype, qsizetype>> {
        if (!backwards) {
            for (qsizetype at = from; at < to;) {
                // Each forward chunk is at most findChunk bytes, with its end moved back to a
                // character start.
                const qsizetype end = charStart(std::min(to, at + findChunk));
                const QString chunk = m_text->text(at, end);
                const qsizetype index = chunk.indexOf(needle, 0, Qt::CaseInsensitive);
                if (index >= 0) {
                    // The UTF-16 index of the match is turned back into a byte offset by encoding
                    // the chunk before it. The match's end uses the UTF-8 length of needle.size()
                    // units from the match.
                    const qsizetype start = at + QStringView(chunk).first(index).toUtf8().size();
                    return std::pair(start, start + QStringView(chunk).sliced(index, needle.size()).toUtf8().size());
                }
                if (end >= to)
                    break;
                // The next chunk starts the overlap back from this chunk's end, but at least one
                // byte on. For example, with a 3-unit needle, at 0 and end 1048576, the next at is
                // 1048560, moved back to a character start.
                at = charStart(std::max(at + 1, end - overlap));
            }
        } else {
            for (qsizetype at = to; at > from;) {
                const qsizetype begin = charStart(std::max(from, at - findChunk));
                const QString chunk = m_text->text(begin, at);
                // The search starts at the last index where the whole needle could still begin.
                const qsizetype index = chunk.lastIndexOf(needle, chunk.size() - needle.size(), Qt::CaseInsensitive);
                if (index >= 0) {
                    const qsizetype start = begin + QStringView(chunk).first(index).toUtf8().size();
                    return std::pair(start, start + QStringView(chunk).sliced(index, needle.size()).toUtf8().size());
                }
                if (begin <= from)
                    break;
                // Going backwards, the next chunk ends the overlap past this chunk's start, but at
                // least one byte back.
                at = charStart(std::min(at - 1, begin + overlap));
            }
        }
        return std::nullopt;
    };
    std::optional<std::pair<qsizetype, qsizetype>> match;
    if (!backwards) {
        // If the second, whole-text search is the one that succeeds, it can find the current
        // selection again when that is the only match.
        match = search(selectionEnd(), size);
        if (!match)
            match = search(0, size);
    } else {
        match = search(0, selectionStart());
        if (!match)
            match = search(0, size);
    }
    if (!match)
        return false;
    setSelection(match->first, match->second);
    ensureVisible(match->first);
    return true;
}

int TextView::pageRows() const
{
    const double rowHeight = QFontMetricsF(font()).lineSpacing();
    // For example, a viewport 300 high with margins of 4 and a line spacing of 16 gives 292 / 16,
    // so 18 rows.
    return std::max(1, int((viewport()->height() - 2 * margin) / rowHeight));
}

int TextView::shownRows() const
{
    // Those wholly in view, but for the last, which the next page shows again.
    int whole = 0;
    for (const DrawnRow& row : m_drawn) {
        // A row's bottom is the next drawn row's top; for the last drawn row it is its top plus
        // one line spacing.
        const double bottom = &row + 1 < m_drawn.data() + m_drawn.size() ? (&row + 1)->top : row.top + QFontMetricsF(font()).lineSpacing();
        whole += bottom <= viewport()->height();
    }
    // For example, 20 whole rows give a page step of 19, so the last row reappears at the top of
    // the next page.
    return std::max(1, whole > 1 ? whole - 1 : whole);
}

void TextView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const qint64 total = m_rows->totalRows();
    const int page = pageRows();
    // The scroll bar counts rows: its maximum is the total rows less a page, clamped into an int,
    // and its value is the top row's index.
    const int maximum = int(std::clamp<qint64>(total - page, 0, INT_MAX));
    // Setting the range or value can call scrollContentsBy, which returns early while this flag is
    // set, so m_top is not rebuilt from the bar's value.
    m_settingBar = true;
    bar->setRange(0, maximum);
    bar->setPageStep(page);
    bar->setSingleStep(1);
    bar->setValue(int(std::clamp<qint64>(m_rows->indexOf({m_top.line, m_top.row}), 0, maximum)));
    m_settingBar = false;
}

void TextView::setTop(Place place, bool keepAnchor)
{
    // setTop clears the flag; scrollToEnd sets it again after calling setTop.
    m_endUnpainted = false;
    // The resize anchor survives only moves made on behalf of a resize or a pending place
    // (keepAnchor).
    if (!keepAnchor)
        m_resizeAnchor.reset();
    place.line = std::clamp<qsizetype>(place.line, 0, m_text->lineCount() - 1);
    // The row is not checked against the line's rows here; a paint of a row past a line's exact
    // end goes on to the next line.
    place.row = std::max<qsizetype>(0, place.row);
    m_top = place;
    updateScrollBar();
    viewport()->update();
}

qsizetype TextView::topLine() const
{
    return m_top.line;
}

qsizetype TextView::topRow() const
{
    return m_top.row;
}

void TextView::scrollContentsBy(int, int)
{
    if (m_settingBar)
        return;
    forgetPendingMoves();
    m_endUnpainted = false;
    // The user moved the bar: the top becomes the row at its value, and pending moves are dropped
    // because this move comes later.
    const TextRows::Place place = m_rows->placeAt(verticalScrollBar()->value());
    m_top = {place.line, place.row};
    viewport()->update();
}

void TextView::forgetPendingMoves()
{
    m_endPending = false;
    m_visiblePending.reset();
    m_topPending.reset();
    m_resizeAnchor.reset();
}

TextView::Place TextView::rowsAbove(Place place, qsizetype count)
{
    QElapsedTimer clock;
    clock.start();
    while (count > 0) {
        if (place.row >= count) {
            place.row -= count;
            break;
        }
        count -= place.row + 1;
        if (place.line == 0) {
            place.row = 0;
            break;
        }
        --place.line;
        const auto last = m_rows->lastRowOf(place.line, &clock, sliceMs);
        // If the previous line's last row is not laid out within the slice, its estimated row
        // count stands in.
        place.row = last ? last->row : std::max<qsizetype>(0, m_rows->rowsOf(place.line) - 1);
    }
    while (count < 0) {
        // Down: laid out as far as the rows are passed. A long line not laid out that far within
        // the slice stops the move at its last row known: its count beyond is only an estimate.
        if (m_rows->row({place.line, place.row + 1}, &clock, sliceMs)) {
            ++place.row;
        } else if (!m_rows->rowsAreExact(place.line)) {
            break;
        } else if (place.line + 1 < m_text->lineCount()) {
            ++place.line;
            place.row = 0;
        } else {
            break;
        }
        ++count;
    }
    return place;
}

bool TextView::endFitsBelow(Place place)
{
    QElapsedTimer clock;
    clock.start();
    // This checks whether the rows from place to the end of the text fit in the viewport height
    // less one margin, in which case setting the top there would leave room below the end.
    const double room = viewport()->height() - margin;
    double height = 0;
    for (;;) {
        const auto row = m_rows->row({place.line, place.row}, &clock, sliceMs);
        if (!row) {
            if (!m_rows->rowsAreExact(place.line) || place.row < m_rows->rowsOf(place.line))
                return false; // more of a long line, not laid out yet
            if (place.line + 1 >= m_text->lineCount())
                return true;
            ++place.line;
            place.row = 0;
            continue;
        }
        height += row->height;
        if (height > room)
            return false;
        ++place.row;
    }
}

void TextView::setTopAtMost(Place place)
{
    if (endFitsBelow(place))
        scrollToEnd();
    else
        setTop(place);
}

void TextView::scrollToTop()
{
    forgetPendingMoves();
    setTop({});
}

// This sets the top so the text's last row ends at the bottom, by walking up from the last row and
// adding row heights until the next row would not fit.
void TextView::scrollToEnd()
{
    m_endPending = false;
    QElapsedTimer clock;
    clock.start();
    const qsizetype lastLine = m_text->lineCount() - 1;
    const auto last = m_rows->lastRowOf(lastLine, &clock, sliceMs);
    if (!last) {
        // A long last line: its rows are laid out in slices, shown as they come.
        m_endPending = true;
        // The top is estimated a page above the last line's counted rows; m_finish tries again
        // once more rows are laid out.
        setTop({lastLine, std::max<qsizetype>(0, m_rows->rowsOf(lastLine) - pageRows())});
        m_finish.start();
        return;
    }
    // Up from the last row while the rows fit. A long line above whose rows are not all laid
    // out yet is shown as far as they are, and laid out further in slices.
    Place top{last->line, last->row};
    double height = 0;
    const double room = viewport()->height() - margin;
    for (Place place = top;;) {
        const auto row = m_rows->row({place.line, place.row}, &clock, sliceMs);
        if (!row && !m_rows->rowsAreExact(place.line)) {
            m_endPending = true;
            top = {place.line, std::max<qsizetype>(0, m_rows->rowsLaidOut(place.line) - pageRows())};
            m_finish.start();
            break;
        }
        if (!row || height + row->height > room)
            break;
        height += row->height;
        top = place;
        // The first row of the text is as far up as the top can go.
        if (place.row == 0 && place.line == 0)
            break;
        place = rowsAbove(place, 1);
    }
    setTop(top);
    // Set after setTop, which clears it: until the next paint, textAppended, setText and
    // resizeEvent take the view to be at the end.
    m_endUnpainted = true;
}

bool TextView::isAtEnd() const
{
    // With nothing drawn, only an empty text counts as at the end.
    if (m_drawn.empty())
        return m_text->size() == 0;
    const DrawnRow& last = m_drawn.back();
    // At the end means the last drawn row is the exactly counted last row of the last line.
    return last.line == m_text->lineCount() - 1 && last.end >= m_text->size() && m_rows->rowsAreExact(last.line)
        && last.row + 1 >= m_rows->rowsOf(last.line);
}

// The place of the row that holds `offset`; none yet when the rows of a long line up to it are
// still being laid out: the view shows them as they come, and `pending` is asked for again in the
// next turn of the event loop.
std::optional<TextView::Place> TextView::placeOfSoon(qsizetype offset, std::optional<qsizetype>& pending)
{
    QElapsedTimer clock;
    clock.start();
    if (const auto place = m_rows->placeOf(offset, &clock, sliceMs))
        return Place{place->line, place->row};
    const qsizetype line = m_text->lineAt(offset);
    // keepAnchor keeps a resize's anchor. The top goes a page above the rows laid out so far, so
    // they show while the rest are laid out.
    setTop({line, std::max<qsizetype>(0, m_rows->rowsLaidOut(line) - pageRows())}, true);
    pending = offset;
    m_finish.start();
    return std::nullopt;
}

void TextView::showAtTop(qsizetype offset)
{
    const auto place = placeOfSoon(offset, m_topPending);
    // The row holding offset goes to the top, unless the rows from there to the end would leave
    // room below, in which case the view scrolls to the end.
    if (place && endFitsBelow(*place))
        scrollToEnd();
    else if (place)
        setTop(*place, true);
}

void TextView::ensureVisible(qsizetype offset)
{
    const auto place = placeOfSoon(offset, m_visiblePending);
    if (!place)
        return;
    const qint64 index = m_rows->indexOf({place->line, place->row});
    const qint64 top = m_rows->indexOf({m_top.line, m_top.row});
    const bool shown = std::any_of(m_drawn.begin(), m_drawn.end(), [&](const DrawnRow& row) {
        return row.line == place->line && row.row == place->row && row.top + QFontMetricsF(font()).lineSpacing() <= viewport()->height();
    });
    // This does nothing when the row was drawn with its whole line height inside the viewport.
    // Before any paint, it does nothing when the row's index falls within a page below the top.
    if (shown || (m_drawn.empty() && index >= top && index < top + pageRows()))
        return;
    // Otherwise the row is put a third of a page below the top. For example, 18 rows a page puts
    // it 6 rows down.
    setTopAtMost(rowsAbove({place->line, place->row}, pageRows() / 3));
}

std::vector<qsizetype> TextView::rowStartsOf(qsizetype line)
{
    return m_rows->rowStarts(line);
}

std::size_t TextView::keptLayouts() const
{
    return m_rows->keptLayouts();
}

std::size_t TextView::rowMemoryUsage() const
{
    return m_rows->memoryUsage();
}

void TextView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The total is compared after drawing, because laying out rows while painting can change the
    // count.
    const qint64 totalBefore = m_rows->totalRows();
    m_drawn.clear();
    // The paint refills m_drawn, so isAtEnd reads the real rows from now on.
    m_endUnpainted = false;
    QElapsedTimer clock;
    clock.start();
    const QPalette colours = palette();
    painter.setPen(colours.color(QPalette::Text));
    QTextCharFormat selected;
    selected.setBackground(colours.brush(QPalette::Highlight));
    selected.setForeground(colours.brush(QPalette::HighlightedText));
    const double width = viewport()->width();
    // Only the first row of the text gets the top margin; further down, rows start at the
    // viewport's edge.
    double y = m_top.line == 0 && m_top.row == 0 ? margin : 0;
    Place place = m_top;
    bool cutShort = false;
    const qsizetype selectionFrom = selectionStart();
    const qsizetype selectionTo = selectionEnd();
    while (y < viewport()->height() && place.line < m_text->lineCount()) {
        const auto row = m_rows->row({place.line, place.row}, &clock, sliceMs);
        if (!row) {
            // Past a line's exact last row the paint goes on to the next line. A row not laid out
            // within the slice ends the paint, and m_finish paints again.
            if (m_rows->rowsAreExact(place.line) && place.row >= m_rows->rowsOf(place.line)) {
                ++place.line;
                place.row = 0;
                continue;
            }
            cutShort = true;
            break;
        }
        const QTextLine& line = row->line;
        const QPointF origin(margin, y - line.y());
        QList<QTextLayout::FormatRange> selections;
        if (selectionFrom < row->end && selectionTo > row->start) {
            // Selection byte offsets are mapped to positions in the row's laid-out text, relative
            // to its byteBase.
            const int from = row->text->positionOf(std::max(selectionFrom, row->start) - row->byteBase);
            const int to = row->text->positionOf(std::min(selectionTo, row->end) - row->byteBase);
            if (to > from)
                selections.push_back({from, to - from, selected});
        }
        // The layout draws each of its lines near the rectangle given: only this one's, once.
        const QRectF rowRect(0, y, width, row->height);
        painter.save();
        painter.setClipRect(rowRect);
        row->layout->draw(&painter, origin, selections, rowRect);
        painter.restore();
        // The pictures of the emoji over their stand-ins.
        const int start = line.textStart();
        const int end = start + line.textLength();
        const auto& emoji = row->text->emoji;
        // This lower_bound needs the emoji sorted by position.
        auto e = std::lower_bound(emoji.begin(), emoji.end(), start,
                                  [](const LaidOutText::Emoji& a, int position) { return a.position < position; });
        for (; e != emoji.end() && e->position < end; ++e) {
            // The smaller x of the two cursor edges is used, so a right-to-left cluster starts at
            // its left edge.
            const double x = std::min(line.cursorToX(e->position), line.cursorToX(e->position + 1));
            richtext::drawEmojiPicture(painter, QPointF(origin.x() + x, origin.y() + line.y() + line.ascent()),
                                       m_rows->emojiFace().picture(e->cluster));
        }
        m_drawn.push_back({place.line, place.row, row->start, row->end, int(y), row->line.naturalTextWidth()});
        y += row->height;
        ++place.row;
    }
    if (cutShort)
        m_finish.start();
    if (m_rows->totalRows() != totalBefore)
        QMetaObject::invokeMethod(this, &TextView::updateScrollBar, Qt::QueuedConnection);
    m_settle.start();
}

// This lays out, in slices of settleSliceMs, the unfinished long lines from the top through the
// last drawn line, and then the text's last line (lastShown + 1 maps to lastLine). That gives
// exact counts for the scroll bar and for scrolling to the end. It stops at the first line not
// finished, and the timer brings it back.
void TextView::settleRows()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 before = m_rows->totalRows();
    const qsizetype lastLine = m_text->lineCount() - 1;
    const qsizetype lastShown = m_drawn.empty() ? m_top.line : m_drawn.back().line;
    bool more = false;
    for (qsizetype line = m_top.line; line <= lastShown + 1 && line <= lastLine && !more; ++line) {
        const qsizetype settled = line > lastShown ? lastLine : line;
        if (m_rows->isLong(settled) && !m_rows->rowsAreExact(settled))
            more = !m_rows->lastRowOf(settled, &clock, settleSliceMs);
    }
    if (m_rows->totalRows() != before)
        updateScrollBar();
    if (more)
        m_settle.start();
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const double before = m_rows->width();
    // A view at the end stays there, following what is added; else the text at the top when the
    // resizing began: each width keeps it in view, with no room left below the end.
    const bool atEnd = m_endUnpainted || isAtEnd();
    // The anchor is taken only at the first step of a resize and is kept by showAtTop's keepAnchor
    // moves, so many widths in a row do not drift. A view at the very top needs no anchor.
    if (!atEnd && !m_resizeAnchor && (m_top.line != 0 || m_top.row != 0)) {
        if (const auto top = m_rows->row({m_top.line, m_top.row}))
            m_resizeAnchor = top->start;
    }
    applyWidth();
    if (atEnd)
        scrollToEnd();
    else if (m_rows->width() != before && m_resizeAnchor)
        showAtTop(*m_resizeAnchor);
    else if (endFitsBelow(m_top))
        scrollToEnd();
    else
        updateScrollBar();
}

QRect TextView::rectOf(qsizetype offset) const
{
    // An offset equal to a row's end belongs to the first drawn row that ends there. An offset not
    // drawn gives an empty rectangle.
    for (const DrawnRow& drawn : m_drawn) {
        if (offset < drawn.start || offset > drawn.end)
            continue;
        const auto row = m_rows->row({drawn.line, drawn.row});
        if (!row)
            return QRect(margin, drawn.top, 1, int(QFontMetricsF(font()).height()));
        const double x = row->line.cursorToX(row->text->positionOf(offset - row->byteBase));
        return QRect(int(margin + x), drawn.top, 1, int(std::ceil(row->height)));
    }
    return {};
}

qsizetype TextView::offsetAt(const QPoint& point) const
{
    if (m_drawn.empty())
        return 0;
    // Points above the first drawn row map to its start. Points below the last drawn row use the
    // last row.
    if (point.y() < m_drawn.front().top)
        return m_drawn.front().start;
    const DrawnRow* hit = &m_drawn.back();
    for (const DrawnRow& drawn : m_drawn) {
        if (point.y() < drawn.top) {
            // The hit row is the last one whose top is at or above the point; the first row cannot
            // be passed here because the point is not above it.
            hit = &drawn - 1;
            break;
        }
    }
    const auto row = m_rows->row({hit->line, hit->row});
    if (!row)
        return hit->start;
    const int position = row->line.xToCursor(point.x() - margin);
    // The x position gives a cursor position and then a byte, kept within the row's byte range.
    return std::clamp(row->byteBase + row->text->byteOf(position), hit->start, hit->end);
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    // A move asked for by a key is the place now, not one asked for before and still to come
    // (a resize's kept text, a place whose rows were still being laid out).
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        forgetPendingMoves();
        break;
    default:
        break;
    }
    switch (event->key()) {
    case Qt::Key_Home:
        scrollToTop();
        // With Shift held, Home and End only scroll and keep the selection.
        if (!(event->modifiers() & Qt::ShiftModifier))
            setSelection(0, 0);
        return;
    case Qt::Key_End:
        scrollToEnd();
        if (!(event->modifiers() & Qt::ShiftModifier))
            setSelection(m_text->size(), m_text->size());
        return;
    case Qt::Key_Up:
        // Up and Down scroll the view by a row and leave the selection as it is.
        setTop(rowsAbove(m_top, 1));
        return;
    case Qt::Key_Down:
        setTopAtMost(rowsAbove(m_top, -1));
        return;
    case Qt::Key_PageUp:
        setTop(rowsAbove(m_top, shownRows()));
        return;
    case Qt::Key_PageDown:
        setTopAtMost(rowsAbove(m_top, -shownRows()));
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const qsizetype at = offsetAt(event->position().toPoint());
    if (event->modifiers() & Qt::ShiftModifier)
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
    m_selecting = true;
    m_lastMouse = event->position().toPoint();
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting)
        return QAbstractScrollArea::mouseMoveEvent(event);
    m_lastMouse = event->position().toPoint();
    setSelection(m_anchor, offsetAt(m_lastMouse));
    // Dragging above or below the viewport starts the auto-scroll timer, and coming back inside
    // stops it.
    const bool outside = m_lastMouse.y() < 0 || m_lastMouse.y() >= viewport()->height();
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
}

void TextView::autoScroll()
{
    if (!m_selecting) {
        m_autoScroll.stop();
        return;
    }
    if (m_lastMouse.y() < 0)
        setTop(rowsAbove(m_top, 1));
    else
        setTopAtMost(rowsAbove(m_top, -1));
    // The repaint happens at once, so m_drawn holds the new rows before offsetAt reads it.
    repaint(); // the rows drawn, for the place under the mouse
    setSelection(m_anchor, offsetAt(m_lastMouse));
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_selecting)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    m_selecting = false;
    m_autoScroll.stop();
    offerSelection();
}

void TextView::offerSelection() const
{
    // Where the platform has a selection clipboard, a finished selection is put there too.
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TextView::selectWordAt(const QPoint& point)
{
    const qsizetype at = offsetAt(point);
    const qsizetype line = m_text->lineAt(at);
    const qsizetype start = m_text->lineStart(line);
    const qsizetype end = m_text->lineEnd(line);
    // Around the place, within a few hundred bytes of it.
    const qsizetype from = std::max(start, at - 512);
    const qsizetype to = std::min(end, at + 512);
    qsizetype lead = from;
    while (lead > start && (static_cast<unsigned char>(m_text->bytes()[lead]) & 0xC0) == 0x80)
        --lead;
    qsizetype tail = to;
    while (tail < end && (static_cast<unsigned char>(m_text->bytes()[tail]) & 0xC0) == 0x80)
        ++tail;
    const QString text = m_text->text(lead, tail);
    // The point's UTF-16 index is found by decoding the text before it.
    const qsizetype position = m_text->text(lead, at).size();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(position);
    // If the point is already at a word's start, that start is kept; otherwise the word starts at
    // the previous boundary.
    const qsizetype wordStart = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
        ? position
        : words.toPreviousBoundary();
    words.setPosition(position);
    const qsizetype wordEnd = words.toNextBoundary();
    if (wordStart < 0 || wordEnd < 0)
        return;
    // Both boundaries are turned back into byte offsets by encoding the text before them.
    setSelection(lead + QStringView(text).first(wordStart).toUtf8().size(), lead + QStringView(text).first(wordEnd).toUtf8().size());
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseDoubleClickEvent(event);
    selectWordAt(event->position().toPoint());
    offerSelection();
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Copy"), this, &TextView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("Select All"), this, &TextView::selectAll);
    menu.exec(event->globalPos());
}

void TextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The paint reads its colours from the palette, so a palette change needs a repaint.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

} // namespace textviewer
