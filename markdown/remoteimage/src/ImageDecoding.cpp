#include "ImageDecoding.h"

#include "ScaledPngDecoding.h"
#include "remoteimage/RemoteImageLoader.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace remoteimage {

namespace {

constexpr qint64 maxPixels = RemoteImageLimits::maxImageBytes / 4;
// Reading a raster image costs time by its own pixels, however small the result: one beyond
// this many (a 16384 x 16384 PNG reads in seconds) is not decoded at all.
constexpr qint64 maxSourcePixels = qint64(1) << 28;

RemoteImageError undecodable(const QString& message)
{
    return {RemoteImageError::Code::CannotDecodeContentData, QNetworkReply::NoError, message};
}

RemoteImageError tooLarge()
{
    return undecodable(QStringLiteral("The image is too large."));
}

// The formats documents use. Other installed plugins (TGA, WBMP, ...) recognise too much as
// theirs, and compressed SVG could inflate without bound, so they are not offered bytes.
bool isAcceptedFormat(const QByteArray& format)
{
    return format == "png" || format == "jpeg" || format == "gif" || format == "svg" || format == "webp";
}

qint64 pixelsOf(QSize size)
{
    return qint64(size.width()) * size.height();
}

// The largest size of the same shape as `size` within the pixel budget and `maxWidth` (when
// given); an empty size when no such size holds a pixel, or the shape cannot fit the budget.
QSize reducedSize(QSize size, int maxWidth)
{
    double scale = std::sqrt(double(maxPixels) / double(pixelsOf(size)));
    if (maxWidth > 0)
        scale = std::min(scale, double(maxWidth) / size.width());
    const QSize reduced(int(size.width() * scale), int(size.height() * scale));
    if (reduced.isEmpty() || pixelsOf(reduced) > maxPixels)
        return {};
    return reduced;
}

} // namespace

RemoteImageResult decodeImage(const QByteArray& body, int maxWidth)
{
    if (body.isEmpty())
        return undecodable(QStringLiteral("The response body is empty."));

    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!isAcceptedFormat(format))
        return undecodable(QStringLiteral("The response body is not an image."));

    QImageReader reader(&buffer, format);
    // The decoder itself refuses more than the budget, also where the header gives no size.
    reader.setAllocationLimit(int(RemoteImageLimits::maxImageBytes >> 20));
    const QSize size = reader.size();
    if (size.isValid() && pixelsOf(size) > maxPixels) {
        // Decoded smaller, to fit both the budget and the widest it can be shown at, by a
        // decoder that never holds the whole: a PNG row by row, a JPEG at a fraction of its
        // size, an SVG drawn at the size asked for. Other formats are too large.
        if (format != "svg" && pixelsOf(size) > maxSourcePixels)
            return tooLarge();
        const QSize reduced = reducedSize(size, maxWidth);
        if (reduced.isEmpty())
            return tooLarge();
        if (format == "png") {
            ScaledPng png = decodeScaledPng(body, reduced);
            if (png.status == ScaledPng::Status::decoded)
                return png.image;
            if (png.status == ScaledPng::Status::failed)
                return undecodable(png.error);
            // Interlaced: its rows come in passes over the whole image, which Qt's reader holds
            // whole, over the budget.
            return tooLarge();
        }
        if (!reader.supportsOption(QImageIOHandler::ScaledSize))
            return tooLarge();
        reader.setScaledSize(reduced);
    }

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return undecodable(reader.errorString());
    if (image.sizeInBytes() > RemoteImageLimits::maxImageBytes)
        return tooLarge();
    return image;
}

} // namespace remoteimage
