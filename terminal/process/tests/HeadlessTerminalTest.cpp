#include "ProcessRecorder.h"

#include "terminal/ScreenDump.h"
#include "terminal/process/HeadlessTerminal.h"
#include "terminal/process/ShellLaunch.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace process_test;
using terminal::HeadlessTerminal;
using testsupport::waitUntil;

namespace {

// Real shells on a headless terminal, as the terminal pane runs them.
class HeadlessShellTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        host = terminal::currentEnvironment();
        terminal::setEnvironmentValue(host, "SHELL", GetParam());
        folder = base.path().toStdString() + "/it's a  \"folder\"";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        terminal::startShell(headless.process(), terminal::shellLaunch(folder, host));
        ASSERT_TRUE(headless.process().running());
    }

    // Types `expression`'s printing line; the value it shows on the screen.
    std::optional<std::string> ask(const std::string& expression)
    {
        const std::string tag = std::to_string(++asked) + ":";
        headless.process().send(printed(tag + expression));
        std::optional<std::string> value;
        waitUntil([&] {
            Recorder screen;
            screen.output = terminal::screenText(headless.terminal());
            for (std::size_t at = 0; (value = screen.marked(at)); at = screen.output.find("@@", at) + 2)
                if (value->starts_with(tag))
                    return true;
            return false;
        });
        return value ? std::optional(value->substr(tag.size())) : std::nullopt;
    }

    int asked = 0;

    QTemporaryDir base;
    terminal::EnvironmentList host;
    std::string folder;
    std::vector<std::optional<int>> exits;
    HeadlessTerminal headless{terminal::TerminalOptions::defaultOptions(),
                              [this](std::optional<int> code) { exits.push_back(code); }};
};

TEST_P(HeadlessShellTest, ScreenShowsTheFolderAndTheTerminalsSize)
{
    EXPECT_EQ(ask("$(pwd)"), folder);
    EXPECT_EQ(ask("$(stty size)"), "25 80");
    headless.resize(132, 40);
    EXPECT_EQ(ask("$(stty size)"), "40 132");
    headless.resize(70000, 40); // clamped by the terminal; the window follows it
    EXPECT_EQ(ask("$(stty size)"), "40 " + std::to_string(terminal::limits::maxCols));
    headless.process().send("exit 3\n");
    ASSERT_TRUE(waitUntil([&] { return !exits.empty(); }));
    testsupport::spin(100);
    EXPECT_EQ(exits, (std::vector<std::optional<int>>{3}));
}

TEST_P(HeadlessShellTest, RepliesAndTheFolderReachTheProgramAndAResizeKeepsTheModes)
{
    // A query of palette entry 1, answered by the terminal and read back by the shell.
    headless.process().send("stty raw -echo; printf '\\033]4;1;?\\033\\\\'; r=$(dd bs=1 count=26 2>/dev/null); "
                            "stty sane; r=${r#?}; echo \"got ${r%??}.\"\n");
    const std::string reply = "got ]4;1;" + headless.terminal().ansiColors()[1].formatAsXcolor() + ".";
    EXPECT_TRUE(waitUntil([&] { return terminal::screenText(headless.terminal()).find(reply) != std::string::npos; }))
        << terminal::screenText(headless.terminal());

    // The folder the shell names, as a file URL.
    headless.process().send("printf '\\033]7;file://host%s\\a' \"$PWD\"\n");
    EXPECT_TRUE(waitUntil([&] { return headless.dir() == "file://host" + folder; })) << headless.dir().value_or("(none)");

    headless.process().send("printf '\\033[?1h\\100\\100set\\100\\100'\n");
    ASSERT_TRUE(waitUntil([&] { return terminal::screenText(headless.terminal()).find("@@set@@") != std::string::npos; }));
    ASSERT_TRUE(headless.terminal().modes().applicationCursor);
    headless.resize(100, 30);
    EXPECT_TRUE(headless.terminal().modes().applicationCursor);
}

INSTANTIATE_TEST_SUITE_P(Shells, HeadlessShellTest, ::testing::Values("/bin/sh", "/bin/bash"),
                         [](const auto& info) { return info.param == "/bin/sh" ? "sh" : "bash"; });

// bash at its prompt with a command line typed over two or three rows, its window made narrower
// and then as wide again, or the other way round: bash goes up as many rows as the line took
// before the resize and draws it again, so the line's rows must still be where it left them.
// One prompt on the screen, and every line of output kept once, on the screen or in the
// scroll-back.
struct PromptRedraw {
    int lines;
    int width;               // each line of output padded with dots to it
    std::vector<int> widths; // of the window, in turn
};

