#include "platform/Sha256.h"

#include <QByteArray>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace platform {

namespace {

// libcrypto reads its configuration on first use and keeps an error queue for the thread that
// did, which only that thread's own cleanup frees. Done here, at start-up on the main thread, it
// goes with the process's cleanup instead of with a worker thread still running at exit.
const bool cryptoReady = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

} // namespace

QString sha256Hex(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cryptoReady || EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 is not available from libcrypto");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

} // namespace platform
