#include "window/FileTextDecoding.h"

#include "core/FileTreeNodeModel.h"

#include <cstdint>
#include <cstring>

namespace quillora {

QString FileTextLoadError::description() const
{
    return QStringLiteral("Could not display file format '") + extension + QStringLiteral("'.");
}

namespace {

constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");

FileTextLoadError unsupportedFormat(const QUrl& fileURL)
{
    const QString extension = lowerCasedPathExtension(fileURL.fileName());
    return FileTextLoadError{extension.isEmpty() ? QStringLiteral("unknown") : extension};
}

} // namespace

bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // ASCII eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (!(word & 0x8080808080808080ull)) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80; // the range of the second byte
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // no overlong form
            else if (c == 0xED)
                high = 0x9F; // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F; // nothing past U+10FFFF
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

void foldCrLfPairs(QByteArray& bytes)
{
    const char* found = static_cast<const char*>(std::memchr(bytes.constData(), '\r', std::size_t(bytes.size())));
    if (!found)
        return;
    qsizetype to = found - bytes.constData();
    char* data = bytes.data(); // a buffer of its own from here
    const qsizetype size = bytes.size();
    for (qsizetype from = to; from < size; ++from) {
        if (data[from] == '\r' && from + 1 < size && data[from + 1] == '\n')
            continue; // the feed after it stays
        data[to++] = data[from];
    }
    bytes.truncate(to);
}

std::variant<QByteArray, FileTextLoadError> decodeFileBytes(QByteArray data, const QUrl& fileURL)
{
    if (!isWellFormedUtf8(data))
        return unsupportedFormat(fileURL);
    if (data.startsWith(byteOrderMark))
        data.remove(0, 3);
    foldCrLfPairs(data);
    return data;
}

bool decodingChangesBytes(QByteArrayView bytes)
{
    return bytes.startsWith(byteOrderMark) || bytes.indexOf("\r\n") >= 0;
}

std::variant<QString, FileTextLoadError> decodeFileText(const QByteArray& data, const QUrl& fileURL)
{
    auto decoded = decodeFileBytes(data, fileURL);
    if (auto* error = std::get_if<FileTextLoadError>(&decoded))
        return std::move(*error);
    return QString::fromUtf8(std::get<QByteArray>(decoded));
}

QString loadErrorMessage(const FileTextLoadError& decodingError)
{
    return decodingError.description();
}

QString loadErrorMessage(const QString& readFailureReason)
{
    return QStringLiteral("Unable to preview this file.\n") + readFailureReason;
}

} // namespace quillora
