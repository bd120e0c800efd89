/*
 * Decides how cmark-gfm should parse an input so that its superlinear costs stay within fixed
 * bounds. It first repairs ill-formed UTF-8, estimates table costs and measures inline work over
 * runs of lines. guardInput measures and caps block nesting first, then estimates tables on the
 * text that results, then hands it to guardInlines. guardInlines may turn off bare links and
 * rewrite the costliest segments. Each step reads and updates the one GuardedInput: its `text`
 * views either the caller's bytes or `rewritten`. Measures are stored only for a text parsed as it
 * is, so that a later version can be measured from a cut onward.
 */
#include "InputGuard.h"

#include "InlineGuard.h"
#include "NestingGuard.h"
#include "TextLines.h"
#include "markdown/MarkdownParser.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace markdown::detail {

namespace {

// Length of the well-formed sequence at text[at], or 0 with `valid` bytes of a maximal
// ill-formed subpart (at least 1) when there is none.
std::size_t sequenceLength(std::string_view text, std::size_t at, std::size_t& valid)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    valid = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowed second-byte ranges reject overlong forms after E0 and surrogates after ED.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the second byte must be at least 0x90 (no overlong form), and after F4 at most
        // 0x8F (nothing beyond U+10FFFF).
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Leads 0x80 to 0xC1 and 0xF5 to 0xFF never begin a sequence: a subpart of one byte.
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end keeps the bytes matched so far as one subpart: "E2 82" at
        // the end gives 0 with valid 2, so repairUtf8 writes one U+FFFD for both bytes.
        if (at + i >= text.size())
            return 0;
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        valid = i + 1;
    }
    return length;
}

// Offset of the first ill-formed sequence, or the text's size.
std::size_t firstIllFormed(std::string_view text)
{
    std::size_t at = 0;
    std::size_t valid = 0;
    while (at < text.size()) {
        // Skip ASCII eight bytes at a time: most text is.
        std::uint64_t word;
        // memcpy reads the eight bytes without an aligned load; the mask tests the high bit of
        // each, and the comma operator reads only when eight bytes remain.
        if (at + 8 <= text.size() && (std::memcpy(&word, text.data() + at, 8), (word & 0x8080808080808080ULL) == 0)) {
            at += 8;
            continue;
        }
        const std::size_t length = sequenceLength(text, at, valid);
        if (length == 0)
            return at;
        at += length;
    }
    return at;
}

std::string about(std::uint64_t measured, std::uint64_t bound)
{
    return "about " + std::to_string(measured) + ", at most " + std::to_string(bound);
}

// The segments to rewrite so that the total of one measure falls within its bound: the
// costliest first.
std::vector<std::size_t> costliest(const std::vector<InlineWork>& works, std::uint64_t InlineWork::*measure,
                                   std::uint64_t bound)
{
    // Greedy choice: with measures 50, 30 and 20 and a bound of 60, the total of 100 drops to 50
    // after the first, so only segment 0 is chosen.
    std::uint64_t total = 0;
    for (const InlineWork& work : works)
        total += work.*measure;
    std::vector<std::size_t> chosen;
    if (total <= bound)
        return chosen;
    std::vector<std::size_t> order(works.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return works[a].*measure > works[b].*measure; });
    for (const std::size_t i : order) {
        if (total <= bound)
            break;
        total -= works[i].*measure;
        chosen.push_back(i);
    }
    return chosen;
}

// A measure, its bound, the defuse kind that removes its cost, and the warning's text around the
// numbers.
struct InlineBound {
    std::uint64_t InlineWork::*measure;
    std::uint64_t bound;
    DefuseKind kind;
    const char* what; // the warning, around the numbers
    const char* then;
};

constexpr InlineBound inlineBounds[] = {
    {&InlineWork::emphasis, maxEmphasisWork, defuseEmphasis,
     "Some paragraphs hold too many emphasis marks to match in time (", " steps); their emphasis marks are shown as text."},
    {&InlineWork::images, maxImageWork, defuseImages,
     "Some paragraphs hold too many image openers and closing brackets to match in time (",
     " steps); their images are shown as text."},
};

