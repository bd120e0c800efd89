#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>

namespace {

TEST(Sha256, KnownDigestsAndAgreementWithQt)
{
    EXPECT_EQ(platform::sha256Hex(""), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(platform::sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QByteArray large(3 << 20, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 131 % 251);
    EXPECT_EQ(platform::sha256Hex(large),
              QString::fromLatin1(QCryptographicHash::hash(large, QCryptographicHash::Sha256).toHex()));
}

TEST(Sha256, ThePrefixDigestIsTheDigestOfTheFirstBytes)
{
    QByteArray bytes(100'000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 253);
    for (const qsizetype prefix : {qsizetype(0), qsizetype(1), qsizetype(64), qsizetype(65'537), bytes.size(), bytes.size() + 5}) {
        const platform::Sha256WithPrefix digests = platform::sha256HexWithPrefix(bytes, prefix);
        EXPECT_EQ(digests.whole, platform::sha256Hex(bytes));
        EXPECT_EQ(digests.prefix, platform::sha256Hex(bytes.first(std::min(prefix, bytes.size())))) << prefix;
    }
}

} // namespace
