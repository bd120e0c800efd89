#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <variant>

namespace quillora {

// The one way decoding a file's bytes can fail: they are not UTF-8. The payload is the file's
// extension, lower-cased, or "unknown" when it has none.
struct FileTextLoadError {
    QString extension;

    QString description() const;
    friend bool operator==(const FileTextLoadError&, const FileTextLoadError&) = default;
};

// The bytes as UTF-8 text with every CR LF turned into LF (a lone CR stays). Bytes that are not
// well-formed UTF-8 fail; nothing is replaced or guessed. Pure; any thread.
std::variant<QString, FileTextLoadError> decodeFileText(const QByteArray& data, const QUrl& fileURL);

// The same text kept as UTF-8, in the bytes' own buffer (the initial byte order mark dropped, each
// CR LF made LF in place): a file's text takes no more room than the file.
std::variant<QByteArray, FileTextLoadError> decodeFileBytes(QByteArray data, const QUrl& fileURL);
// Whether decodeFileBytes changes the bytes (writing to their buffer): they begin with a byte order
// mark or hold a CR LF pair.
bool decodingChangesBytes(QByteArrayView bytes);

// Turns each CR LF pair of the bytes into LF, in place.
void foldCrLfPairs(QByteArray& bytes);

// What the viewer says for a failed load: the decoding error's description; for a file whose
// bytes could not be read, "Unable to preview this file." with the reason on a line of its own,
// as the system words it ("Permission denied").
QString loadErrorMessage(const FileTextLoadError& decodingError);
QString loadErrorMessage(const QString& readFailureReason);

} // namespace quillora
