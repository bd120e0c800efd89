#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

namespace testsupport {

// A picture that shows, once drawn, whether it was drawn whole and in its shape: red, with a blue
// band down its right edge a twentieth of its width wide.
inline QImage markedPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(QRect(width - width / 20, 0, width / 20, height), Qt::blue);
    return picture;
}

// Where a marked picture was drawn in a rendering: the bounds of its red and of its blue.
struct DrawnMarks {
    QRect red;
    QRect blue;
    QRect whole() const { return red | blue; }
};

inline DrawnMarks findMarks(const QImage& drawn)
{
    DrawnMarks marks;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor colour = drawn.pixelColor(x, y);
            if (colour.red() > 200 && colour.green() < 60 && colour.blue() < 60)
                marks.red |= QRect(x, y, 1, 1);
            else if (colour.blue() > 200 && colour.red() < 60 && colour.green() < 60)
                marks.blue |= QRect(x, y, 1, 1);
        }
    }
    return marks;
}

} // namespace testsupport
