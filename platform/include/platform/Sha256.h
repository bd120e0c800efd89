#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace platform {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits. Through libcrypto, which
// uses the processor's SHA instructions: a 20 MB file takes milliseconds, not a quarter second.
QString sha256Hex(QByteArrayView bytes);

// A SHA-256 digest taken in steps: its state after the bytes added so far can be kept, copied and
// taken further with more, so that the digest of a file that only grew costs what it added.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);

    void add(QByteArrayView bytes);
    // The digest of all added so far, as sha256Hex has it; more may be added after.
    QString hex() const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

} // namespace platform