// The inline work of a text's runs of lines: more than that of its inline texts, found cheaply.
InlineWork runsWork(std::string_view text, const std::vector<Segment>& runs, bool bareLinks, std::vector<InlineWork>& works)
{
    // Cleared so that works[i] is always the measure of runs[i].
    works.clear();
    works.reserve(runs.size());
    InlineWork total;
    for (const Segment& run : runs) {
        works.push_back(inlineWork(text.substr(run.begin, run.end - run.begin), bareLinks));
        total += works.back();
    }
    return total;
}

// Rewrites the costliest segments until every inline measure is within its bound: carefully
// first (code and links kept exact), thoroughly where that is not enough. Gives the work of the
// text's runs of lines, as first measured.
InlineWork guardInlines(GuardedInput& result, MarkStyle style)
{
    // Runs of lines overstate the work, cheaply; a text within the bounds by them is parsed as
    // it is, and only the others are measured by their inline texts.
    std::vector<InlineWork> works;
    const std::vector<Segment> runs = lineRuns(result.text, result.tables);
    const InlineWork cheap = runsWork(result.text, runs, result.bareLinks, works);
    if (cheap.withinBounds())
        return cheap;
    // Runs of one line or of one plain paragraph are their inline units already: finding the
    // units by parsing a copy would cost as much as parsing the text itself.
    const bool runsAreUnits = std::all_of(runs.begin(), runs.end(), [&](const Segment& run) {
        const std::string_view lines = result.text.substr(run.begin, run.end - run.begin);
        return lines.find_first_of("\r\n") == std::string_view::npos || isPlainParagraph(lines);
    });
    const std::vector<Segment> segments = runsAreUnits ? runs : inlineUnits(result.text, result.tables);
    // Without a parse the runs are the units and `cheap` is already their total; otherwise `works`
    // is refilled by unit.
    const InlineWork total = runsAreUnits ? cheap : runsWork(result.text, segments, result.bareLinks, works);

    const struct {
        std::uint64_t InlineWork::*measure;
        std::uint64_t bound;
        const char* name;
    } linkBounds[] = {
        {&InlineWork::domainScans, maxDomainScanWork, "domain scans"},
        {&InlineWork::linkParentheses, maxLinkParenthesisWork, "closing parentheses"},
        {&InlineWork::emailScans, maxEmailScanWork, "address scans"},
    };
    for (const auto& link : linkBounds) {
        // Any one of the three measures past its bound turns bare links off for the whole
        // document, not only where the cost lies.
        if (result.bareLinks && total.*link.measure > link.bound) {
            result.bareLinks = false;
            result.warnings.push_back("The document's bare links are too costly to find (" + std::string(link.name) + ": "
                                      + about(total.*link.measure, link.bound)
                                      + " bytes); it is parsed without bare links.");
        }
    }
    // Without bare links every delimiter counts, so every unit is measured again as the parser
    // will now see it.
    if (!result.bareLinks) {
        for (std::size_t i = 0; i < segments.size(); ++i)
            works[i] = inlineWork(result.text.substr(segments[i].begin, segments[i].end - segments[i].begin), false);
    }

    std::vector<unsigned> kinds(segments.size(), 0);
    for (const InlineBound& bound : inlineBounds) {
        const std::vector<std::size_t> chosen = costliest(works, bound.measure, bound.bound);
        if (chosen.empty())
            continue;
        std::uint64_t measured = 0;
        for (const InlineWork& work : works)
            measured += work.*bound.measure;
        // The warning gives the total before any rewriting.
        result.warnings.push_back(bound.what + about(measured, bound.bound) + bound.then);
        for (const std::size_t i : chosen)
            kinds[i] |= bound.kind;
    }
    // Nothing to defuse: the text stays as the nesting step left it.
    if (std::none_of(kinds.begin(), kinds.end(), [](unsigned k) { return k != 0; }))
        return cheap;
    if (style == MarkStyle::placeholders && holdsPlaceholders(result.text))
        style = MarkStyle::escapes;

    std::vector<std::string> rewritten(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!kinds[i])
            continue;
        const std::string_view segment = result.text.substr(segments[i].begin, segments[i].end - segments[i].begin);
        // A careful rewrite first, which keeps code spans and links exact, then a measure of its
        // result.
        rewritten[i] = defuse(segment, kinds[i], false, result.bareLinks, style);
        works[i] = inlineWork(rewritten[i], result.bareLinks);
    }
    for (const InlineBound& bound : inlineBounds) {
        // Segments still too costly are rewritten thoroughly from their original text, with every
        // kind taken so far plus this one.
        for (const std::size_t i : costliest(works, bound.measure, bound.bound)) {
            const std::string_view segment = result.text.substr(segments[i].begin, segments[i].end - segments[i].begin);
            kinds[i] |= bound.kind;
            rewritten[i] = defuse(segment, kinds[i], true, result.bareLinks, style);
            works[i] = inlineWork(rewritten[i], result.bareLinks);
        }
    }

    std::string text;
    // Escapes lengthen the text; an eighth more saves most reallocations.
    text.reserve(result.text.size() + result.text.size() / 8);
    std::size_t copied = 0;
    // Copies the text between rewritten segments in order, which needs the segments ascending and
    // disjoint.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (!kinds[i])
            continue;
        text.append(result.text.substr(copied, segments[i].begin - copied));
        text.append(rewritten[i]);
        copied = segments[i].end;
    }
    text.append(result.text.substr(copied));
    // The new text is built in full before `rewritten` is replaced, since result.text may still
    // view the copy that nesting wrote.
    result.rewritten = std::move(text);
    result.text = result.rewritten;
    result.placeholders = style == MarkStyle::placeholders;
    // The runs' measures as first found, not those of the rewritten text.
    return cheap;
}

} // namespace

