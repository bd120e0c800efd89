#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace platform {

// File names on Linux are bytes, most but not all of them UTF-8; Qt's own conversions put
// U+FFFD for the rest, after which the name opens nothing. Paths therefore travel through the
// application as strings in which each byte that is not part of valid UTF-8 is kept as one
// unpaired surrogate U+DC80..U+DCFF (a byte 0x80..0xFF; no valid UTF-8 decodes to these), and
// they go back to bytes through encodePath() alone. Such a string is exact as a key and survives
// JSON (as "\udcff"); what the user reads goes through displayedPath().

// The bytes as a path string; valid UTF-8 decodes as usual.
QString decodePath(QByteArrayView bytes);
// The bytes a path string stands for: its escapes as the bytes they keep, the rest as UTF-8.
QByteArray encodePath(QStringView path);
// Whether the string holds a byte that is not UTF-8.
bool holdsRawBytes(QStringView path);
// The path as shown: every kept byte as U+FFFD.
QString displayedPath(QString path);

// The path made absolute against the working folder, taken as its bytes (Qt's own current path
// would put U+FFFD for a byte that is not UTF-8); an absolute or empty path, or any path when the
// working folder cannot be had, comes back as it is.
QString absolutePath(const QString& path);

// The folder above an absolute path in bytes; "/" for the root and what lies right below it.
QByteArray parentOf(const QByteArray& path);
// The path of `name` in the folder at the absolute path `folder`, in bytes.
QByteArray childOf(const QByteArray& folder, const QByteArray& name);

// The file URL of a path string; a byte that is not UTF-8 stays in the URL as "%XX".
QUrl fileURL(const QString& path);
// The path string of a file URL, its "%XX" bytes kept; empty for a URL that is not a local file.
QString localPath(const QUrl& url);

} // namespace platform
