#pragma once

#include <QString>

#include <algorithm>
#include <vector>

namespace quillora {

// Where the positions of a text's document stand in the text. The document holds a CR LF pair as
// one block separator (as it holds a lone LF or CR), and a line too long to lay out at once as
// several blocks: the separators between them are its own. Within a block, positions are the
// text's one for one, though the characters there may be others (an emoji drawn as an object, the
// stand-ins that part a cluster too long to lay out whole, those of the characters the document
// takes for its own structure).
struct TextPlaces {
    QString text;
    std::vector<qsizetype> pairedFeeds; // text offsets of the line feeds that close a CR LF pair
    std::vector<int> cuts;              // document positions of the separators of its own, ascending

    explicit TextPlaces(QString shown)
        : text(std::move(shown))
    {
        for (qsizetype i = text.indexOf(u"\r\n"); i >= 0; i = text.indexOf(u"\r\n", i + 2))
            pairedFeeds.push_back(i + 1);
    }

    // The text offset of a document position that is no separator of its own.
    qsizetype textOffset(int position) const
    {
        const qsizetype uncut = position - qsizetype(std::lower_bound(cuts.begin(), cuts.end(), position) - cuts.begin());
        // The k-th pair's separator stands at uncut position pairedFeeds[k] - 1 - k.
        return uncut + leading(pairedFeeds, [uncut](qsizetype feed, qsizetype k) { return feed - 1 - k < uncut; });
    }

    // The document position of the character at a text offset (of a CR LF pair: of its separator).
    int documentPosition(qsizetype offset) const
    {
        const qsizetype uncut = offset - qsizetype(std::lower_bound(pairedFeeds.begin(), pairedFeeds.end(), offset) - pairedFeeds.begin());
        // The k-th separator of its own stands before the character at uncut position cuts[k] - k.
        return int(uncut + leading(cuts, [uncut](qsizetype cut, qsizetype k) { return cut - k <= uncut; }));
    }

    // How many of the first elements of `values` hold `holds(value, index)`, which holds for
    // those of a first stretch of them.
    template <typename Values, typename Holds>
    static qsizetype leading(const Values& values, Holds holds)
    {
        // A binary search over the indices (clang 14, which builds the fuzzers, takes no view of
        // them to std::ranges::partition_point).
        qsizetype low = 0;
        qsizetype high = qsizetype(values.size());
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (holds(qsizetype(values[std::size_t(middle)]), middle))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    // Whether the document's separator at `position` is one of its own.
    bool isCut(int position) const { return std::binary_search(cuts.begin(), cuts.end(), position); }

    // The text of a selection that starts at `start`, as the document gives it: the text's own
    // characters (a CR LF pair whose separator it holds as both), without the separators of its own.
    QString textOf(const QString& selected, int start) const
    {
        QString result;
        result.reserve(selected.size());
        auto cut = std::lower_bound(cuts.begin(), cuts.end(), start);
        for (qsizetype i = 0; i < selected.size(); ++i) {
            const int position = start + int(i);
            if (cut != cuts.end() && *cut == position) {
                ++cut;
                continue;
            }
            const qsizetype at = textOffset(position);
            if (at >= text.size())
                result += selected.at(i);
            else if (text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n')
                result += QStringLiteral("\r\n");
            else
                result += text.at(at);
        }
        return result;
    }
};

} // namespace quillora
