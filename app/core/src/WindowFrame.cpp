/*
 * Saves a window's geometry and maximized state as text, reads it back while rejecting anything
 * malformed, and moves a saved frame onto one of the current screens. The text is x, y, width and
 * height as integers, with the word "maximized" as an optional fifth word. placedOn picks the
 * screen the frame overlaps most, or the screen nearest its centre when it overlaps none, then
 * shrinks the frame to fit that screen and clamps its position inside it.
 */
#include "core/WindowFrame.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <limits>

namespace quillora {
namespace {

constexpr QLatin1StringView maximizedWord("maximized");
// Equals 1048576 (2^20).
constexpr int coordinateLimit = 1 << 20;

std::int64_t overlap(const QRect& a, const QRect& b)
{
    // Areas are computed in 64 bits: sides up to 2^20 give areas up to 2^40, which int cannot
    // hold.
    const QRect common = a & b;
    return common.isEmpty() ? 0 : std::int64_t(common.width()) * common.height();
}

// How far a point lies outside a rectangle, along both axes.
std::int64_t distance(const QPoint& point, const QRect& rect)
{
    const std::int64_t dx = std::max({std::int64_t(rect.left()) - point.x(), std::int64_t(point.x()) - rect.right(), std::int64_t(0)});
    const std::int64_t dy = std::max({std::int64_t(rect.top()) - point.y(), std::int64_t(point.y()) - rect.bottom(), std::int64_t(0)});
    // Returns the squared distance, which orders candidates like the true distance without a
    // square root, and is 0 for a point inside; a point at (10, 5) beside a rectangle starting at
    // left 20 that spans y 5 gives dx 10, dy 0, result 100.
    return dx * dx + dy * dy;
}

} // namespace

QString WindowFrame::text() const
{
    QString text = QStringLiteral("%1 %2 %3 %4").arg(geometry.x()).arg(geometry.y()).arg(geometry.width()).arg(geometry.height());
    if (maximized)
        text += u' ' + maximizedWord;
    return text;
}

std::optional<WindowFrame> WindowFrame::fromText(const QString& text)
{
    const QStringList words = text.split(u' ');
    // Exactly four words, or five with "maximized" last. Splitting keeps empty parts, so "1  2 3"
    // yields four words, one of them empty, and fails the number check below.
    if (words.size() != 4 && !(words.size() == 5 && words[4] == maximizedWord))
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = words[i].toInt(&ok);
        // Far beyond any desktop, and small enough that the rectangle's edges never overflow.
        if (!ok || std::abs(numbers[i]) > coordinateLimit)
            return std::nullopt;
    }
    // Zero or negative sizes are rejected; negative positions pass, since screens can lie left of
    // or above the origin.
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    // Five words can only mean maximized, because the word check above allowed a fifth word only
    // when it is that one.
    return WindowFrame{QRect(numbers[0], numbers[1], numbers[2], numbers[3]), words.size() == 5};
}

WindowFrame WindowFrame::placedOn(const QList<QRect>& screens) const
{
    if (screens.isEmpty())
        return *this;
    const QRect* screen = &screens.first();
    // With a strict comparison from 0, the first loop picks a screen only for a positive overlap,
    // and ties keep the earlier screen.
    std::int64_t bestOverlap = 0, nearest = std::numeric_limits<std::int64_t>::max();
    for (const QRect& candidate : screens) {
        if (const std::int64_t area = overlap(geometry, candidate); area > bestOverlap) {
            bestOverlap = area;
            screen = &candidate;
        }
    }
    // No screen overlaps: the nearest by squared distance from the frame's centre wins, ties
    // keeping the earlier screen; nearest starts at the maximum, so the first screen always sets
    // it.
    if (bestOverlap == 0) {
        for (const QRect& candidate : screens) {
            if (const std::int64_t far = distance(geometry.center(), candidate); far < nearest) {
                nearest = far;
                screen = &candidate;
            }
        }
    }
    // The size is bounded first so each clamp's upper bound is never below its lower bound, which
    // std::clamp requires. Example: on screen (0, 0, 1920×1080), frame (2500, 100, 800×600) gets x
    // clamped to 1920 − 800 = 1120 and keeps y 100.
    const QSize size = geometry.size().boundedTo(screen->size());
    const QPoint topLeft(std::clamp(geometry.x(), screen->left(), screen->left() + screen->width() - size.width()),
                         std::clamp(geometry.y(), screen->top(), screen->top() + screen->height() - size.height()));
    return WindowFrame{QRect(topLeft, size), maximized};
}

} // namespace quillora
