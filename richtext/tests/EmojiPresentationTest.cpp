#include "richtext/EmojiPresentation.h"

#include "testsupport/QtPrinting.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace richtext;

namespace {

QStringList clustersOf(const QString& text)
{
    QStringList found;
    for (const TextSpan& span : emojiClusters(text))
        found.push_back(text.sliced(span.start, span.length));
    return found;
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Every grapheme cluster of a text, in order.
QStringList allClustersOf(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype from = 0, to = finder.toNextBoundary(); to > from; from = to, to = finder.toNextBoundary())
        clusters.push_back(text.sliced(from, to - from));
    return clusters;
}

// The offsets partedForLayout changes in a text.
std::vector<qsizetype> partedAt(const QString& text, qsizetype codePointsBefore = 0)
{
    const QString parted = partedForLayout(text, codePointsBefore);
    EXPECT_EQ(parted.size(), text.size());
    std::vector<qsizetype> changed;
    for (qsizetype i = 0; i < std::min(text.size(), parted.size()); ++i) {
        if (parted[i] != text[i])
            changed.push_back(i);
    }
    return changed;
}

} // namespace

// Which clusters are drawn as emoji, by the rules of emoji presentation.
TEST(EmojiPresentation, FindsTheClustersUnicodeDrawsAsEmoji)
{
    const struct {
        const char* name;
        QString text;
        QStringList emoji;
    } cases[] = {
        {"the issue's line", u8("😀 ❤️ 👍 👍🏽 1️⃣ 🇩🇪 © ™"), {u8("😀"), u8("❤️"), u8("👍"), u8("👍🏽"), u8("1️⃣"), u8("🇩🇪")}},
        {"text by default", u8("© ™ ↔ 1 # * ❤ ☺ x"), {}},
        {"text made emoji by U+FE0F", u8("©️ ↔️ ❤️x"), {u8("©️"), u8("↔️"), u8("❤️")}},
        {"keycaps with and without U+FE0F", u8("#️⃣ *⃣ 10"), {u8("#️⃣"), u8("*⃣")}},
        {"emoji made text by U+FE0E", u8("😀︎ 👍︎"), {}},
        {"a skin tone on a base that is text by default", u8("✌🏽"), {u8("✌🏽")}},
        {"a skin tone alone, and after a letter or a sign", u8("🏽 a🏽 ©🏽"), {u8("🏽"), u8("🏽"), u8("🏽")}},
        {"ZWJ sequences, with and without U+FE0F", u8("❤️‍🔥 ❤‍🔥 🏳️‍🌈"), {u8("❤️‍🔥"), u8("❤‍🔥"), u8("🏳️‍🌈")}},
        {"a joiner after a letter joins nothing", u8("x‍👩"), {u8("👩")}},
        {"flags: pairs of regional indicators, a tag sequence", u8("🇩🇪🇫 🏴󠁧󠁢󠁳󠁣󠁴󠁿"), {u8("🇩🇪"), u8("🇫"), u8("🏴󠁧󠁢󠁳󠁣󠁴󠁿")}},
        {"neighbours without a space", u8("👨‍👩‍👧👨‍👩‍👧😀"), {u8("👨‍👩‍👧"), u8("👨‍👩‍👧"), u8("😀")}},
        {"other scripts and marks", u8("é 日本 שלום"), {}},
        {"a lone surrogate", QString(QChar(0xD83D)) + u8(" 😀"), {u8("😀")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clustersOf(c.text), c.emoji);
    }
    EXPECT_TRUE(emojiClusters(QStringView()).empty());
}

// Every emoji of Unicode's recommended set (ICU's RGI_Emoji: single characters, presentation and
// keycap sequences, flags, modifier, tag and ZWJ sequences) is one cluster drawn as emoji, alone
// and between words.
TEST(EmojiPresentation, EveryRecommendedEmojiIsOneCluster)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USet, decltype(&uset_close)> set(uset_openEmpty(), uset_close);
    uset_applyIntPropertyValue(set.get(), UCHAR_RGI_EMOJI, 1, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    int checked = 0;
    const auto check = [&checked](const QString& emoji) {
        ++checked;
        ASSERT_EQ(clustersOf(emoji), QStringList{emoji}) << emoji.toStdString();
        ASSERT_EQ(clustersOf(QStringLiteral("a ") + emoji + QStringLiteral(" b")), QStringList{emoji}) << emoji.toStdString();
    };
    for (int32_t i = 0; i < uset_getItemCount(set.get()); ++i) {
        UChar32 first = 0;
        UChar32 last = 0;
        UChar string[64];
        const int32_t length = uset_getItem(set.get(), i, &first, &last, string, 64, &status);
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        if (length > 0) {
            check(QString(reinterpret_cast<const QChar*>(string), length));
        } else {
            for (UChar32 c = first; c <= last; ++c)
                check(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
        }
    }
    EXPECT_GT(checked, 3'000);
}

// A cluster of more code points than any emoji sequence has is laid out as its pieces: its
// joiners, and only its, become zero width spaces; a recommended sequence, however long, and a
// cluster the text only continues the end of, stay whole unless the part before makes them long.
TEST(EmojiPresentation, AClusterTooLongToBeOnePictureIsPartedAtItsJoiners)
{
    const QString man = u8("👨");
    const QString joiner(QChar(0x200D));
    const auto chain = [&](int members) {
        QStringList pieces;
        for (int i = 0; i < members; ++i)
            pieces.push_back(man);
        return pieces.join(joiner);
    };
    const QString kiss = u8("👩🏽‍❤️‍💋‍👨🏿"); // ten code points
    const QString longest = chain(16);      // 31 code points: still one cluster to draw
    const QString tooLong = chain(17);      // 33
    const QString text = kiss + QStringLiteral(" ") + longest + QStringLiteral(" ") + tooLong + QStringLiteral(" ") + kiss;
    const qsizetype tooLongAt = text.indexOf(tooLong);
    std::vector<qsizetype> expected;
    for (qsizetype i = tooLongAt; i < tooLongAt + tooLong.size(); ++i) {
        if (text[i] == joiner[0])
            expected.push_back(i);
    }
    EXPECT_EQ(expected.size(), 16u);
    EXPECT_EQ(partedAt(text), expected);
    EXPECT_TRUE(partedAt(longest).empty());
    EXPECT_EQ(partedAt(longest, 2).size(), 15u) << "a cluster begun before the text";
    EXPECT_EQ(partedAt(longest.sliced(3), 20).size(), 14u) << "the rest of a chain begun before the text";
    EXPECT_TRUE(partedAt(QStringLiteral("x ") + longest, 2).empty()) << "only the first cluster continues";
    EXPECT_TRUE(partedForLayout(QString()).isEmpty());

    const QString parted = partedForLayout(text);
    for (const qsizetype at : expected)
        EXPECT_EQ(parted[at], pieceBreak);
    // Each man of the parted cluster is an emoji of its own; the kisses stay one each.
    EXPECT_EQ(clustersOf(parted).count(man), 17 + 0);
    EXPECT_EQ(clustersOf(parted).count(kiss), 2);
    // Text without a long cluster is handed back as it is.
    const QString unchanged = kiss + longest;
    EXPECT_EQ(partedForLayout(unchanged).constData(), unchanged.constData()) << "copied";
}

// A cluster too long of any kind (marks of any class, enclosing marks, selectors, joiners that
// join no pictograph, Hangul jamo, characters beyond the first plane) is cut into pieces of
// longestPictureCluster code points, each ended by a zero width space in place of its last code
// point, and into lines of longestClusterLine code points, each ended by a line separator; no
// piece is a cluster too long any more, and a text that is the rest of a longer one is parted as
// that one is.
TEST(EmojiPresentation, AClusterTooLongOfAnyKindIsCutIntoPieces)
{
    const auto marks = [](QString base, int count, const std::vector<char32_t>& members) {
        for (int i = 0; i < count; ++i)
            base += QString::fromUcs4(&members[std::size_t(i) % members.size()], 1);
        return base;
    };
    std::vector<char32_t> mix;
    for (char32_t c = 0x300; c <= 0x36F; ++c)
        mix.push_back(c);
    for (char32_t c = 0x20D0; c <= 0x20F0; ++c)
        mix.push_back(c);
    const struct {
        const char* name;
        QString text;
        qsizetype clusterStart; // in units
        int codePoints;         // of the cluster too long
    } cases[] = {
        {"acute accents", marks(QStringLiteral("x a"), 600, {0x301}) + QStringLiteral(" b"), 2, 601},
        {"a mix of marks", marks(QStringLiteral("a"), 300, mix), 0, 301},
        {"enclosing circles", marks(QStringLiteral("a"), 100, {0x20DD}), 0, 101},
        {"enclosing keycaps", marks(QStringLiteral("1"), 100, {0x20E3}), 0, 101},
        {"emoji variation selectors", marks(QStringLiteral("a"), 300, {0xFE0F}), 0, 301},
        {"non-joiners and grapheme joiners", marks(QStringLiteral("a"), 100, {0x200C, 0x34F}), 0, 101},
        {"joiners that join no pictograph", marks(QStringLiteral("a"), 100, {0x301, 0x200D}), 0, 101},
        {"Hangul leading consonants", marks(QString(), 100, {0x1100}), 0, 100},
        {"marks after a line feed", marks(QStringLiteral("a\n"), 100, {0x301}), 2, 100},
        {"marks beyond the first plane", marks(QStringLiteral("a"), 100, {0x1D167}), 0, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString parted = partedForLayout(c.text);
        ASSERT_EQ(parted.size(), c.text.size());
        // The offset of the cluster's code point j, from 0.
        const auto offsetOf = [&c](int j) {
            qsizetype at = c.clusterStart;
            for (int n = 0; n < j; ++n)
                at += c.text[at].isHighSurrogate() ? 2 : 1;
            return at;
        };
        std::vector<qsizetype> changed;
        for (qsizetype i = 0; i < c.text.size(); ++i) {
            if (parted[i] == c.text[i])
                continue;
            if (c.text[i].isLowSurrogate())
                EXPECT_EQ(parted[i], pieceBreak) << i;
            else
                changed.push_back(i);
        }
        ASSERT_EQ(changed.size(), std::size_t(c.codePoints / longestPictureCluster));
        for (std::size_t n = 0; n < changed.size(); ++n) {
            const int k = int(n + 1) * int(longestPictureCluster); // the code point it stands for, from 1
            EXPECT_EQ(changed[n], offsetOf(k - 1)) << n;
            const bool lineEnds = k % longestClusterLine == 0 && k < c.codePoints;
            EXPECT_EQ(parted[changed[n]], lineEnds ? pieceLineBreak : pieceBreak) << n;
        }
        // Between the stand-ins, pieces of at most longestPictureCluster code points.
        qsizetype longest = 0;
        for (const QString& cluster : allClustersOf(parted))
            longest = std::max(longest, qsizetype(cluster.toUcs4().size()));
        EXPECT_LE(longest, longestPictureCluster);
        // The rest of the text from anywhere in the cluster is parted as the whole is.
        for (const qsizetype cut : {offsetOf(5), offsetOf(longestPictureCluster), changed.back()}) {
            const qsizetype before = QStringView(c.text).sliced(c.clusterStart, cut - c.clusterStart).toUcs4().size();
            EXPECT_EQ(partedForLayout(c.text.sliced(cut), before), parted.sliced(cut)) << cut;
        }
    }
    // A cluster of exactly longestPictureCluster code points stays whole; one more is cut once.
    EXPECT_EQ(partedForLayout(marks(QStringLiteral("a"), 31, {0x301})), marks(QStringLiteral("a"), 31, {0x301}));
    EXPECT_EQ(partedForLayout(marks(QStringLiteral("a"), 32, {0x301})), marks(QStringLiteral("a"), 30, {0x301}) + pieceBreak + QChar(0x301));
    // Many clusters of a few marks each are left alone, as are regional indicators side by side.
    const QString ordinary = QStringList(200, marks(QStringLiteral("a"), 3, {0x301})).join(QString()) + u8("🇩🇪").repeated(50);
    EXPECT_EQ(partedForLayout(ordinary), ordinary);
}
