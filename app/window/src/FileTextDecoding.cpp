#include "window/FileTextDecoding.h"

#include "core/FileTreeNodeModel.h"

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

void foldCrLfPairs(QByteArray& bytes)
{
    // A lone CR changes nothing: the buffer, which may be shared, is written only from the first pair.
    qsizetype to = QByteArrayView(bytes).indexOf("\r\n");
    if (to < 0)
        return;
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
    // No overlong form, surrogate, code point past U+10FFFF or cut sequence.
    if (!QByteArrayView(data).isValidUtf8())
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
