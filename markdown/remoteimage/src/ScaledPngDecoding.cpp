#include "ScaledPngDecoding.h"

#include <png.h>

#include <algorithm>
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
    std::vector<png_byte> row;         // one row of the image: blue, green, red and alpha, or for
                                       // an image with a colour table, one index a pixel
    quint8 colours[256][4] = {};       // that table, as blue, green, red and alpha
    std::vector<quint32> columnStart;  // the first column of the image for each column of the
                                       // smaller image, and the image's width at the end
    std::vector<quint64> sums;         // per column of the smaller image's current row: the sum
                                       // of alpha, then of blue, green and red (times alpha
                                       // unless the image is opaque)
    quint64 rows = 0;                  // the rows of the image summed into them
    bool opaque = true;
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
        const quint64 count = quint64(decode.columnStart[x + 1] - decode.columnStart[x]) * decode.rows;
        const quint64* sum = &decode.sums[std::size_t(x) * 4];
        const auto average = [](quint64 total, quint64 over) { return int((total + over / 2) / over); };
        // Colours summed times alpha come out premultiplied when divided by 255 as well.
        const quint64 colourCount = decode.opaque ? count : 255 * count;
        out[x] = qRgba(average(sum[3], colourCount), average(sum[2], colourCount), average(sum[1], colourCount),
                       decode.opaque ? 255 : average(sum[0], count));
    }
    std::fill(decode.sums.begin(), decode.sums.end(), 0);
    decode.rows = 0;
}

// Adds a row of the image to the sums, each run of pixels that goes to one column of the smaller
// image summed apart first.
template <bool opaque, bool indexed>
void addRow(Decode& decode)
{
    const png_byte* source = decode.row.data();
    quint64* sum = decode.sums.data();
    for (int x = 0, width = decode.size.width(); x < width; ++x, sum += 4) {
        quint64 alpha = 0, blue = 0, green = 0, red = 0;
        for (quint32 column = decode.columnStart[x], end = decode.columnStart[x + 1]; column < end; ++column) {
            const quint8* pixel = source;
            if constexpr (indexed)
                pixel = decode.colours[*source++];
            else
                source += 4;
            if constexpr (opaque) {
                blue += pixel[0];
                green += pixel[1];
                red += pixel[2];
            } else {
                alpha += pixel[3];
                blue += pixel[0] * quint64(pixel[3]);
                green += pixel[1] * quint64(pixel[3]);
                red += pixel[2] * quint64(pixel[3]);
            }
        }
        sum[0] += alpha;
        sum[1] += blue;
        sum[2] += green;
        sum[3] += red;
    }
    ++decode.rows;
}

// Reads the image after its header into the smaller image. Holds nothing to destroy (see Decode).
ScaledPng::Status readRows(png_structp png, png_infop info, Decode& decode)
{
    png_set_read_fn(png, &decode, readBody);
    // Of the chunks between the header and the image data only the colour table and its
    // transparency are of use, and libpng reads those whatever is asked here; every other one is
    // skipped as it is read. Read whole, a chunk would first be given the memory its length claims
    // (past libpng's limit it only warns), so that a file of a hundred bytes could take gigabytes.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
#ifdef QUILLORA_FUZZ
    // A fuzzer's mutation of a chunk would fail its CRC and go no further; checked, the rows
    // behind it would hardly be reached.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return ScaledPng::Status::interlaced;
    if (png_uint_32(decode.size.width()) > width || png_uint_32(decode.size.height()) > height)
        png_error(png, "The image is smaller than the size asked for.");
    const int colourType = png_get_color_type(png, info);
    decode.opaque = !(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);

    // An image with a colour table as one index a pixel, looked up as its rows are summed: the
    // table is read once rather than copied out for every pixel. Every other kind of PNG as
    // 8-bit blue, green, red and alpha.
    const bool indexed = colourType == PNG_COLOR_TYPE_PALETTE;
    if (indexed) {
        png_set_packing(png);
        png_colorp table = nullptr;
        int tableSize = 0;
        png_bytep tableAlpha = nullptr;
        int alphaSize = 0;
        png_get_PLTE(png, info, &table, &tableSize);
        png_get_tRNS(png, info, &tableAlpha, &alphaSize, nullptr);
        for (int i = 0; i < std::min(tableSize, 256); ++i) {
            const quint8 alpha = i < alphaSize ? tableAlpha[i] : 255;
            decode.colours[i][0] = table[i].blue;
            decode.colours[i][1] = table[i].green;
            decode.colours[i][2] = table[i].red;
            decode.colours[i][3] = alpha;
        }
    } else {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_bgr(png);
    }
    png_read_update_info(png, info);
    const std::size_t rowBytes = std::size_t(width) * (indexed ? 1 : 4);
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "Unexpected row layout.");

    const int targetWidth = decode.size.width();
    const int targetHeight = decode.size.height();
    decode.row.resize(rowBytes);
    // Column x of the image goes to column x * targetWidth / width of the smaller image.
    decode.columnStart.resize(std::size_t(targetWidth) + 1);
    for (int x = 0; x <= targetWidth; ++x)
        decode.columnStart[x] = quint32((quint64(x) * width + targetWidth - 1) / quint64(targetWidth));
    decode.sums.assign(std::size_t(targetWidth) * 4, 0);
    decode.image = QImage(decode.size, decode.opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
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
        if (indexed)
            decode.opaque ? addRow<true, true>(decode) : addRow<false, true>(decode);
        else
            decode.opaque ? addRow<true, false>(decode) : addRow<false, false>(decode);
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