std::optional<std::string> repairUtf8(std::string_view text, std::size_t wellFormed)
{
    // From the first character that may be cut: the bytes before it are whole characters.
    std::size_t from = std::min(wellFormed, text.size());
    // A character of at most four bytes may be cut at `wellFormed`: backing up four bytes, then
    // past continuation bytes, finds a lead byte to check from.
    from = from > 4 ? from - 4 : 0;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
    std::size_t at = from + firstIllFormed(text.substr(from));
    if (at == text.size())
        return std::nullopt;

    // The bytes before the first fault are kept as they are; after it, each maximal ill-formed
    // subpart becomes U+FFFD's three bytes.
    std::string repaired(text.substr(0, at));
    std::size_t valid = 0;
    while (at < text.size()) {
        const std::size_t length = sequenceLength(text, at, valid);
        if (length) {
            repaired.append(text.substr(at, length));
            at += length;
        } else {
            repaired += "\xEF\xBF\xBD";
            at += valid;
        }
    }
    return repaired;
}

TableEstimate estimateTables(std::string_view text)
{
    TableEstimate estimate;
    // A table in progress: its width and how many rows seen so far.
    std::uint64_t tableColumns = 0;
    std::uint64_t tableRows = 0;
    std::uint64_t previousPipes = 0;
    bool previousBlank = true;
    std::size_t runBegin = 0; // the current run of non-blank lines: its first byte and its lines
    std::uint64_t runLines = 0;
    const auto closeTable = [&] {
        estimate.cells += tableColumns * tableRows;
        tableColumns = 0;
        tableRows = 0;
    };
    forEachLine(text, [&](const Line& span) {
        const std::string_view line = lineText(text, span);
        const bool blank = isBlank(line);
        // A line with n pipes is counted as n + 1 cells.
        const std::uint64_t pipes = countOf(line, "|") + 1;
        if (previousBlank) {
            runBegin = span.begin;
            runLines = 0;
        } else if (delimiterRowColumns(line) && !isSetextUnderline(line)) {
            const std::uint64_t work = runLines * (span.begin - runBegin);
            // Saturating, as the product can be very large.
            estimate.headerScan = estimate.headerScan > UINT64_MAX - work ? UINT64_MAX : estimate.headerScan + work;
        }
        ++runLines;
        // In a table each non-blank line is a row, and a blank line ends it.
        if (tableColumns) {
            if (blank) {
                closeTable();
            } else {
                ++tableRows;
                estimate.rowWork += pipes * pipes;
            }
        } else if (!previousBlank) {
            // A delimiter row right after a non-blank line starts a table, whose header line is
            // costed by its pipes as well.
            if (const std::uint64_t columns = delimiterRowColumns(line)) {
                tableColumns = columns;
                tableRows = 2; // the header and this delimiter row
                estimate.rowWork += previousPipes * previousPipes + pipes * pipes;
            }
        }
        previousPipes = pipes;
        previousBlank = blank;
    });
    // A table still open at the end of the text is counted.
    closeTable();
    return estimate;
}

