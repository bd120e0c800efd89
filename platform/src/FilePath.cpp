#include "platform/FilePath.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

constexpr char16_t firstKeptByte = 0xDC80;
constexpr char16_t lastKeptByte = 0xDCFF;

// The length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogates, at most
// U+10FFFF) and its code point; 0 when there is none.
int sequenceAt(const unsigned char* p, const unsigned char* end, char32_t& code)
{
    int extra = 0;
    char32_t min = 0;
    if (*p < 0x80) {
        code = *p;
        return 1;
    }
    if ((*p & 0xE0) == 0xC0)
        extra = 1, min = 0x80, code = *p & 0x1F;
    else if ((*p & 0xF0) == 0xE0)
        extra = 2, min = 0x800, code = *p & 0x0F;
    else if ((*p & 0xF8) == 0xF0)
        extra = 3, min = 0x10000, code = *p & 0x07;
    else
        return 0;
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return extra + 1;
}

bool isKeptByte(char16_t unit)
{
    return unit >= firstKeptByte && unit <= lastKeptByte;
}

// Calls `text` with each run of ordinary text and `byte` with each kept byte, in order. A low
// surrogate that completes a pair is text, not a kept byte.
template <typename Text, typename Byte>
void forEachPart(QStringView path, Text text, Byte byte)
{
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (!isKeptByte(unit))
            continue;
        if (i > runStart)
            text(path.sliced(runStart, i - runStart));
        byte(char(unit - 0xDC00));
        runStart = i + 1;
    }
    if (runStart < path.size())
        text(path.sliced(runStart));
}

} // namespace

QString decodePath(QByteArrayView bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString path;
    path.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        char32_t code = 0;
        const int length = sequenceAt(p, end, code);
        if (length == 0) {
            path.append(QChar(char16_t(0xDC00 + *p)));
            ++p;
            continue;
        }
        if (QChar::requiresSurrogates(code)) {
            path.append(QChar(QChar::highSurrogate(code)));
            path.append(QChar(QChar::lowSurrogate(code)));
        } else {
            path.append(QChar(char16_t(code)));
        }
        p += length;
    }
    return path;
}

bool holdsRawBytes(QStringView path)
{
    bool found = false;
    forEachPart(path, [](QStringView) {}, [&](char) { found = true; });
    return found;
}

QByteArray encodePath(QStringView path)
{
    if (!holdsRawBytes(path))
        return path.toUtf8();
    QByteArray bytes;
    forEachPart(path, [&](QStringView text) { bytes += text.toUtf8(); }, [&](char byte) { bytes += byte; });
    return bytes;
}

QString displayedPath(QString path)
{
    if (!holdsRawBytes(path))
        return path;
    QString shown;
    shown.reserve(path.size());
    forEachPart(path, [&](QStringView text) { shown += text; }, [&](char) { shown += QChar::ReplacementCharacter; });
    return shown;
}

QString absolutePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return path;
    QByteArray folder(4096, Qt::Uninitialized);
    while (::getcwd(folder.data(), size_t(folder.size())) == nullptr) {
        if (errno != ERANGE || folder.size() >= (qsizetype(1) << 20))
            return path;
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    const QString base = decodePath(folder);
    return base.endsWith(u'/') ? base + path : base + u'/' + path;
}

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray childOf(const QByteArray& folder, const QByteArray& name)
{
    return folder == "/" ? '/' + name : folder + '/' + name;
}

QUrl fileURL(const QString& path)
{
    const bool rawBytes = holdsRawBytes(path);
    if (!rawBytes && !(path.startsWith(u'/') && !path.startsWith(QLatin1String("//"))))
        return QUrl::fromLocalFile(path); // empty, relative, or "//host/..."
    // A path without kept bytes goes in as it stands: in tolerant mode when it holds no '%' to
    // escape, which spares the escaping pass that QUrl::fromLocalFile makes over every path.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    if (!rawBytes) {
        url.setPath(path, path.contains(u'%') ? QUrl::DecodedMode : QUrl::TolerantMode);
        return url;
    }
    // A path with kept bytes goes in as its bytes, '%' and every byte that is not ASCII as "%XX":
    // Qt's own encoding of the text around a kept byte would lose some characters (noncharacters
    // such as U+1FFFF) on the way back.
    QString encoded;
    for (const char byte : encodePath(path)) {
        if (uchar(byte) >= 0x80 || byte == '%')
            encoded += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
        else
            encoded += QLatin1Char(byte);
    }
    url.setPath(encoded, QUrl::TolerantMode);
    return url;
}

QString localPath(const QUrl& url)
{
    QString path = url.toLocalFile();
    // Qt puts U+FFFD for "%XX" bytes that are not UTF-8; only then is the path read again.
    if (!path.contains(QChar::ReplacementCharacter))
        return path;
    path = decodePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    const QString host = url.host();
    return host.isEmpty() ? path : QStringLiteral("//") + host + path;
}

} // namespace platform
