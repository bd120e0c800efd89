#include "DocumentPieces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <unordered_set>

namespace markdown::detail {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == npos;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

bool containsNoCase(std::string_view text, std::string_view part)
{
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (startsWithNoCase(text.substr(at), part))
            return true;
    }
    return false;
}

// The line after up to three spaces of indentation; nullopt for a line indented more.
std::optional<std::string_view> unindented(std::string_view line)
{
    std::size_t at = 0;
    while (at < line.size() && at < 4 && line[at] == ' ')
        ++at;
    if (at == 4 || (at < line.size() && line[at] == '\t'))
        return std::nullopt;
    return line.substr(at);
}

// Where a line's first bracket would open the label of a definition: after the marks of quotes
// and list items, and a task's box; npos when something else comes first.
std::size_t labelOpen(std::string_view line)
{
    std::size_t first = line.find_first_not_of(" \t>-+*0123456789.)");
    const std::string_view box = first == npos ? std::string_view() : line.substr(first, 4);
    if (box.size() == 4 && box[0] == '[' && (box[1] == ' ' || box[1] == 'x' || box[1] == 'X') && box[2] == ']'
        && (box[3] == ' ' || box[3] == '\t'))
        first = line.find_first_not_of(" \t", first + 3);
    return first != npos && line[first] == '[' ? first : npos;
}

// A line that may define a link reference, or begin to: a label (no bracket in it) opened where
// labelOpen() says, not closed on the line or closed by "]:".
bool mayDefineReference(std::string_view line)
{
    const std::size_t first = labelOpen(line);
    if (first == npos)
        return false;
    std::size_t bracket = line.find_first_of("[]", first + 1);
    while (bracket != npos && line[bracket - 1] == '\\') // escaped: part of the label
        bracket = line.find_first_of("[]", bracket + 1);
    if (bracket == npos)
        return true;
    return line[bracket] == ']' && bracket + 1 < line.size() && line[bracket + 1] == ':';
}

bool isAsciiPunctuation(char c)
{
    return static_cast<unsigned char>(c) < 0x80 && std::ispunct(static_cast<unsigned char>(c));
}

// Labels longer than this match no definition (nor do keys, which are no longer than their labels).
constexpr std::size_t maxLabelBytes = 1000;

// The letters beyond ASCII whose case folding holds ASCII letters, in UTF-8, and those letters.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> asciiFolds = {{
    {"\xC3\x9F", "ss"},     {"\xC4\xB0", "i"},      {"\xC5\x89", "n"},      {"\xC5\xBF", "s"},
    {"\xC7\xB0", "j"},      {"\xE1\xBA\x96", "h"},  {"\xE1\xBA\x97", "t"},  {"\xE1\xBA\x98", "w"},
    {"\xE1\xBA\x99", "y"},  {"\xE1\xBA\x9A", "a"},  {"\xE1\xBA\x9E", "ss"}, {"\xE2\x84\xAA", "k"},
    {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
    {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x85", "st"}, {"\xEF\xAC\x86", "st"},
}};

// A label as compared here (see Definitions): links match labels case folded with their runs of
// white space one space, and a label over lines holds the marks of the block quotes it is in. Of
// the folded label, the key keeps the ASCII letters, digits and marks but '>': labels that match
// have the same key.
std::string labelKey(std::string_view label)
{
    std::string key;
    key.reserve(label.size());
    for (std::size_t at = 0; at < label.size(); ++at) {
        const auto c = static_cast<unsigned char>(label[at]);
        if (c >= 0xC0) {
            const std::string_view rest = label.substr(at);
            for (const auto& [letter, folded] : asciiFolds) {
                if (rest.starts_with(letter))
                    key += folded;
            }
        } else if (c > ' ' && c < 0x80 && c != '>') {
            key += char(std::tolower(c));
        }
    }
    return key;
}

