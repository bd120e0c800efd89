#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace remoteimage {

struct ScaledPng {
    enum class Status { decoded, interlaced, failed };
    Status status = Status::failed;
    QImage image;  // when decoded: `size` pixels, RGB32 when opaque, else premultiplied ARGB32
    QString error; // when failed
};

// Decodes the PNG in `body` straight to `size`, which should be smaller than the image: its rows
// are read one at a time and averaged into the smaller image, so that memory holds one row of the
// image beside the result, whatever the image's own size. An interlaced PNG, whose rows come in
// seven passes over the whole image, is left to another decoder. Safe on any thread.
ScaledPng decodeScaledPng(const QByteArray& body, QSize size);

} // namespace remoteimage
