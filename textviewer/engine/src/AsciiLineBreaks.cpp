#include "textviewer/AsciiLineBreaks.h"

#include <algorithm>
#include <array>
#include <memory>

namespace textviewer {

namespace {

// The line-breaking classes of printable ASCII and the tab.
enum Class : std::uint8_t { OP, CL, CP, QU, EX, SY, IS, PR, PO, NU, AL, HY, BA, SP };

// Between a character of the row's class and one of the column's: a break (B), none (x), or a
// break only where spaces come between them (S). What QTextBoundaryFinder's pair table says for
// these classes, of characters that are all narrow and none Hebrew.
enum Pair : std::uint8_t { x, B, S };
constexpr Pair pairs[SP][SP] = {
    //      OP CL CP QU EX SY IS PR PO NU AL HY BA
    /*OP*/ {x, x, x, x, x, x, x, x, x, x, x, x, x},
    /*CL*/ {B, x, x, S, x, x, x, B, B, B, B, S, S},
    /*CP*/ {B, x, x, S, x, x, x, B, B, S, S, S, S},
    /*QU*/ {x, x, x, S, x, x, x, S, S, S, S, S, S},
    /*EX*/ {B, x, x, S, x, x, x, B, B, B, B, S, S},
    /*SY*/ {B, x, x, S, x, x, x, B, B, B, B, S, S},
    /*IS*/ {B, x, x, S, x, x, x, B, B, B, S, S, S},
    /*PR*/ {B, x, x, S, x, x, x, B, B, S, S, S, S},
    /*PO*/ {B, x, x, S, x, x, x, B, B, S, S, S, S},
    /*NU*/ {S, x, x, S, x, x, x, S, S, S, S, S, S},
    /*AL*/ {S, x, x, S, x, x, x, S, S, S, S, S, S},
    /*HY*/ {B, x, x, S, x, x, x, B, B, S, B, S, S},
    /*BA*/ {B, x, x, S, x, x, x, B, B, B, B, S, S},
};

// No break inside a number: (PR|PO)? (OP|HY)? NU (NU|SY|IS)* (CL|CP)? (PR|PO)?, followed as the
// finder follows it, by the kind of each character in turn. A number that ends takes back the
// breaks found inside it.
enum Kind : std::uint8_t { Other, Affix, Opening, Digit, Separator, Closing };
enum Step : std::uint8_t { Stay, Begin, Go, End };
constexpr Step steps[6][6] = {
    //             Other Affix  Opening Digit Separator Closing
    /*Other*/     {Stay, Begin, Begin, Begin, Stay, Stay},
    /*Affix*/     {Stay, Begin, Go, Go, Stay, Stay},
    /*Opening*/   {Stay, Begin, Begin, Go, Stay, Stay},
    /*Digit*/     {End, End, End, Go, Go, Go},
    /*Separator*/ {End, End, End, Go, Go, Go},
    /*Closing*/   {End, Go, End, End, End, End},
};

constexpr Kind kindOf(Class cls)
{
    switch (cls) {
    case PR: case PO: return Affix;
    case OP: case HY: return Opening;
    case NU: return Digit;
    case SY: case IS: return Separator;
    case CL: case CP: return Closing;
    default: return Other;
    }
}

// What a byte is to the rules: its class, and whether it is a mathematical symbol among the
// letters (which counts as a separator in a number). Bytes outside the text asciiLineBreaks takes
// are none.
constexpr std::uint8_t none = 2 * SP + 2;
constexpr std::array<std::uint8_t, 256> byteClasses = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(none);
    for (int c = 0x20; c < 0x7F; ++c)
        table[std::size_t(c)] = 2 * AL;
    const auto set = [&](std::string_view chars, Class cls) {
        for (const char c : chars)
            table[std::size_t(c)] = std::uint8_t(2 * cls);
    };
    set("\t|", BA);
    set(" ", SP);
    set("!?", EX);
    set("\"'", QU);
    set("$+\\", PR);
    set("%", PO);
    set("([{", OP);
    set(")]", CP);
    set("}", CL);
    set(",.:;", IS);
    set("-", HY);
    set("/", SY);
    set("0123456789", NU);
    for (const char c : std::string_view("<=>~"))
        table[std::size_t(c)] = 2 * AL + 1;
    return table;
}();

// The rules above as one machine: its state the class of the last character but spaces, whether
// spaces followed it and the kind of number under way; a byte takes it to the next state and says
// whether a break comes before the byte and whether a number begins or ends there. A move is the
// next state's first move (so that the next byte's is found by one addition: the bytes are a
// chain of look-ups) and its effects above.
constexpr int states = SP * 2 * 6 + 2 * 6; // a space only as the first character
constexpr int movesPerState = 32;
static_assert(none < movesPerState);
constexpr std::uint32_t firstMoveOf(Class before, bool spaced, Kind number)
{
    return std::uint32_t(((before * 2 + spaced) * 6 + number) * movesPerState);
}
enum Effect : std::uint32_t { BreakBefore = 1 << 16, NumberBegins = 2 << 16, NumberEnds = 4 << 16, NotAscii = 8 << 16 };
constexpr std::uint32_t nextMove = 0xFFFF;
constexpr auto moves = [] {
    std::array<std::uint32_t, states * movesPerState> moves{};
    for (int before = 0; before <= SP; ++before) {
        for (int spaced = 0; spaced < 2; ++spaced) {
            for (int number = 0; number < 6; ++number) {
                const std::uint32_t from = firstMoveOf(Class(before), spaced, Kind(number));
                for (int byteClass = 0; byteClass < none; ++byteClass) {
                    const auto cls = Class(byteClass / 2);
                    std::uint32_t& move = moves[from + std::uint32_t(byteClass)];
                    if (cls == SP) {
                        move = firstMoveOf(Class(before), true, Kind(number));
                        continue;
                    }
                    const Kind kind = byteClass % 2 ? Separator : kindOf(cls);
                    Kind next = Other;
                    switch (steps[number][kind]) {
                    case End: move |= NumberEnds; break;
                    case Stay: break;
                    case Begin: move |= NumberBegins; next = kind; break;
                    case Go: next = kind; break;
                    }
                    // Spaces at the start count as a letter.
                    const Pair pair = pairs[before == SP ? AL : before][cls];
                    if (pair == B || (pair == S && spaced))
                        move |= BreakBefore;
                    move |= firstMoveOf(cls, false, next);
                }
                moves[from + none] = NotAscii;
            }
        }
    }
    return moves;
}();

} // namespace