InputMeasures& InputMeasures::operator+=(const InputMeasures& other)
{
    nesting += other.nesting;
    tables.cells += other.tables.cells;
    tables.rowWork += other.tables.rowWork;
    // Saturating like estimateTables; the other measures are summed directly.
    tables.headerScan = tables.headerScan > UINT64_MAX - other.tables.headerScan ? UINT64_MAX
                                                                                   : tables.headerScan + other.tables.headerScan;
    inlines += other.inlines;
    return *this;
}

InputMeasures& InputMeasures::operator-=(const InputMeasures& other)
{
    nesting -= other.nesting;
    tables.cells -= other.tables.cells;
    tables.rowWork -= other.tables.rowWork;
    tables.headerScan -= other.tables.headerScan;
    inlines -= other.inlines;
    return *this;
}

InputMeasures measureInput(std::string_view text)
{
    std::vector<InlineWork> works;
    // Measured as if parsed with tables and bare links both on.
    return {measureNesting(text).work, estimateTables(text), runsWork(text, lineRuns(text), true, works)};
}

namespace {

bool withinTableBounds(const TableEstimate& tables)
{
    return tables.cells <= maxTableCells && tables.rowWork <= maxTableRowWork && tables.headerScan <= maxTableHeaderScan;
}

} // namespace

void guardInput(std::string_view markdown, GuardedInput& result, MarkStyle style, std::string_view previous,
                const InputMeasures& measures, std::size_t from)
{
    // The previous totals without the previous text's part from `from`, plus the new text's part
    // from there: sound only if `from` is a cut where measures add.
    InputMeasures measured = measures;
    measured -= measureInput(previous.substr(from));
    measured += measureInput(markdown.substr(from));
    if (measured.nesting > maxNestingWork || !withinTableBounds(measured.tables) || !measured.inlines.withinBounds()) {
        // Any bound passed: the whole text is guarded anew.
        guardInput(markdown, result, style);
        return;
    }
    result = GuardedInput{};
    result.text = markdown;
    result.measures = measured;
}

void guardInput(std::string_view markdown, GuardedInput& result, MarkStyle style)
{
    result = GuardedInput{};
    result.text = markdown;

    InputMeasures measures;
    // Nesting is measured on the input as given.
    if (const std::uint64_t work = measures.nesting = measureNesting(markdown).work; work > maxNestingWork) {
        // The deepest depth, halved until the lines' walks fit: depth past the model's cap is
        // flattened anyway.
        int cap = maxBlockDepth + 1;
        // The cap starts one past maxBlockDepth and halves until the walks fit or it reaches 1: a
        // start of 33 goes 16, 8, 4, 2, 1.
        Nesting capped = measureNesting(markdown, cap);
        while (capped.work > maxNestingWork && cap > 1)
            capped = measureNesting(markdown, cap /= 2);
        result.warnings.push_back("The document nests blocks too deeply for its many lines (container steps: "
                                  + about(work, maxNestingWork) + "); blocks deeper than " + std::to_string(cap)
                                  + " are shown at that depth.");
        result.rewritten = std::move(capped.capped);
        result.text = result.rewritten;
    }

    // Tables are estimated on the text after any depth cap.
    const TableEstimate& tables = measures.tables = estimateTables(result.text);
    result.tables = withinTableBounds(tables);
    if (!result.tables) {
        // Name the bound that was passed: rows can be too wide, or header searches too long,
        // while the cells are few enough.
        const std::string measure = tables.cells > maxTableCells
            ? "about " + std::to_string(tables.cells) + " cells, at most " + std::to_string(maxTableCells)
            : tables.rowWork > maxTableRowWork
            ? "rows too wide: about " + std::to_string(tables.rowWork) + " squared cells per line in all, at most "
                + std::to_string(maxTableRowWork)
            : "header searches too long: about " + std::to_string(tables.headerScan) + " units, at most "
                + std::to_string(maxTableHeaderScan);
        result.warnings.push_back("The document's tables are too costly to build (" + measure
                                  + "); it is parsed without tables.");
    }

    measures.inlines = guardInlines(result, style);
    // Measures are kept only when no step rewrote the text and both extensions stay on, as a later
    // version measured incrementally would need.
    if (result.text.data() == markdown.data() && result.tables && result.bareLinks)
        result.measures = measures;
}

} // namespace markdown::detail
