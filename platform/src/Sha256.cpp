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

struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    if (!cryptoReady || !m_context->context || EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr) != 1)
        unavailable();
}

Sha256::~Sha256() = default;

Sha256::Sha256(const Sha256& other)
    : m_context(std::make_unique<Context>())
{
    if (!m_context->context || EVP_MD_CTX_copy_ex(m_context->context, other.m_context->context) != 1)
        unavailable();
}

Sha256& Sha256::operator=(const Sha256& other)
{
    if (this != &other && EVP_MD_CTX_copy_ex(m_context->context, other.m_context->context) != 1)
        unavailable();
    return *this;
}

void Sha256::add(QByteArrayView bytes)
{
    if (EVP_DigestUpdate(m_context->context, bytes.data(), size_t(bytes.size())) != 1)
        unavailable();
}

QString Sha256::hex() const
{
    // Finished on a copy: the state goes on.
    Sha256 finished(*this);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(finished.m_context->context, digest, &length) != 1)
        unavailable();
    return platform::hex(digest, length);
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
