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

// A line that may define a link reference: '[' ... "]:" after the marks of quotes and list items.
bool mayDefineReference(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(" \t>-+*0123456789.)");
    return first != npos && line[first] == '[' && line.find("]:", first) != npos;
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

std::vector<std::string_view> documentPieces(std::string_view text, std::size_t pieceBytes)
{
    if (text.size() <= pieceBytes)
        return {text};
    // A carriage return alone ends a line too: lines are then not what is read below.
    for (std::size_t at = text.find('\r'); at != npos; at = text.find('\r', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] != '\n')
            return {text};
    }
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    Blocks blocks;
    bool open = false;         // a block that runs over blank lines is open
    bool afterBlank = false;   // the line before was blank
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (mayDefineReference(line))
            return {text};
        if (!open && afterBlank && at - pieceStart >= pieceBytes && beginsAlone(line)) {
            pieces.push_back(text.substr(pieceStart, at - pieceStart));
            pieceStart = at;
        }
        const bool blank = isBlank(line);
        open = blocks.take(line);
        afterBlank = blank && !open;
        at = end + 1;
    }
    pieces.push_back(text.substr(pieceStart));
    return pieces;
}

} // namespace markdown::detail
