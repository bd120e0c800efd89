#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace textviewer {

// The one way decoding a file's bytes can fail: they are not UTF-8. The payload is the file's
// extension, lower-cased, or "unknown" when it has none.
struct FileTextLoadError {
    QString extension;

    QString description() const;
    friend bool operator==(const FileTextLoadError&, const FileTextLoadError&) = default;
};

// The error for the file's bytes that are not UTF-8. `extension` is the file's extension,
// lower-cased, empty when it has none: all the decoding needs of the file.
FileTextLoadError unsupportedFormat(const QString& extension);

// The bytes as UTF-8 text, each line end as written (a line feed, a carriage return, or the two
// as one pair: CR CR LF is two line ends). Bytes that are not well-formed UTF-8 fail; nothing is
// replaced or guessed. Pure; any thread.
std::variant<QString, FileTextLoadError> decodeFileText(const QByteArray& data, const QString& extension);

// The same text kept as UTF-8, in the bytes' own buffer (the initial byte order mark dropped): a
// file's text takes no more room than the file. With `cutCharacterAllowed`, an incomplete
// character at the very end (the first bytes of one, not yet all written) is left out instead of
// failing.
std::variant<QByteArray, FileTextLoadError> decodeFileBytes(QByteArray data, const QString& extension,
                                                            bool cutCharacterAllowed = false);
// Whether decodeFileBytes changes the bytes (writing to their buffer): they begin with a byte order
// mark.
bool decodingChangesBytes(QByteArrayView bytes);
// How many bytes (1 to 3) at the end of `bytes` begin a character they do not finish; 0 when they
// end where a character does or with bytes that begin none.
qsizetype cutCharacterBytes(QByteArrayView bytes);

// Makes every line end of the bytes one line feed (CR LF and a lone CR alike), in place: what the
// Markdown parser reads the same with fewer kinds.
void lineEndsAsFeeds(QByteArray& bytes);

// What the viewer says for a failed load: the decoding error's description; for a file whose
// bytes could not be read, "Unable to preview this file." with the reason on a line of its own,
// as the system words it ("Permission denied").
QString loadErrorMessage(const FileTextLoadError& decodingError);
QString loadErrorMessage(const QString& readFailureReason);

} // namespace textviewer
