// Arbitrary bytes as a PNG read straight into an image of half its size: never a crash or a
// leak; a decoded image has the size asked for.
#include "ScaledPngDecoding.h"

#include <QtEndian>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // The size the header claims, when there is one; large claims are left alone, since only
    // their reading time would grow.
    quint32 width = 8;
    quint32 height = 8;
    if (size >= 24) {
        width = qFromBigEndian<quint32>(data + 16);
        height = qFromBigEndian<quint32>(data + 20);
    }
    if (width == 0 || height == 0 || quint64(width) * height > (quint64(1) << 22))
        return 0;
    const QSize half(int(std::max<quint32>(1, width / 2)), int(std::max<quint32>(1, height / 2)));
    const auto png = remoteimage::decodeScaledPng(body, half);
    if (png.status == remoteimage::ScaledPng::Status::decoded && png.image.size() != half)
        std::abort();
    return 0;
}
