// Program output -> a terminal view -> its screen painted offscreen in the system's fonts. The
// input is fed in pieces of varying size; after each the view is resized to one of a few terminal
// sizes, which the cuts choose, so that the output is reflowed from each size to each. After about
// every other piece, and after the last, it is painted whole and then the caret's cell alone, as
// its blink repaints it; at the end once more scrolled back half a screen with everything
// selected. What a shell pane takes the view takes too: images, colours, links, double-size rows
// and any character.
#include "terminal/Terminal.h"
#include "terminal/view/TerminalView.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

// Columns and rows: one that wraps nearly everything, long lines, and a window's.
constexpr QSize sizes[] = {{7, 3}, {200, 2}, {80, 24}};

void paint(terminal::TerminalView& view, const QRegion& region = {})
{
    static QImage image;
    const QSize size = view.size();
    if (image.width() < size.width() || image.height() < size.height())
        image = QImage(size.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
    view.render(&image, QPoint(), region);
}

// The view at `cells`, and when `painted` painted whole and then the caret's cell alone, as its
// blink repaints it.
void showAt(terminal::TerminalView& view, QSize cells, bool painted)
{
    view.resize(cells.width(), cells.height());
    static_cast<QWidget&>(view).resize(view.getOptimalFrameSize());
    if (!painted)
        return;
    paint(view);
    paint(view, QRegion(view.caretFrame().toAlignedRect()));
}

// Scrolled back half a screen with everything selected.
void paintScrolledBackSelected(terminal::TerminalView& view)
{
    view.scrollUp(view.terminal().rows() / 2);
    view.selectAll();
    paint(view);
    view.selectNone();
    view.ensureCaretIsVisible();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A view of its own for each input, in the pane's font, so that a finding does not depend on
    // what the glyph cache kept from the inputs before.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    auto view = std::make_unique<terminal::TerminalView>(nullptr, font);
    view->configureNativeColors();
    // The margins the window keeps around the pane's cells for its focus ring: the cells are
    // painted moved in from the view's corner, as they are there.
    view->setContentsMargins(3, 3, 3, 3);
    view->show();
    // Pieces of 1 to 1,024 bytes, cut where the input's length says, so that a sequence is split
    // at different places in different inputs; the same state picks the size after each piece and
    // whether it is painted there.
    std::uint32_t state = static_cast<std::uint32_t>(size) * 2654435761u | 1;
    for (std::size_t at = 0; at < size;) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + state % 1024);
        view->feed(std::string_view(reinterpret_cast<const char*>(data) + at, piece));
        at += piece;
        showAt(*view, sizes[(state >> 10) % std::size(sizes)], at == size || (state >> 12) % 2);
    }
    paintScrolledBackSelected(*view);
    view.reset();
    // What the view's window left queued (its showing, exposure and resizing) is delivered and
    // freed now. An input that leaves more blocks allocated than it found is run again and the
    // whole heap searched for a leak, which costs several times the input's own work.
    QCoreApplication::processEvents();
    return 0;
}
