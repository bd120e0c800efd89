#include "platform/Sha256.h"

#include <QByteArray>

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace platform {

namespace {

// libcrypto reads its configuration on first use and keeps an error queue for the thread that
// did, which only that thread's own cleanup frees. Done here, at start-up on the main thread, it
// goes with the process's cleanup instead of with a worker thread still running at exit.
const bool cryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

} // namespace

namespace {

QString hex(const unsigned char* digest, unsigned int length)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

[[noreturn]] void unavailable()
{
    qFatal("SHA-256 is not available from libcrypto");
}

} // namespace

Sha256WithPrefix sha256HexWithPrefix(QByteArrayView bytes, qsizetype prefixLength)
{
    prefixLength = std::clamp<qsizetype>(prefixLength, 0, bytes.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_MD_CTX* prefix = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    Sha256WithPrefix digests;
    if (!cryptoReady || !context || !prefix || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1
        || EVP_DigestUpdate(context, bytes.data(), size_t(prefixLength)) != 1 || EVP_MD_CTX_copy_ex(prefix, context) != 1
        || EVP_DigestFinal_ex(prefix, digest, &length) != 1)
        unavailable();
    digests.prefix = hex(digest, length);
    if (EVP_DigestUpdate(context, bytes.data() + prefixLength, size_t(bytes.size() - prefixLength)) != 1
        || EVP_DigestFinal_ex(context, digest, &length) != 1)
        unavailable();
    digests.whole = hex(digest, length);
    EVP_MD_CTX_free(prefix);
    EVP_MD_CTX_free(context);
    return digests;
}

QString sha256Hex(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cryptoReady || EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        unavailable();
    return hex(digest, length);
}

} // namespace platform
