// The quick ASCII line breaks against QTextBoundaryFinder: every text of up to three characters,
// every text of up to five characters of one each of their kinds, and long random texts that
// favour numbers, brackets and runs of spaces, where the rules look furthest.
#include "textviewer/AsciiLineBreaks.h"

#include "GreedyRows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace textviewer;

namespace {

std::string shown(const std::string& text, const std::vector<std::uint8_t>& breaks)
{
    std::string out;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (breaks[i])
            out += '|';
        if (i < text.size())
            out += text[i] == '\t' ? std::string("\\t") : std::string(1, text[i]);
    }
    return out;
}

// Every text of `length` characters of `alphabet`; stops at the first that differs.
void expectEveryText(const std::string& alphabet, std::size_t length)
{
    std::vector<std::size_t> digits(length, 0);
    std::string text(length, alphabet[0]);
    std::vector<std::uint8_t> breaks;
    for (;;) {
        ASSERT_TRUE(asciiLineBreaks(text, breaks));
        const auto expected = greedy::lineBreaks(text);
        if (breaks != expected) {
            ADD_FAILURE() << "\"" << shown(text, breaks) << "\" where the finder has \"" << shown(text, expected) << "\"";
            return;
        }
        std::size_t i = 0;
        for (; i < length && ++digits[i] == alphabet.size(); ++i) {
            digits[i] = 0;
            text[i] = alphabet[0];
        }
        if (i == length)
            return;
        text[i] = alphabet[digits[i]];
    }
}

std::string printableAscii()
{
    std::string all = "\t";
    for (char c = 0x20; c < 0x7F; ++c)
        all += c;
    return all;
}

} // namespace

TEST(AsciiLineBreaks, AreTheBoundaryFindersForEveryShortText)
{
    const std::string all = printableAscii();
    for (std::size_t length = 1; length <= 3; ++length)
        expectEveryText(all, length);
    // One character of each kind the rules tell apart, with a letter that is a mathematical symbol.
    const std::string kinds = "(})\"!/,$%1a=-|\t ";
    for (std::size_t length = 4; length <= 5; ++length)
        expectEveryText(kinds, length);
    // Other bytes are for the finder.
    std::vector<std::uint8_t> breaks;
    for (const std::string text : {"a\nb", "a\x7f", "\x01", "caf\xc3\xa9"})
        EXPECT_FALSE(asciiLineBreaks(text, breaks)) << text;
}

TEST(AsciiLineBreaks, AreTheBoundaryFindersForLongTexts)
{
    const std::string all = printableAscii();
    // Alphabets weighted towards what numbers, quotes and spaces are made of.
    const std::string alphabets[] = {all, "0123456789.,:;/$%+-()[]{} a", "  \t\"'(){}a1-|!?", "{}\":,0123456789keyvalue"};
    std::mt19937 random(20261213);
    std::vector<std::uint8_t> breaks;
    for (int round = 0; round < 20000; ++round) {
        const std::string& alphabet = alphabets[round % std::size(alphabets)];
        std::string text(std::uniform_int_distribution<std::size_t>(1, 400)(random), ' ');
        for (char& c : text)
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        ASSERT_TRUE(asciiLineBreaks(text, breaks));
        const auto expected = greedy::lineBreaks(text);
        ASSERT_EQ(shown(text, breaks), shown(text, expected));
    }
}
