#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace quillora {

// Where a main window stands: its area (without the window manager's frame, in the desktop's
// device-independent pixels) while neither maximised nor full screen, and whether it is
// maximised.
struct WindowFrame {
    QRect geometry;
    bool maximized = false;

    friend bool operator==(const WindowFrame&, const WindowFrame&) = default;

    // "X Y WIDTH HEIGHT", followed by " maximized" for a maximised window. A text of another form,
    // or with an empty area, reads as nothing.
    QString text() const;
    static std::optional<WindowFrame> fromText(const QString& text);

    // Where this frame opens on screens with these available areas (the primary screen's first):
    // on the screen it overlaps most, or the one nearest to it when it overlaps none (its monitor
    // is gone, say), no larger than that screen's area and wholly inside it. With no screens,
    // the frame as it is.
    WindowFrame placedOn(const QList<QRect>& screens) const;
};

} // namespace quillora
