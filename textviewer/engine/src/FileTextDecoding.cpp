#include "textviewer/FileTextDecoding.h"

#include <algorithm>

namespace textviewer {

QString FileTextLoadError::description() const
{
    return QStringLiteral("Could not display file format '") + extension + QStringLiteral("'.");
}

namespace {

constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");

} // namespace

FileTextLoadError unsupportedFormat(const QString& extension)
{
    return FileTextLoadError{extension.isEmpty() ? QStringLiteral("unknown") : extension};
}

void lineEndsAsFeeds(QByteArray& bytes)
{
    // Written to only from the first return: a buffer without one, which may be shared, stays.
    qsizetype to = bytes.indexOf('\r');
    if (to < 0)
        return;
    char* data = bytes.data(); // a buffer of its own from here
    const qsizetype size = bytes.size();
    for (qsizetype from = to; from < size; ++from) {
        if (data[from] != '\r') {
            data[to++] = data[from];
            continue;
        }
        data[to++] = '\n';
        if (from + 1 < size && data[from + 1] == '\n')
            ++from; // the pair's feed, written already
    }
    bytes.truncate(to);
}

qsizetype cutCharacterBytes(QByteArrayView bytes)
{
    // The last byte that is not a continuation byte, within the 3 before the end.
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto lead = static_cast<unsigned char>(bytes[size - back]);
        if ((lead & 0xC0) == 0x80)
            continue;
        const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length <= back)
            return 0;
        // It begins a character when some continuation makes one of it: the second byte's range
        // is narrower after some leads (E0, ED, F0, F4), and one of these is in each.
        for (const unsigned char second : {0x80, 0x90, 0xA0}) {
            char whole[4];
            for (qsizetype i = 0; i < length; ++i)
                whole[i] = i < back ? bytes[size - back + i] : char(i == 1 ? second : 0x80);
            if (QByteArrayView(whole, length).isValidUtf8())
                return back;
            if (back > 1)
                break; // its second byte is given
        }
        return 0;
    }
    return 0;
}

std::variant<QByteArray, FileTextLoadError> decodeFileBytes(QByteArray data, const QString& extension, bool cutCharacterAllowed)
{
    if (cutCharacterAllowed)
        data.truncate(data.size() - cutCharacterBytes(data));
    // No overlong form, surrogate, code point past U+10FFFF or cut sequence.
    if (!QByteArrayView(data).isValidUtf8())
        return unsupportedFormat(extension);
    if (data.startsWith(byteOrderMark))
        data.remove(0, 3);
    return data;
}

bool decodingChangesBytes(QByteArrayView bytes)
{
    return bytes.startsWith(byteOrderMark);
}

std::variant<QString, FileTextLoadError> decodeFileText(const QByteArray& data, const QString& extension)
{
    auto decoded = decodeFileBytes(data, extension);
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

} // namespace textviewer