bool isPrintableAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return byteClasses[static_cast<unsigned char>(c)] != none; });
}

bool asciiLineBreaks(std::string_view text, std::vector<std::uint8_t>& breaks)
{
    const std::size_t length = text.size();
    breaks.assign(length + 1, 0);
    if (length == 0)
        return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The first character only sets the state: nothing before it to break from, no number yet.
    const std::uint8_t first = byteClasses[bytes[0]];
    if (first == none)
        return false;
    std::uint32_t state = firstMoveOf(Class(first / 2), first / 2 == SP, Other);
    std::uint8_t* const out = breaks.data();
    // The numbers that end, each from where it began: their breaks are taken back after the walk,
    // which so takes no turn a byte could mislead.
    // (Written only as far as numbers end: not cleared first.)
    const auto numberStarts = std::make_unique_for_overwrite<std::size_t[]>(length / 2 + 1);
    const auto numberEnds = std::make_unique_for_overwrite<std::size_t[]>(length / 2 + 1);
    std::size_t ended = 0;
    std::size_t numberStart = 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint32_t move = moves[state + byteClasses[bytes[i]]];
        state = move & nextMove;
        out[i] = std::uint8_t((move & BreakBefore) >> 16);
        numberStart = (move & NumberBegins) ? i : numberStart;
        numberStarts[ended] = numberStart;
        numberEnds[ended] = i;
        ended += (move & NumberEnds) >> 18;
        if (move & NotAscii) [[unlikely]]
            return false;
    }
    for (std::size_t k = 0; k < ended; ++k)
        std::fill(out + numberStarts[k] + 1, out + numberEnds[k], 0);
    if (steps[state / movesPerState % 6][Other] == End)
        std::fill(out + numberStart + 1, out + length, 0);
    out[length] = 1;
    return true;
}

} // namespace textviewer
