// Bytes decoded as a text file, its first byte the width of the view: the text (its line ends made
// spaces; where it is ASCII, its break chances found quickly must be the boundary finder's) repeated
// into one long line (past 64 KiB for one in eight of the inputs whose first byte is 32 more than a
// multiple of 64, at 200 pixels or more, as a hash of the bytes chooses), shown in the text viewer
// at that width: whole and in colours (an input of odd length), or without its last repetition,
// its rows worked out, then the repetition appended (a line that grows keeps what it knew at any
// width and its rows but for the last); for one input in sixteen (of those past 64 KiB, one in 64)
// its rows must be the greedy fill of the width as worked out slowly from its definition
// (tests/GreedyRows.h); then painted at its top, its middle and its end and hit-tested there (the
// rows drawn must be those worked out); a copy of the whole gives the text back. Then the text with
// its own lines, shown from a beginning (cut anywhere, a character cut at its end left out) at its
// end and grown to the whole as a file written to is: indexed as the whole is, painted, selected
// and copied back whole. The view is never put on screen: it paints into images alone, 120 pixels
// high (a few rows at each place).
#include "textviewer/AsciiLineBreaks.h"
#include "textviewer/FileTextDecoding.h"
#include "textviewer/TextColours.h"
#include "textviewer/TextRows.h"
#include "textviewer/view/TextView.h"

#include "GreedyRows.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QScrollBar>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

using namespace textviewer;

namespace {

// One past the 64 KiB that a window of a long line's break chances holds.
constexpr qsizetype longerLineBytes = 66 * 1024;

// A hash of the input's bytes (FNV-1a), which chooses the costlier checks for a share of the
// inputs, the same again when an input is run again; its high bits, where every byte has mixed
// in (its low bits hold only the bytes' low bits). A choice the mutations keep, as they mostly
// keep the first byte, would be taken by as many of the inputs run as the corpus holds of them.
std::uint32_t hashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Whether the rows are held to the slow fill from their definition too: for one input in sixteen,
// and of those with the line past 64 KiB one in four. That fill lays out every row it tries alone,
// several times the view's own cost; the other inputs are held to the view's own rows, drawn as
// counted, and run several times as many.
bool checkedByDefinition(std::uint32_t hash, bool longer)
{
    return hash >> 28 == 0 && (!longer || (hash >> 20) % 4 == 0);
}

// Whether the line is the one past 64 KiB: for one in eight of the inputs whose first byte chooses
// it (at 200 pixels or more). Its fill costs some fifteen times the shorter line's.
bool longerLine(std::uint8_t first, std::uint32_t hash)
{
    return first % 64 == 32 && (hash >> 26) % 8 == 0;
}

// Colours over the text as a highlighter gives them, whose edges cut QTextLayout's items: a run
// ends after each character whose first byte is odd, of a colour that byte chooses (or none).
std::shared_ptr<TextColours> coloursOf(QByteArrayView bytes)
{
    auto colours = std::make_shared<TextColours>();
    colours->palette = {qRgb(200, 40, 40), qRgb(40, 150, 40), qRgb(40, 40, 200)};
    bool runEnded = true;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        do
            ++i;
        while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80);
        const std::uint32_t colour = lead % 4 == 3 ? TextColours::noColour : lead % 4;
        if (runEnded && (colours->runs.empty() || colours->runs.back().colour != colour))
            colours->runs.push_back({0, colour});
        colours->runs.back().end = std::uint32_t(i);
        runEnded = lead % 2 == 1;
    }
    return colours;
}

