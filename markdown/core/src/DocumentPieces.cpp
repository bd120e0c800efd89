#include "DocumentPieces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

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

// A line that may define a link reference, or begin to: '[' after the marks of quotes and list
// items, and a label (no bracket in it) not closed on the line or closed by "]:".
bool mayDefineReference(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t>-+*0123456789.)");
    if (first == npos || line[first] != '[')
        return false;
    std::size_t bracket = line.find_first_of("[]", first + 1);
    while (bracket != npos && line[bracket - 1] == '\\') // escaped: part of the label
        bracket = line.find_first_of("[]", bracket + 1);
    if (bracket == npos)
        return true;
    return line[bracket] == ']' && bracket + 1 < line.size() && line[bracket + 1] == ':';
}

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A label as links match it, for ASCII: lower case, its runs of white space one space, trimmed.
std::string normalisedLabel(std::string_view label)
{
    std::string normal;
    normal.reserve(label.size());
    bool space = false;
    for (const char c : label) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            space = !normal.empty();
            continue;
        }
        if (space)
            normal += ' ';
        space = false;
        normal += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return normal;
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
            if (containsNoCase(line, m_htmlEnd))
                m_htmlEnd = {};
            return !m_htmlEnd.empty();
        }
        const auto rest = unindented(line);
        if (!rest)
            return false;
        if (opensFence(*rest))
            return true;
        m_htmlEnd = htmlEnd(*rest);
        if (!m_htmlEnd.empty() && containsNoCase(rest->substr(1), m_htmlEnd))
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
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> raw = {
            {{"<script", "</script>"}, {"<pre", "</pre>"}, {"<style", "</style>"}, {"<textarea", "</textarea>"}}};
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
        if (rest.size() > 2 && rest[1] == '!' && std::isalpha(static_cast<unsigned char>(rest[2])))
            return ">";
        return {};
    }

    char m_fence = 0;
    std::size_t m_fenceLength = 0;
    std::string_view m_htmlEnd;
};

// A line at which a new top-level block begins whatever came before a blank line.
bool beginsAlone(std::string_view line)
{
    if (line.empty())
        return false;
    const auto c = static_cast<unsigned char>(line[0]);
    return std::isalpha(c) || c == '#' || c == '|' || c == '`' || c == '~' || c == '!' || c == '<';
}

} // namespace

void DocumentPieces::Definitions::add(std::string_view line, std::string label)
{
    m_lines.push_back(line);
    m_labels.push_back(std::move(label));
}

std::string DocumentPieces::Definitions::usedBy(std::string_view text) const
{
    // The bracketed spans of the text, as labels: a link names its definition by one.
    std::vector<std::string> spans;
    bool all = false;
    for (std::size_t open = text.find('['); open != npos && !all; open = text.find('[', open + 1)) {
        const std::size_t close = text.find_first_of("[]", open + 1);
        if (close == npos)
            break;
        if (text[close] == '[' || close - open > 1000)
            continue;
        const std::string_view span = text.substr(open + 1, close - open - 1);
        all = !isAscii(span); // case folding may bring it to an ASCII label
        spans.push_back(normalisedLabel(span));
    }
    std::sort(spans.begin(), spans.end());
    std::string used;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (all || m_labels[i].empty() || std::binary_search(spans.begin(), spans.end(), m_labels[i])) {
            used += m_lines[i];
            used += '\n';
        }
    }
    if (!used.empty())
        used += '\n';
    return used;
}

DocumentPieces documentPieces(std::string_view text, std::size_t pieceBytes)
{
    const DocumentPieces whole{{text}, {}};
    if (text.size() <= pieceBytes)
        return whole;
    // A carriage return alone ends a line too: lines are then not what is read below.
    for (std::size_t at = text.find('\r'); at != npos; at = text.find('\r', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] != '\n')
            return whole;
    }
    DocumentPieces result;
    std::size_t pieceStart = 0;
    Blocks blocks;
    bool open = false;       // a block that runs over blank lines is open
    bool afterBlank = true;  // the line before was blank (or the document begins)
    bool afterDefinition = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (!open && mayDefineReference(line)) {
            // A definition begins a paragraph: after a blank line, or after another definition.
            const std::optional<std::string_view> label = definedLabel(line);
            if (!label || !(afterBlank || afterDefinition))
                return whole;
            result.definitions.add(line, isAscii(*label) ? normalisedLabel(*label) : std::string());
            afterDefinition = true;
            afterBlank = false;
            at = end + 1;
            continue;
        }
        // The line after a definition may be its title, or make it a table's caption (a table
        // takes the paragraph it interrupts without reading the definitions in it): a blank one
        // ends it.
        if (afterDefinition && !isBlank(line))
            return whole;
        afterDefinition = false;
        if (!open && afterBlank && at > pieceStart && at - pieceStart >= pieceBytes && beginsAlone(line)) {
            result.pieces.push_back(text.substr(pieceStart, at - pieceStart));
            pieceStart = at;
        }
        const bool blank = isBlank(line);
        open = blocks.take(line);
        afterBlank = blank && !open;
        at = end + 1;
    }
    result.pieces.push_back(text.substr(pieceStart));
    return result;
}

} // namespace markdown::detail
