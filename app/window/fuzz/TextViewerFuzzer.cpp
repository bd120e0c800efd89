// Bytes decoded as a text file, its first byte the width of the view: the text (its line ends made
// spaces) repeated into one line just long enough to be laid out in three segments, shown in the
// text viewer at that width without its last repetition, its rows counted, then the repetition
// appended (a line that grows keeps what it knew at any width); its rows worked out (counted where
// the text is plain, segment by segment elsewhere) and compared with the rows one QTextLayout
// gives the whole line; then painted at its top, its middle and its end and hit-tested there; a
// copy of the whole gives the text back. The view is never put on screen: it paints into images
// alone.
#include "window/FileTextDecoding.h"
#include "window/GrammarCodeHighlighter.h"
#include "window/TextView.h"

#include "../src/TextRows.h"

#include "richtext/gui/QtConversions.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

using namespace quillora;

namespace {

// A long line, just long enough for its rows to be laid out in three segments (two cuts).
constexpr qsizetype lineBytes = TextRows::longLineBytes + 3000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int width = 40 + int(data[0]) * 5; // 40 to 1315 pixels of row
    auto decoded = decodeFileBytes(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)),
                                   QUrl::fromLocalFile(QStringLiteral("/fuzz/line.txt")));
    if (!std::holds_alternative<QByteArray>(decoded) || std::get<QByteArray>(decoded).isEmpty())
        return 0;
    QByteArray piece = std::get<QByteArray>(decoded);
    piece.replace('\n', ' ').replace('\r', ' ');
    QByteArray line;
    while (line.size() < lineBytes)
        line += piece;
    const auto text = std::make_shared<TextLines>(line.first(line.size() - piece.size()));

    TextView view;
    view.resize(width + 2 * TextView::margin + view.verticalScrollBar()->sizeHint().width(), 300);
    view.viewport()->grab(); // sized as shown, though never on screen
    view.setText(text, nullptr, false);
    view.rowStartsOf(0);
    const qsizetype had = text->size();
    text->append(piece);
    view.textAppended(had, 1);

    // The rows as the view works them out, segment by segment, and as one layout gives them.
    const QFont font = richtext::toQFont(GrammarCodeHighlighter::displayFont());
    const std::vector<qsizetype> counted = view.rowStartsOf(0);
    if (counted != TextRows::wholeLineRows(*text, 0, view.rowWidth(), font)) {
        std::fprintf(stderr, "rows of the line in segments differ from the whole line's at width %g\n", view.rowWidth());
        std::abort();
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
    return 0;
}
