#include "platform/FilePath.h"

#include <testsupport/Files.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

TEST(FilePath, EveryByteSequenceComesBackExactly)
{
    const QByteArray cases[] = {
        "",
        "/plain/ascii.md",
        "/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.md",                // valid UTF-8
        "/emoji/\xf0\x9f\x98\x80\xf0\x90\x82\x80.md",              // beyond the BMP: surrogate pairs, U+10080's low half is DC80
        "bad\xff\xfe.txt",                                          // bytes that are never UTF-8
        "\xc3",                                                     // cut short
        "\xc0\xaf\xe0\x80\xaf",                                     // overlong forms of "/"
        "\xed\xa0\x80\xed\xb2\x80",                                 // encoded surrogates
        "\xf4\x90\x80\x80",                                         // beyond U+10FFFF
        "a\x80" "b\xf0\x9f\x98\x80\xfe",                            // mixed
        "\xef\xbf\xbd",                                             // a real U+FFFD
    };
    for (const QByteArray& bytes : cases) {
        const QString path = decodePath(bytes);
        EXPECT_EQ(encodePath(path), bytes) << bytes.toHex().toStdString();
        EXPECT_EQ(holdsRawBytes(path), QString::fromUtf8(bytes).toUtf8() != bytes) << bytes.toHex().toStdString();
        EXPECT_EQ(localPath(fileURL(path)), path) << bytes.toHex().toStdString();
    }
}

TEST(FilePath, ValidNamesAreQtsOwnAndKeptBytesShowAsReplacementCharacters)
{
    for (const QString& plain : {QStringLiteral("/p/caf\u00e9 100%#?.md"), QStringLiteral("/p/a b#?[x].md"), QStringLiteral("relative/a.md")}) {
        EXPECT_EQ(decodePath(plain.toUtf8()), plain);
        EXPECT_EQ(fileURL(plain), QUrl::fromLocalFile(plain)) << plain.toStdString();
        EXPECT_EQ(localPath(QUrl::fromLocalFile(plain)), plain);
        EXPECT_FALSE(holdsRawBytes(plain));
    }

    const QString bad = decodePath("/p/bad\xff\xfe%.txt");
    EXPECT_EQ(bad.size(), 13);
    EXPECT_NE(bad, decodePath("/p/bad\xff\xfd%.txt")); // two names, two keys
    EXPECT_EQ(displayedPath(bad), QStringLiteral("/p/bad\ufffd\ufffd%.txt"));
    // The URL a file manager would hand over for the same file is the same URL.
    const QUrl url = fileURL(bad);
    EXPECT_EQ(url, QUrl::fromEncoded("file:///p/bad%FF%FE%25.txt"));
    EXPECT_EQ(url.toString(), QStringLiteral("file:///p/bad%FF%FE%25.txt"));
}

TEST(FilePath, APathWithKeptBytesOpensItsFile)
{
    QTemporaryDir dir;
    const testsupport::FileWithRawName file(QFile::encodeName(dir.path()) + "/bad\xff\xfe.txt", "x");

    const QString path = decodePath(file.path());
    EXPECT_EQ(::access(encodePath(localPath(fileURL(path))).constData(), F_OK), 0);
    EXPECT_NE(::access(QFile::encodeName(displayedPath(path)).constData(), F_OK), 0);
}

// A relative path is made absolute against the working folder's bytes, which Qt's current path
// would have turned into U+FFFD.
TEST(FilePath, ARelativePathIsMadeAbsoluteByTheWorkingFoldersBytes)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/in\xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray previous = QFile::encodeName(QDir::currentPath());
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const QString made = absolutePath(QStringLiteral("a.md"));
    const QString here = absolutePath(QStringLiteral("."));
    const QString kept = absolutePath(QStringLiteral("/elsewhere/b.md"));
    ASSERT_EQ(::chdir(previous.constData()), 0);
    ::rmdir(folder.constData());

    EXPECT_EQ(encodePath(made), folder + "/a.md");
    EXPECT_EQ(encodePath(here), folder + "/.");
    EXPECT_EQ(kept, QStringLiteral("/elsewhere/b.md"));
    EXPECT_EQ(absolutePath(QString()), QString());
}