// The font text files are shown in: the system's fixed-pitch font at 13 pixels.
QFont shownFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int width = 40 + int(data[0]) * 5; // 40 to 1315 pixels of row
    auto decoded = decodeFileBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)),
                                   QStringLiteral("txt"));
    if (!std::holds_alternative<QByteArray>(decoded) || std::get<QByteArray>(decoded).isEmpty())
        return 0;
    QByteArray piece = std::get<QByteArray>(decoded);
    piece.replace('\n', ' ').replace('\r', ' ');
    // The break chances of ASCII found quickly are those the boundary finder finds.
    std::vector<std::uint8_t> quick;
    if (asciiLineBreaks(std::string_view(piece.constData(), std::size_t(piece.size())), quick)
        && quick != greedy::lineBreaks(std::string_view(piece.constData(), std::size_t(piece.size())))) {
        std::fprintf(stderr, "the quick break chances of \"%s\" are not the finder's\n", piece.constData());
        std::abort();
    }
    // A line long enough to be filled greedily before its last repetition is appended: the fill's
    // cost grows with the line, and the longer ones are the rarer.
    const std::uint32_t hash = hashOf(data, size);
    const bool longer = longerLine(data[0], hash);
    const qsizetype lineBytes = longer ? longerLineBytes : TextRows::longLineBytes + 1 + piece.size();
    QByteArray line;
    while (line.size() < lineBytes)
        line += piece;
    const auto text = std::make_shared<LineIndexedText>(line.first(line.size() - piece.size()));

    const QFont font = shownFont();
    TextView view(font);
    view.resize(width + 2 * TextView::margin + view.verticalScrollBar()->sizeHint().width(), 120);
    view.viewport()->grab(); // sized as shown, though never on screen
    // An input of odd length: the line whole, in colours. Else without its last repetition, its
    // rows counted, then the repetition appended.
    std::shared_ptr<TextColours> colours;
    if (size % 2 == 1) {
        text->append(piece);
        colours = coloursOf(text->bytes());
        view.setText(text, colours, std::nullopt);
    } else {
        view.setText(text, nullptr, std::nullopt);
        view.rowStartsOf(0);
        const qsizetype had = text->size();
        text->append(piece);
        view.textAppended(had, 1);
    }

    // The rows as the view works them out, and as their definition gives them.
    const std::vector<qsizetype> counted = view.rowStartsOf(0);
    if (checkedByDefinition(hash, longer)) {
        const std::vector<qsizetype> greedy = greedy::rowStarts(*text, 0, view.rowWidth(), font);
        if (counted != greedy) {
            const auto differ = std::mismatch(counted.begin(), counted.end(), greedy.begin(), greedy.end());
            std::fprintf(stderr, "rows differ from the greedy fill at width %g from row %lld: %lld, %lld\n", view.rowWidth(),
                         qlonglong(differ.first - counted.begin()), qlonglong(differ.first != counted.end() ? *differ.first : -1),
                         qlonglong(differ.second != greedy.end() ? *differ.second : -1));
            std::abort();
        }
    }

    // Drawn at its top, its middle and its end: the same rows.
    QScrollBar& bar = *view.verticalScrollBar();
    for (const int place : {0, bar.maximum() / 2, bar.maximum()}) {
        bar.setValue(place);
        view.viewport()->grab();
        view.offsetAt(view.viewport()->rect().center());
        for (const TextView::DrawnRow& drawn : view.drawnRows()) {
            if (drawn.line == 0 && drawn.start != counted[std::size_t(drawn.row)]) {
                std::fprintf(stderr, "row %lld drawn from %lld, counted from %lld\n", qlonglong(drawn.row), qlonglong(drawn.start),
                             qlonglong(counted[std::size_t(drawn.row)]));
                std::abort();
            }
        }
    }
    view.selectAll();
    view.copy();
    if (QApplication::clipboard()->text() != QString::fromUtf8(line))
        std::abort();

    // The text as the file has it, lines and all, shown at its end from a beginning the first byte
    // chooses, then grown to the whole as a log is written to: indexed as the whole is, followed at
    // its end, and copied back whole. The beginning is cut where a writer's flush may end, inside a
    // character too, and decoded as a changed file is: up to its last whole character.
    const QByteArray& whole = std::get<QByteArray>(decoded);
    const qsizetype flushed = qsizetype(data[0]) * whole.size() / 256;
    qsizetype cut = flushed;
    while (cut > 0 && cut < whole.size() && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80)
        --cut;
    auto beginning = decodeFileBytes(whole.first(flushed), QStringLiteral("txt"), true);
    // Decoding drops a byte order mark at the start, which the whole has only when the file had two.
    const qsizetype dropped = whole.startsWith("\xEF\xBB\xBF") && cut >= 3 ? 3 : 0;
    if (!std::holds_alternative<QByteArray>(beginning)
        || std::get<QByteArray>(beginning) != QByteArrayView(whole).sliced(dropped, cut - dropped)) {
        std::fprintf(stderr, "the first %lld bytes are not decoded up to their last whole character\n", qlonglong(flushed));
        std::abort();
    }
    if (dropped)
        return 0;
    const auto grown = std::make_shared<LineIndexedText>(std::get<QByteArray>(std::move(beginning)));
    view.setText(grown, nullptr, std::nullopt);
    view.scrollToEnd();
    view.viewport()->grab();
    const qsizetype oldSize = grown->size();
    const qsizetype oldLines = grown->lineCount();
    grown->append(QByteArrayView(whole).sliced(cut));
    view.textAppended(oldSize, oldLines);
    view.selectAll();
    view.viewport()->grab();
    view.offsetAt(view.viewport()->rect().center());
    const LineIndexedText indexed(whole);
    if (grown->lineCount() != indexed.lineCount()) {
        std::fprintf(stderr, "%lld lines grown, %lld indexed whole\n", qlonglong(grown->lineCount()), qlonglong(indexed.lineCount()));
        std::abort();
    }
    for (qsizetype i = 0; i < indexed.lineCount(); ++i) {
        if (grown->lineStart(i) != indexed.lineStart(i) || grown->lineEnd(i) != indexed.lineEnd(i)) {
            std::fprintf(stderr, "line %lld grown at [%lld, %lld), indexed whole at [%lld, %lld)\n", qlonglong(i),
                         qlonglong(grown->lineStart(i)), qlonglong(grown->lineEnd(i)), qlonglong(indexed.lineStart(i)),
                         qlonglong(indexed.lineEnd(i)));
            std::abort();
        }
    }
    view.copy();
    if (QApplication::clipboard()->text() != QString::fromUtf8(whole))
        std::abort();
    return 0;
}