// A label of a definition line as the parser matches it, or one that matches fewer: ASCII letters
// in lower case, runs of spaces and tabs one space, none at either end. Letters beyond ASCII are
// left as they are, so labels that differ only in their case differ here.
std::string matchedLabel(std::string_view label)
{
    std::string matched;
    for (std::size_t at = label.find_first_not_of(" \t"); at < label.size();) {
        const std::size_t end = std::min(label.find_first_of(" \t", at), label.size());
        if (!matched.empty())
            matched += ' ';
        std::transform(label.begin() + std::ptrdiff_t(at), label.begin() + std::ptrdiff_t(end), std::back_inserter(matched),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        at = std::min(label.find_first_not_of(" \t", end), label.size());
    }
    return matched;
}

// Where the label opened by the bracket at `open` closes, as the parser reads labels: its
// backslash escapes taken, no other bracket in it; npos when none closes it.
std::size_t labelClose(std::string_view text, std::size_t open)
{
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && isAsciiPunctuation(text[at + 1]))
            ++at;
        else if (text[at] == '[')
            return npos;
        else if (text[at] == ']')
            return at;
    }
    return npos;
}

// The label of a line that is a whole link reference definition by itself, up to three spaces of
// indentation, "[label]:", a destination and a title closed on the line; nullopt for any other.
std::optional<std::string_view> definedLabel(std::string_view line)
{
    const auto rest = unindented(line);
    if (!rest || rest->empty() || (*rest)[0] != '[')
        return std::nullopt;
    // Control characters end a destination, or not, by what follows the line.
    if (std::any_of(rest->begin(), rest->end(), [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r') || c == 0x7f; }))
        return std::nullopt;
    const std::size_t close = rest->find(']');
    if (close == npos || close > 1000 || close + 1 >= rest->size() || (*rest)[close + 1] != ':')
        return std::nullopt;
    const std::string_view label = rest->substr(1, close - 1);
    if (label.find_first_of("[\\") != npos || label.find_first_not_of(" \t") == npos)
        return std::nullopt;
    std::string_view after = rest->substr(close + 2);
    const auto skipSpaces = [&after] { after.remove_prefix(std::min(after.find_first_not_of(" \t\r"), after.size())); };
    skipSpaces();
    if (after.empty())
        return std::nullopt; // the destination on the next line
    if (after[0] == '<') {
        const std::size_t end = after.find('>');
        if (end == npos || after.substr(0, end).find_first_of("<\\", 1) != npos)
            return std::nullopt;
        after.remove_prefix(end + 1);
    } else {
        const std::size_t end = std::min(after.find_first_of(" \t\r"), after.size());
        if (after.substr(0, end).find_first_of("\\()") != npos)
            return std::nullopt; // escapes and parentheses: read as the parser reads them, or not at all
        after.remove_prefix(end);
    }
    const std::size_t spaces = std::min(after.find_first_not_of(" \t\r"), after.size());
    after.remove_prefix(spaces);
    if (after.empty())
        return label;
    if (spaces == 0)
        return std::nullopt;
    const char open = after[0];
    const char end = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(')
        return std::nullopt;
    const std::size_t closed = after.find(end, 1);
    if (closed == npos || after.substr(1, closed).find_first_of("\\\"'()") != closed - 1)
        return std::nullopt;
    after.remove_prefix(closed + 1);
    skipSpaces();
    return after.empty() ? std::optional(label) : std::nullopt;
}

constexpr std::array<std::string_view, 3> rawHtmlEnds = {"</script>", "</pre>", "</style>"};

// Whether a line holds the end mark of an HTML block: a raw block (script, pre, style)
// ends at the end tag of any of them.
bool holdsHtmlEnd(std::string_view line, std::string_view end)
{
    if (std::find(rawHtmlEnds.begin(), rawHtmlEnds.end(), end) == rawHtmlEnds.end())
        return containsNoCase(line, end);
    return std::any_of(rawHtmlEnds.begin(), rawHtmlEnds.end(), [line](std::string_view raw) { return containsNoCase(line, raw); });
}

// What the cut-finder follows from line to line: an open code fence, or an HTML block that ends
// only at its own end mark.
class Blocks {
public:
    // Takes a line; true when a block that runs over blank lines is open after it.
    bool take(std::string_view line)
    {
        if (m_fenceLength > 0) {
            if (const auto rest = unindented(line); rest && closesFence(*rest)) {
                m_fenceLength = 0;
            }
            return m_fenceLength > 0;
        }
        if (!m_htmlEnd.empty()) {
            if (holdsHtmlEnd(line, m_htmlEnd))
                m_htmlEnd = {};
            return !m_htmlEnd.empty();
        }
        const auto rest = unindented(line);
        if (!rest)
            return false;
        if (opensFence(*rest))
            return true;
        m_htmlEnd = htmlEnd(*rest);
        if (!m_htmlEnd.empty() && holdsHtmlEnd(rest->substr(1), m_htmlEnd))
            m_htmlEnd = {};
        return !m_htmlEnd.empty();
    }

private:
    bool opensFence(std::string_view rest)
    {
        if (rest.empty() || (rest[0] != '`' && rest[0] != '~'))
            return false;
        const std::size_t length = std::min(rest.find_first_not_of(rest[0]), rest.size());
        if (length < 3 || (rest[0] == '`' && rest.find('`', length) != npos))
            return false;
        m_fence = rest[0];
        m_fenceLength = length;
        return true;
    }

    bool closesFence(std::string_view rest) const
    {
        const std::size_t length = std::min(rest.find_first_not_of(m_fence), rest.size());
        return length >= m_fenceLength && isBlank(rest.substr(length));
    }

    // The end mark of an HTML block that a line opens and that blank lines do not end.
    static std::string_view htmlEnd(std::string_view rest)
    {
        if (rest.empty() || rest[0] != '<')
            return {};
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> raw = {
            {{"<script", "</script>"}, {"<pre", "</pre>"}, {"<style", "</style>"}}};
        for (const auto& [open, end] : raw) {
            if (startsWithNoCase(rest, open)) {
                const std::string_view after = rest.substr(open.size());
                if (after.empty() || after[0] == ' ' || after[0] == '\t' || after[0] == '>' || after[0] == '\r')
                    return end;
            }
        }
        if (rest.starts_with("<!--"))
            return "-->";
        if (rest.starts_with("<?"))
            return "?>";
        if (rest.starts_with("<![CDATA["))
            return "]]>";
        // Only an upper case letter after "<!" begins a declaration that opens a block.
        if (rest.size() > 2 && rest[1] == '!' && std::isupper(static_cast<unsigned char>(rest[2])))
            return ">";
        return {};
    }

    char m_fence = 0;
    std::size_t m_fenceLength = 0;
    std::string_view m_htmlEnd;
};

// How many of the pieces an earlier version of a text was cut into, the same as it for its first
// `same` bytes, come before the last one whose first line is among those bytes.
std::size_t piecesBefore(const DocumentPieces& previous, std::size_t same)
{
    std::size_t before = 0;
    for (std::size_t piece = 1; piece < previous.pieces.size(); ++piece) {
        const std::string_view text = previous.pieces[piece];
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd == npos || std::size_t(text.data() - previous.pieces.front().data()) + lineEnd >= same)
            break;
        before = piece;
    }
    return before;
}

// A line at which a new top-level block begins whatever came before a blank line.
bool beginsAlone(std::string_view line)
{
    if (line.empty())
        return false;
    const auto c = static_cast<unsigned char>(line[0]);
    return std::isalpha(c) || c == '#' || c == '|' || c == '`' || c == '~' || c == '!' || c == '<';
}

} // namespace

void DocumentPieces::Definitions::addKey(std::string key)
{
    std::vector<std::size_t>& entries = m_entriesByKey[key];
    if (entries.empty() || entries.back() != m_entries.size())
        entries.push_back(m_entries.size());
    m_keys.push_back(std::move(key));
}

void DocumentPieces::Definitions::addEntry(std::string_view text, bool neighbourhood)
{
    const std::size_t first = m_firstOfText.try_emplace(text, m_entries.size()).first->second;
    m_entries.push_back({text, neighbourhood, m_keys.size(), first});
}

void DocumentPieces::Definitions::add(std::string_view line, std::string_view label)
{
    addKey(labelKey(label));
    addEntry(line, false);
}

void DocumentPieces::Definitions::addNeighbourhood(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (mayDefineReference(line)) {
            const std::size_t open = at + labelOpen(line);
            const std::size_t close = labelClose(text, open);
            if (close != npos) {
                std::string key = labelKey(text.substr(open + 1, close - open - 1));
                if (key.size() <= maxLabelBytes)
                    addKey(std::move(key));
            }
        }
        at = end + 1;
    }
    addEntry(text, true);
}

void DocumentPieces::Definitions::truncate(std::size_t count)
{
    if (count >= m_entries.size())
        return;
    const std::size_t keys = count == 0 ? 0 : m_entries[count - 1].keysEnd;
    for (std::size_t key = keys; key < m_keys.size(); ++key) {
        const auto found = m_entriesByKey.find(m_keys[key]);
        if (found == m_entriesByKey.end())
            continue; // a key the entries removed held twice
        while (!found->second.empty() && found->second.back() >= count)
            found->second.pop_back();
        if (found->second.empty())
            m_entriesByKey.erase(found);
    }
    for (std::size_t entry = count; entry < m_entries.size(); ++entry) {
        if (m_entries[entry].first == entry)
            m_firstOfText.erase(m_entries[entry].text);
    }
    m_entries.resize(count);
    m_keys.resize(keys);
}

DocumentPieces::Definitions DocumentPieces::Definitions::moved(const char* from, const char* to, std::size_t count) const
{
    Definitions result = *this;
    result.truncate(count);
    result.m_firstOfText.clear();
    for (std::size_t i = 0; i < result.m_entries.size(); ++i) {
        Entry& entry = result.m_entries[i];
        entry.text = std::string_view(to + (entry.text.data() - from), entry.text.size());
        if (entry.first == i)
            result.m_firstOfText.emplace(entry.text, i);
    }
    return result;
}

std::size_t DocumentPieces::Definitions::sameLeading(const Definitions& other) const
{
    std::size_t same = 0;
    while (same < m_entries.size() && same < other.m_entries.size() && m_entries[same] == other.m_entries[same]
           && std::equal(m_keys.begin() + std::ptrdiff_t(same == 0 ? 0 : m_entries[same - 1].keysEnd),
                         m_keys.begin() + std::ptrdiff_t(m_entries[same].keysEnd),
                         other.m_keys.begin() + std::ptrdiff_t(same == 0 ? 0 : other.m_entries[same - 1].keysEnd)))
        ++same;
    return same;
}

bool DocumentPieces::Definitions::definedBefore(std::size_t entry, std::size_t before) const
{
    // The same text defines the same wherever it is.
    if (m_entries[entry].first < before)
        return true;
    if (m_entries[entry].neighbourhood)
        return false;
    const std::string& key = m_keys[m_entries[entry].keysEnd - 1];
    const std::string label = matchedLabel(*definedLabel(m_entries[entry].text));
    for (const std::size_t earlier : m_entriesByKey.at(key)) {
        if (earlier >= before)
            break;
        if (!m_entries[earlier].neighbourhood && matchedLabel(*definedLabel(m_entries[earlier].text)) == label)
            return true;
    }
    return false;
}

void DocumentPieces::Definitions::addKeyHashes(std::size_t first, std::vector<std::size_t>& hashes) const
{
    for (std::size_t entry = first; entry < m_entries.size(); ++entry) {
        if (definedBefore(entry, first))
            continue;
        for (std::size_t key = entry == 0 ? 0 : m_entries[entry - 1].keysEnd; key < m_entries[entry].keysEnd; ++key)
            hashes.push_back(std::hash<std::string>()(m_keys[key]));
    }
}

std::vector<std::size_t> DocumentPieces::Definitions::changedKeys(const Definitions& other) const
{
    const std::size_t same = sameLeading(other);
    std::vector<std::size_t> hashes;
    addKeyHashes(same, hashes);
    other.addKeyHashes(same, hashes);
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    return hashes;
}

bool DocumentPieces::Definitions::operator==(const Definitions& other) const
{
    return m_entries == other.m_entries && m_keys == other.m_keys;
}

DocumentPieces::Preamble DocumentPieces::Definitions::usedBy(std::string_view text) const
{
    // The bracketed spans of the text, as labels: a link names its definition by one.
    std::vector<std::string> spans;
    for (std::size_t at = 0, open = npos; at < text.size(); ++at) {
        if (text[at] == '\\' && at + 1 < text.size() && isAsciiPunctuation(text[at + 1])) {
            ++at;
        } else if (text[at] == '[') {
            open = at;
        } else if (text[at] == ']' && open != npos) {
            std::string key = labelKey(text.substr(open + 1, at - open - 1));
            if (key.size() <= maxLabelBytes)
                spans.push_back(std::move(key));
            open = npos;
        }
    }
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    Preamble preamble;
    for (const std::string& span : spans)
        preamble.names.push_back(std::hash<std::string>()(span));
    std::sort(preamble.names.begin(), preamble.names.end());
    std::vector<std::size_t> used;
    for (const std::string& span : spans) {
        if (const auto found = m_entriesByKey.find(span); found != m_entriesByKey.end())
            used.insert(used.end(), found->second.begin(), found->second.end());
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // A neighbourhood in the piece defines where it is, unless a definition put in front defines
    // the same label after it: the first definition of a label holds.
    std::unordered_set<std::string_view> keysAfter;
    std::vector<std::size_t> written; // in front of the piece, from the last
    for (auto i = used.rbegin(); i != used.rend(); ++i) {
        const Entry& entry = m_entries[*i];
        const auto begin = m_keys.begin() + std::ptrdiff_t(*i == 0 ? 0 : m_entries[*i - 1].keysEnd);
        const auto end = m_keys.begin() + std::ptrdiff_t(entry.keysEnd);
        const bool inPiece = entry.text.data() >= text.data() && entry.text.data() < text.data() + text.size();
        if (entry.neighbourhood && inPiece
            && std::none_of(begin, end, [&keysAfter](const std::string& key) { return keysAfter.contains(key); }))
            continue;
        keysAfter.insert(begin, end);
        written.push_back(*i);
    }
    std::reverse(written.begin(), written.end());
    int lines = 0;
    const auto separate = [&preamble, &lines] {
        if (preamble.text.empty())
            return;
        const std::string_view ended(preamble.text.data(), preamble.text.size() - 1);
        if (!isBlank(ended.substr(ended.find_last_of('\n') + 1))) {
            preamble.text += '\n';
            ++lines;
        }
    };
    // A neighbourhood's blocks end before what follows it begins.
    const auto next = [&preamble, &lines] {
        if (!preamble.neighbourhoods.empty() && preamble.neighbourhoods.back().second == 0)
            preamble.neighbourhoods.back().second = lines;
    };
    // A definition or a neighbourhood written again defines nothing more (a document made of
    // others joined may repeat them many times).
    std::unordered_set<std::size_t> texts; // by their first entries
    for (const std::size_t i : written) {
        const Entry& entry = m_entries[i];
        if (!texts.insert(entry.first).second)
            continue;
        if (!entry.neighbourhood) {
            next();
            preamble.text += entry.text;
            preamble.text += '\n';
            ++lines;
            continue;
        }
        // Apart by blank lines from the definition lines around it, which it might go on or take.
        separate();
        next();
        preamble.neighbourhoods.emplace_back(lines + 1, 0);
        preamble.text += entry.text;
        lines += int(std::count(entry.text.begin(), entry.text.end(), '\n'));
        if (!entry.text.ends_with('\n')) {
            preamble.text += '\n';
            ++lines;
        }
        separate();
    }
    if (!preamble.neighbourhoods.empty()) {
        // The first piece may begin with what would go on a list or a quote of the last
        // neighbourhood: a comment, left out too, ends them.
        next();
        preamble.text += "<!-- -->\n";
        ++lines;
        preamble.neighbourhoods.emplace_back(lines, lines);
    }
    if (!preamble.text.empty()) {
        preamble.text += '\n';
        ++lines;
    }
    next();
    return preamble;
}

std::vector<std::size_t> DocumentPieces::Definitions::neighbourhoodsIn(std::string_view text) const
{
    std::vector<std::size_t> starts;
    for (const Entry& entry : m_entries) {
        if (entry.neighbourhood && entry.text.data() > text.data() && entry.text.data() < text.data() + text.size())
            starts.push_back(std::size_t(entry.text.data() - text.data()));
    }
    return starts;
}

DocumentPieces documentPieces(std::string_view text, std::size_t pieceBytes, const DocumentPieces* previous, std::size_t same)
{
    const DocumentPieces whole{{text}, {}, {{}}};
    if (text.size() <= pieceBytes)
        return whole;
    // A piece begins where nothing is open and the line before is blank: all the cut-finder knows
    // there is what it had when it cut there before.
    const std::size_t resumed = previous ? piecesBefore(*previous, same) : 0;
    const std::size_t resumedAt = resumed > 0 ? std::size_t(previous->pieces[resumed].data() - previous->pieces.front().data()) : 0;
    // A carriage return alone ends a line too: lines are then not what is read below (nor were they
    // in a text cut before).
    for (std::size_t at = text.find('\r', resumedAt); at != npos; at = text.find('\r', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] != '\n')
            return whole;
    }
    DocumentPieces result;
    std::size_t pieceStart = 0;
    // The blocks followed here are the parser's until one opens that may not be at the top level:
    // indented (in a list item, which may end it with an unindented line) or in what may be an HTML
    // block that a blank line ends (a run of lines from one beginning with '<').
    bool inStep = true;
    if (resumed > 0) {
        const char* from = previous->pieces.front().data();
        for (std::size_t i = 0; i < resumed; ++i)
            result.pieces.push_back(text.substr(std::size_t(previous->pieces[i].data() - from), previous->pieces[i].size()));
        result.starts.assign(previous->starts.begin(), previous->starts.begin() + std::ptrdiff_t(resumed) + 1);
        result.definitions = previous->definitions.moved(from, text.data(), result.starts.back().definitions);
        inStep = result.starts.back().inStep;
        pieceStart = resumedAt;
    } else {
        result.starts.emplace_back();
    }
    Blocks blocks;
    bool open = false;       // a block that runs over blank lines is open
    bool sure = false;       // and is the parser's, at the top level for certain
    bool openedIndented = false;
    bool maybeHtml = false;
    bool afterBlank = true;  // the line before was blank (or the document begins)
    bool afterDefinition = false;
    // The lines since the last place to cut, and whether one of them may define a reference in a
    // way not read here: then they and the lines up to the next place to cut are a neighbourhood,
    // which holds the definitions read in it.
    std::size_t neighbourhoodStart = pieceStart;
    std::size_t definitionsBefore = result.definitions.size();
    bool unread = false;
    const auto placeToCut = [&](std::size_t at) {
        if (unread) {
            result.definitions.truncate(definitionsBefore);
            result.definitions.addNeighbourhood(text.substr(neighbourhoodStart, at - neighbourhoodStart));
        }
        unread = false;
        neighbourhoodStart = at;
        definitionsBefore = result.definitions.size();
    };
    for (std::size_t at = pieceStart; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (!open && afterBlank && at > 0 && beginsAlone(line)) {
            placeToCut(at);
            if (at - pieceStart >= pieceBytes) {
                result.pieces.push_back(text.substr(pieceStart, at - pieceStart));
                result.starts.push_back({result.definitions.size(), inStep});
                pieceStart = at;
            }
        }
        if (mayDefineReference(line) && !(open && sure)) {
            // A definition read here begins a paragraph: after a blank line, or after another
            // definition. One in what may be a code block or an HTML block is not read: the block
            // may have ended with a list item or a quote it was in, or not have begun at all in an
            // HTML block that blank lines end; nor is one where the blocks followed here may not be
            // the parser's, which may have one open.
            const std::optional<std::string_view> label = open || !inStep ? std::nullopt : definedLabel(line);
            if (label && (afterBlank || afterDefinition)) {
                result.definitions.add(line, *label);
                afterDefinition = true;
                afterBlank = false;
                at = end + 1;
                continue;
            }
            unread = true;
        }
        // The line after a definition may be its title, or make it a table's caption (a table
        // takes the paragraph it interrupts without reading the definitions in it): a blank one
        // ends it.
        unread = unread || (afterDefinition && !isBlank(line));
        afterDefinition = false;
        const bool blank = isBlank(line);
        const bool indented = line.starts_with(' ') || line.starts_with('\t');
        const bool wasOpen = open;
        open = blocks.take(line);
        if (open && !wasOpen) {
            inStep = inStep && !(maybeHtml && !indented);
            openedIndented = indented;
            sure = inStep && !indented;
        } else if (wasOpen && openedIndented && !blank && !indented) {
            inStep = false;
        }
        const std::optional<std::string_view> rest = unindented(line);
        maybeHtml = !blank && (maybeHtml || (rest && rest->starts_with('<')));
        afterBlank = blank && !open;
        at = end + 1;
    }
    placeToCut(text.size());
    result.pieces.push_back(text.substr(pieceStart));
    return result;
}

} // namespace markdown::detail
