#include "ScaledPngDecoding.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace remoteimage {

namespace {

// Everything a decode holds. It is made before libpng is called, so that an error, which jumps
// back over the frames in between, leaves nothing behind in them to destroy.
struct Decode {
    const QByteArray* body = nullptr;
    qsizetype offset = 0; // of the next byte libpng reads
    QSize size;
    std::vector<png_byte> row;          // one row of the image, as blue, green, red, alpha
    std::vector<quint32> targetColumn;  // the column of the smaller image each column goes to
    std::vector<quint64> sums;          // per column of the smaller image's current row: the sum
                                        // of alpha, then of blue, green and red times alpha
    std::vector<quint32> counts;        // how many pixels went into each
    QImage image;
    char error[200] = {};
};

void readBody(png_structp png, png_bytep out, png_size_t length)
{
    auto* decode = static_cast<Decode*>(png_get_io_ptr(png));
    if (length > png_size_t(decode->body->size() - decode->offset))
        png_error(png, "The image data is cut short.");
    std::memcpy(out, decode->body->constData() + decode->offset, length);
    decode->offset += qsizetype(length);
}

[[noreturn]] void fail(png_structp png, png_const_charp message)
{
    auto* decode = static_cast<Decode*>(png_get_error_ptr(png));
    std::strncpy(decode->error, message, sizeof decode->error - 1);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Writes the averages of the sums as row `y` of the smaller image and starts the next row.
void finishRow(Decode& decode, int y)
{
    auto* out = reinterpret_cast<QRgb*>(decode.image.scanLine(y));
    for (int x = 0; x < decode.size.width(); ++x) {
        const quint64 count = decode.counts[x];
        const quint64* sum = &decode.sums[std::size_t(x) * 4];
        const auto average = [&](quint64 total, quint64 over) { return int((total + over / 2) / over); };
        // Colours were summed times alpha: divided by 255 as well, they come out premultiplied.
        out[x] = qRgba(average(sum[3], 255 * count), average(sum[2], 255 * count), average(sum[1], 255 * count),
                       average(sum[0], count));
    }
    std::fill(decode.sums.begin(), decode.sums.end(), 0);
    std::fill(decode.counts.begin(), decode.counts.end(), 0);
}

// Reads the image after its header into the smaller image. Holds nothing to destroy (see Decode).
ScaledPng::Status readRows(png_structp png, png_infop info, Decode& decode)
{
    png_set_read_fn(png, &decode, readBody);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return ScaledPng::Status::interlaced;
    if (png_uint_32(decode.size.width()) > width || png_uint_32(decode.size.height()) > height)
        png_error(png, "The image is smaller than the size asked for.");
    const int colourType = png_get_color_type(png, info);
    const bool opaque = !(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);

    // Every kind of PNG as 8-bit blue, green, red and alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        png_error(png, "Unexpected row layout.");

    const int targetWidth = decode.size.width();
    const int targetHeight = decode.size.height();
    decode.row.resize(std::size_t(width) * 4);
    decode.targetColumn.resize(width);
    for (png_uint_32 x = 0; x < width; ++x)
        decode.targetColumn[x] = quint32(quint64(x) * quint64(targetWidth) / width);
    decode.sums.assign(std::size_t(targetWidth) * 4, 0);
    decode.counts.assign(std::size_t(targetWidth), 0);
    decode.image = QImage(decode.size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (decode.image.isNull())
        png_error(png, "No memory for the image.");

    int targetRow = 0;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, decode.row.data(), nullptr);
        const int rowOfTarget = int(quint64(y) * quint64(targetHeight) / height);
        if (rowOfTarget != targetRow) {
            finishRow(decode, targetRow);
            targetRow = rowOfTarget;
        }
        const png_byte* pixel = decode.row.data();
        for (png_uint_32 x = 0; x < width; ++x, pixel += 4) {
            const quint32 column = decode.targetColumn[x];
            quint64* sum = &decode.sums[std::size_t(column) * 4];
            const quint64 alpha = pixel[3];
            sum[0] += alpha;
            sum[1] += pixel[0] * alpha;
            sum[2] += pixel[1] * alpha;
            sum[3] += pixel[2] * alpha;
            ++decode.counts[column];
        }
    }
    finishRow(decode, targetRow);
    return ScaledPng::Status::decoded;
}

// Where libpng's errors jump back to.
ScaledPng::Status readGuarded(png_structp png, png_infop info, Decode& decode)
{
    if (setjmp(png_jmpbuf(png)))
        return ScaledPng::Status::failed;
    return readRows(png, info, decode);
}

} // namespace

ScaledPng decodeScaledPng(const QByteArray& body, QSize size)
{
    if (size.isEmpty())
        return {ScaledPng::Status::failed, {}, QStringLiteral("No size to decode the image at.")};
    Decode decode;
    decode.body = &body;
    decode.size = size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, fail, ignoreWarning);
    if (!png)
        return {ScaledPng::Status::failed, {}, QStringLiteral("No memory for the decoder.")};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {ScaledPng::Status::failed, {}, QStringLiteral("No memory for the decoder.")};
    }
    const ScaledPng::Status status = readGuarded(png, info, decode);
    png_destroy_read_struct(&png, &info, nullptr);
    if (status != ScaledPng::Status::decoded)
        return {status, {}, QString::fromUtf8(decode.error)};
    return {status, std::move(decode.image), {}};
}

} // namespace remoteimage
