#include "richtext/EmojiPresentation.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace richtext {

namespace {

constexpr char32_t textVariation = 0xFE0E;
constexpr char32_t emojiVariation = 0xFE0F;
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t combiningKeycap = 0x20E3;
constexpr char32_t firstTag = 0xE0020;
constexpr char32_t cancelTag = 0xE007F;

bool has(char32_t c, UProperty property)
{
    return u_hasBinaryProperty(UChar32(c), property);
}

bool isKeycapBase(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

// The code point at `i` (a lone surrogate as itself) and its length in code units.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype* units = nullptr)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        if (units)
            *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    if (units)
        *units = 1;
    return c.unicode();
}

// Whether a grapheme cluster that starts with the character at `i` may be drawn as emoji: a
// cheap look that lets plain text through without asking for its clusters.
bool mayBeginEmoji(QStringView text, qsizetype i, char32_t c)
{
    if (c < 0x80) {
        return isKeycapBase(c) && i + 1 < text.size()
            && (text[i + 1].unicode() == emojiVariation || text[i + 1].unicode() == combiningKeycap);
    }
    return has(c, UCHAR_EMOJI) || has(c, UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Whether the grapheme cluster `cluster` is drawn in emoji presentation.
bool isEmojiPresentation(QStringView cluster)
{
    qsizetype units = 0;
    const char32_t base = codePointAt(cluster, 0, &units);
    const char32_t next = units < cluster.size() ? codePointAt(cluster, units) : 0;
    if (next == textVariation)
        return false;
    if (next == emojiVariation)
        return has(base, UCHAR_EMOJI); // a presentation sequence (and a keycap with it)
    if (isKeycapBase(base))
        return next == combiningKeycap;
    if (has(base, UCHAR_EMOJI_PRESENTATION)) // a flag's regional indicators and a tag sequence's
        return true;                         // black flag among them
    if (has(base, UCHAR_EMOJI_MODIFIER_BASE) && has(next, UCHAR_EMOJI_MODIFIER))
        return true;
    // A ZWJ sequence of pictographs, or a tag sequence (tags closed by the cancel tag) on another
    // base.
    const bool pictograph = has(base, UCHAR_EXTENDED_PICTOGRAPHIC);
    bool joined = false;
    bool tagged = false;
    for (qsizetype i = units; i < cluster.size(); i += units) {
        const char32_t c = codePointAt(cluster, i, &units);
        if ((joined && pictograph && has(c, UCHAR_EXTENDED_PICTOGRAPHIC))
            || (tagged && c == cancelTag && has(base, UCHAR_EMOJI)))
            return true;
        joined = c == zeroWidthJoiner;
        tagged = c >= firstTag && c < cancelTag;
    }
    return false;
}

struct BreakIteratorClose {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// The grapheme cluster iterator of this thread, set to `text`; null when ICU has none.
UBreakIterator* clustersOf(QStringView text)
{
    thread_local const std::unique_ptr<UBreakIterator, BreakIteratorClose> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorClose>(U_SUCCESS(status) ? opened : nullptr);
    }();
    if (!iterator)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(iterator.get(), reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    return U_SUCCESS(status) ? iterator.get() : nullptr;
}

} // namespace

std::vector<TextSpan> emojiClusters(QStringView text)
{
    std::vector<TextSpan> clusters;
    // A text longer than ICU counts (2^31 units) is not looked at: no text is drawn that long.
    if (text.size() > INT32_MAX)
        return clusters;
    UBreakIterator* iterator = nullptr;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = codePointAt(text, i, &units);
        if (!mayBeginEmoji(text, i, c)) {
            i += units;
            continue;
        }
        if (!iterator && !(iterator = clustersOf(text)))
            return clusters;
        // From here to the end of its cluster. An emoji that extends a cluster of text (a skin
        // tone after a letter or a space) is drawn from where it stands.
        const qsizetype end = ubrk_following(iterator, int32_t(i));
        if (end <= i)
            break;
        if (isEmojiPresentation(text.sliced(i, end - i))) {
            clusters.push_back({i, end - i});
            i = end;
        } else {
            i += units; // the rest of a cluster of text may hold one
        }
    }
    return clusters;
}

namespace {

// Whether a code point may belong to the grapheme cluster of the one before it: a mark, a joiner,
// a selector, a spacing mark, a Hangul jamo, a prepended character (whose cluster goes on with the
// one after it). Other characters begin a cluster, but a pictograph after a joiner.
bool mayContinueCluster(char32_t c)
{
    if (c < 0x300)
        return false;
    switch (u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
    case U_GCB_PREPEND:
    case U_GCB_L:
    case U_GCB_V:
    case U_GCB_T:
        return true;
    default:
        return false;
    }
}

// Whether the code point at `i` is a joiner that joins the pictograph after it (before `end`).
bool isChainJoiner(QStringView text, qsizetype i, qsizetype end)
{
    return text[i].unicode() == zeroWidthJoiner && i + 1 < end && has(codePointAt(text, i + 1), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Parts the cluster [start, end) of `text` in `parted` (see partedForLayout); `before` of its code
// points come before the text.
void partCluster(QStringView text, QChar* parted, qsizetype start, qsizetype end, qsizetype before)
{
    // Code points of the stretch between chain joiners so far: those before the text when it goes
    // on with a mark (a pictograph begins a stretch).
    qsizetype stretch = mayContinueCluster(codePointAt(text, start)) ? before : 0;
    for (qsizetype i = start; i < end;) {
        qsizetype units = 1;
        codePointAt(text, i, &units);
        if (isChainJoiner(text, i, end)) {
            parted[i] = pieceBreak;
            stretch = 0;
            ++i;
            continue;
        }
        if (++stretch % longestPictureCluster == 0) {
            // A line of pieces ends only where its stretch goes on.
            const bool goesOn = i + units < end && !isChainJoiner(text, i + units, end);
            parted[i] = stretch % longestClusterLine == 0 && goesOn ? pieceLineBreak : pieceBreak;
            if (units == 2)
                parted[i + 1] = pieceBreak;
        }
        i += units;
    }
}

} // namespace

QString partedForLayout(QString text, qsizetype codePointsBefore)
{
    // A text longer than ICU counts (2^31 units) is not looked at: no text is laid out that long.
    if (text.size() > INT32_MAX)
        return text;
    const QString original = text;
    const QStringView view(original);
    // Runs of code points that may continue a cluster, long enough with the one before them (or
    // what came before the text) to make a cluster too long; ICU tells their clusters.
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    qsizetype runStart = 0;
    qsizetype runCodePoints = 0;
    bool afterJoiner = false;
    const auto endRun = [&](qsizetype at) {
        if (runCodePoints > 0 && runCodePoints + (runStart == 0 ? codePointsBefore : 1) > longestPictureCluster)
            runs.emplace_back(runStart, at);
        runCodePoints = 0;
    };
    for (qsizetype i = 0; i < view.size();) {
        qsizetype units = 1;
        const char32_t c = codePointAt(view, i, &units);
        // The text's first code point continues the cluster begun before it.
        if ((i == 0 && codePointsBefore > 0) || mayContinueCluster(c) || (afterJoiner && has(c, UCHAR_EXTENDED_PICTOGRAPHIC))) {
            if (runCodePoints++ == 0)
                runStart = i;
        } else {
            endRun(i);
        }
        afterJoiner = c == zeroWidthJoiner;
        i += units;
    }
    endRun(view.size());
    if (runs.empty())
        return text;
    UBreakIterator* iterator = clustersOf(view);
    if (!iterator)
        return text;
    // Read from the text as given (ICU reads it as it goes), written to a copy once a cluster is long.
    QChar* parted = nullptr;
    qsizetype partedTo = 0;
    for (const auto& [from, to] : runs) {
        // Cluster by cluster from the one the run begins in, each looked through once.
        qsizetype start = from == 0 ? 0 : ubrk_preceding(iterator, int32_t(from + 1));
        while (start >= 0 && start < to) {
            const qsizetype end = ubrk_following(iterator, int32_t(start));
            if (end <= start)
                break;
            const qsizetype before = start == 0 ? codePointsBefore : 0;
            qsizetype codePoints = before;
            for (qsizetype i = start; i < end && codePoints <= longestPictureCluster; ++i)
                codePoints += !(view[i].isLowSurrogate() && i > start && view[i - 1].isHighSurrogate());
            if (codePoints > longestPictureCluster && end > partedTo) {
                if (!parted)
                    parted = text.data();
                partCluster(view, parted, start, end, before);
                partedTo = end;
            }
            start = end;
        }
    }
    return text;
}

} // namespace richtext
