#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits. Through libcrypto, which
// uses the processor's SHA instructions: a 20 MB file takes milliseconds, not a quarter second.
QString sha256Hex(QByteArrayView bytes);

// The digests of the bytes and of their first `prefixLength` (at most all of them), in one pass
// over the bytes: whether a file only grew since a digest was taken, for what the digest costs.
struct Sha256WithPrefix {
    QString whole;
    QString prefix;
};
Sha256WithPrefix sha256HexWithPrefix(QByteArrayView bytes, qsizetype prefixLength);

} // namespace platform
