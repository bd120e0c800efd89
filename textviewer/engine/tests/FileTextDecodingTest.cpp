#include "textviewer/FileTextDecoding.h"
#include "textviewer/LineIndexedText.h"

#include <gtest/gtest.h>

using namespace textviewer;

namespace {

// The text is the bytes as they are, line ends as written: a line feed, a carriage return and the
// pair of them each end one line, so that CR CR LF ends two.
TEST(FileTextDecoding, Utf8WithEachLineEndAsWritten)
{
    const struct {
        QByteArray bytes;
        std::vector<QString> lines;
    } cases[] = {
        {"", {QString()}},
        {"a\r\nb\nc\rd", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
        {"one\r\r\ntwo", {QStringLiteral("one"), QString(), QStringLiteral("two")}},
        {"one\r\n\rtwo", {QStringLiteral("one"), QString(), QStringLiteral("two")}},
        {"one\n\r\ntwo", {QStringLiteral("one"), QString(), QStringLiteral("two")}},
        {"\r\n\r\n", {QString(), QString(), QString()}},
        {"\xEF\xBB\xBF\r\r", {QString(), QString(), QString()}},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", {QStringLiteral("café 😀")}},
        {"PK\x03\x04 binary but ASCII", {QStringLiteral("PK\x03\x04 binary but ASCII")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const auto decoded = decodeFileText(c.bytes, QStringLiteral("txt"));
        ASSERT_TRUE(std::holds_alternative<QString>(decoded));
        const QByteArray text = c.bytes.startsWith("\xEF\xBB\xBF") ? c.bytes.sliced(3) : c.bytes;
        EXPECT_EQ(std::get<QString>(decoded), QString::fromUtf8(text));
        const LineIndexedText lines(std::get<QString>(decoded).toUtf8());
        std::vector<QString> shown;
        for (qsizetype line = 0; line < lines.lineCount(); ++line)
            shown.push_back(lines.text(lines.lineStart(line), lines.lineEnd(line)));
        EXPECT_EQ(shown, c.lines);
    }
}

// A character cut at the end, 1 to 3 bytes that begin one, is told from bytes that begin none.
TEST(FileTextDecoding, ACutCharacterAtTheEndIsToldApart)
{
    const QByteArray whole[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xE0\xA4\x95", "\xED\x9F\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
    for (const QByteArray& character : whole) {
        for (qsizetype cut = 1; cut < character.size(); ++cut) {
            const QByteArray bytes = "text " + character.first(cut);
            EXPECT_EQ(cutCharacterBytes(bytes), cut) << bytes.toHex().toStdString();
            const auto decoded = decodeFileBytes(bytes, QStringLiteral("log"), true);
            ASSERT_TRUE(std::holds_alternative<QByteArray>(decoded));
            EXPECT_EQ(std::get<QByteArray>(decoded), QByteArray("text "));
            EXPECT_TRUE(std::holds_alternative<FileTextLoadError>(decodeFileBytes(bytes, QStringLiteral("log"))));
        }
        EXPECT_EQ(cutCharacterBytes("text " + character), 0);
    }
    // Bytes that begin no character: a lone continuation byte, a lead byte never used, a second
    // byte out of its lead's range, a sequence past U+10FFFF.
    for (const QByteArray bytes : {QByteArray("a\x80"), QByteArray("a\xC0"), QByteArray("a\xFF"), QByteArray("a\xE0\x80"),
                                   QByteArray("a\xED\xA0"), QByteArray("a\xF4\x90"), QByteArray("a\xF5")}) {
        EXPECT_EQ(cutCharacterBytes(bytes), 0) << bytes.toHex().toStdString();
        EXPECT_TRUE(std::holds_alternative<FileTextLoadError>(decodeFileBytes(bytes, QStringLiteral("log"), true)));
    }
}

// The file's extension is handed over lower-cased, as the file tree names it; a file without one is
// "unknown".
TEST(FileTextDecoding, BytesThatAreNotUtf8NameTheExtension)
{
    const struct {
        const char* extension;
        QByteArray bytes;
        const char* named;
    } cases[] = {
        {"txt", "caf\xe9", "txt"},
        {"", "\xff\xfe", "unknown"},
        {"gz", "\x1f\x8b\x08\x00\xff", "gz"},
        {"md", "\xc0\xaf", "md"},
        {"swift", "\xed\xa0\x80", "swift"},
        {"txt", "ok \xe2\x82", "txt"},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeFileText(c.bytes, QString::fromLatin1(c.extension));
        ASSERT_TRUE(std::holds_alternative<FileTextLoadError>(decoded)) << c.named;
        const auto& error = std::get<FileTextLoadError>(decoded);
        EXPECT_EQ(error.extension, QString::fromLatin1(c.named)) << c.named;
        EXPECT_EQ(loadErrorMessage(error),
                  QStringLiteral("Could not display file format '") + QString::fromLatin1(c.named) + QStringLiteral("'."));
    }
}

} // namespace