void PrintTo(const PromptRedraw& p, std::ostream* out)
{
    *out << p.lines << " lines of " << p.width << ", widths";
    for (const int cols : p.widths)
        *out << " " << cols;
}

class PromptRedrawTest : public ::testing::TestWithParam<PromptRedraw> {};

int countOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST_P(PromptRedrawTest, LeavesNoCopyOfThePromptAndLosesNoLine)
{
    const PromptRedraw& setup = GetParam();
    QTemporaryDir folder;
    terminal::EnvironmentList host = terminal::currentEnvironment();
    terminal::setEnvironmentValue(host, "SHELL", "/bin/bash");
    terminal::TerminalOptions options = terminal::TerminalOptions::defaultOptions();
    options.cols = setup.widths.front();
    HeadlessTerminal headless(options);
    terminal::startShell(headless.process(), terminal::shellLaunch(folder.path().toStdString(), host));
    const auto screen = [&] { return terminal::screenText(headless.terminal()); };

    std::vector<std::string> lines;
    for (int i = 1; i <= setup.lines; ++i) {
        std::string line = "out-row-" + std::to_string(i);
        line.resize(std::max(line.size(), static_cast<std::size_t>(setup.width)), '.');
        lines.push_back(line);
    }
    headless.process().send("PS1='$ '; clear; for i in $(seq " + std::to_string(setup.lines) + "); do printf -v r '%-"
                            + std::to_string(setup.width) + "s' out-row-$i; echo \"${r// /.}\"; done\n");
    ASSERT_TRUE(waitUntil([&] { return screen().find(lines.back() + "\n$\n") != std::string::npos; }, 15000)) << screen();

    std::string command = "$ echo ";
    for (int i = 0; command.size() < 157; ++i)
        command += static_cast<char>('a' + i % 26);
    headless.process().send(command.substr(2));
    for (const int cols : setup.widths) {
        if (cols != headless.terminal().cols()) {
            headless.resize(cols, headless.terminal().rows());
            // A key typed after the resize is drawn once bash has drawn the line again.
            command += 'Z';
            headless.process().send("Z");
        }
        // The line drawn at this width, the cursor after it.
        std::string rows;
        for (std::size_t at = 0; at < command.size(); at += static_cast<std::size_t>(cols))
            rows += command.substr(at, static_cast<std::size_t>(cols)) + "\n";
        const std::string cursor = " " + std::to_string(command.size() % static_cast<std::size_t>(cols)) + "\n";
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string now = screen();
                return now.find(rows) != std::string::npos && now.ends_with(cursor);
            },
            15000))
            << cols << " columns:\n" << screen();
        EXPECT_EQ(countOf(screen(), "$ echo"), 1) << cols << " columns:\n" << screen();
        const std::string all = headless.terminal().buffer().allText();
        for (const std::string& line : lines)
            EXPECT_EQ(countOf(all, line + "\n"), 1) << cols << " columns, " << line << ":\n" << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Bash, PromptRedrawTest,
                         ::testing::Values(PromptRedraw{6, 9, {80, 60, 80}}, PromptRedraw{6, 9, {60, 80, 60}},
                                           PromptRedraw{12, 70, {80, 60, 80}}, PromptRedraw{12, 55, {60, 80, 60}}),
                         [](const auto& info) {
                             std::string name = std::to_string(info.param.lines) + "LinesOf" + std::to_string(info.param.width);
                             for (const int cols : info.param.widths)
                                 name += "_" + std::to_string(cols);
                             return name;
                         });

TEST(HeadlessTerminal, BitmapsAreKeptWithinTheirBudget)
{
    HeadlessTerminal headless;
    const std::size_t quarter = HeadlessTerminal::maxImageBytes / 4;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint8_t> bytes(quarter, static_cast<std::uint8_t>(i));
        headless.createImageFromBitmap(headless.terminal(), bytes, 1, 1);
    }
    std::vector<std::uint8_t> tooLarge(HeadlessTerminal::maxImageBytes + 4);
    headless.createImageFromBitmap(headless.terminal(), tooLarge, 1, 1);
    ASSERT_EQ(headless.images().size(), 4u);
    EXPECT_EQ(headless.images().front().bytes.front(), 2); // the two oldest went first
    EXPECT_EQ(headless.images().back().bytes.front(), 5);
}

} // namespace
