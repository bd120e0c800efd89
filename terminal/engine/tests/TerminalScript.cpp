/*
 * Runs terminal test scripts. parseScript turns a text file into cases of commands, and CaseRun
 * replays one case against a fresh Terminal whose host is a RecordingDelegate. That host keeps the
 * bytes sent and records each callback as a text event. Commands either change the terminal (feed,
 * resize, reset, untrusted) or check it (screen, lines, cursor, attr, width, wrapped, state, sent,
 * events, logged), and failures point at the script line. runScriptFile runs each case once with
 * checks, then reruns it with every feed split at each byte position and requires the same
 * stateDump, so results must not depend on how input is chunked.
 */
#include "TerminalScript.h"

#include "terminal/Log.h"
#include "terminal/ScreenDump.h"
#include "terminal/UnicodeUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace terminal::test {

namespace {

const char* onOff(bool value)
{
    return value ? "on" : "off";
}

std::string sgrOf(const Attribute& attribute)
{
    // "0;1;31m" becomes "1;31"; the default attribute is "default". A default colour of the
    // opposite role, which no SGR sets, is named so that a cell drawn inverted is told apart.
    std::string sgr = attribute.toSgr();
    // The toSgr text is taken to start with "0" and end in "m". For the default attribute, "0m"
    // loses its "m" and then its one remaining character, leaving nothing, which is returned as
    // "default".
    sgr.pop_back();
    sgr.erase(0, sgr.size() > 1 ? 2 : 1);
    // Appends a name, with a semicolon before it unless it is the first.
    const auto name = [&sgr](const char* text) { sgr += (sgr.empty() ? "" : ";") + std::string(text); };
    if (attribute.fg == Attribute::Color::defaultInvertedColor())
        name("inverted-fg");
    if (attribute.bg == Attribute::Color::defaultInvertedColor())
        name("inverted-bg");
    return sgr.empty() ? "default" : sgr;
}

const char* cursorStyleName(CursorStyle style)
{
    switch (style) {
    case CursorStyle::blinkBlock:
        return "blinkBlock";
    case CursorStyle::steadyBlock:
        return "steadyBlock";
    case CursorStyle::blinkUnderline:
        return "blinkUnderline";
    case CursorStyle::steadyUnderline:
        return "steadyUnderline";
    case CursorStyle::blinkBar:
        return "blinkBar";
    case CursorStyle::steadyBar:
        return "steadyBar";
    }
    // Reached only for a value outside the listed styles.
    return "?";
}

std::string quote(std::string_view text)
{
    // Produces the quoted, escaped form that quotedArg reads back.
    return "\"" + escape(text) + "\"";
}

// What `state KEY` reads.
const std::map<std::string, std::function<std::string(const Terminal&)>>& stateProbes()
{
    using M = Terminal::Modes;
    // Built once, on first use, by an immediately called lambda and shared by every run and by
    // stateDump, which prints the probes in key order.
    static const std::map<std::string, std::function<std::string(const Terminal&)>> probes = [] {
        std::map<std::string, std::function<std::string(const Terminal&)>> p;
        // Binds a pointer to a bool member of the modes, so each boolean mode needs only its probe
        // name.
        const auto flag = [&p](const char* name, bool M::*field) {
            p[name] = [field](const Terminal& t) { return std::string(onOff(t.modes().*field)); };
        };
        flag("applicationCursor", &M::applicationCursor);
        flag("applicationKeypad", &M::applicationKeypad);
        flag("sendFocus", &M::sendFocus);
        flag("cursorHidden", &M::cursorHidden);
        flag("origin", &M::originMode);
        flag("marginMode", &M::marginMode);
        flag("insert", &M::insertMode);
        flag("wraparound", &M::wraparound);
        flag("reverseWraparound", &M::reverseWraparound);
        flag("bracketedPaste", &M::bracketedPasteMode);
        flag("cursorBlink", &M::cursorBlink);
        flag("allow80To132", &M::allow80To132);
        flag("smoothScroll", &M::smoothScroll);
        flag("lineFeedMode", &M::lineFeedMode);
        flag("reverseVideo", &M::reverseVideo);
        p["mouse"] = [](const Terminal& t) {
            // The names are indexed by the enum's value, so their order has to follow the
            // enumerators; the same holds for the protocol and line-size names.
            static const char* names[] = {"off", "x10", "vt200", "buttonEventTracking", "anyEvent"};
            return std::string(names[static_cast<int>(t.modes().mouseMode)]);
        };
        p["mouseProtocol"] = [](const Terminal& t) {
            static const char* names[] = {"x10", "utf8", "sgr", "urxvt", "sgrPixel"};
            return std::string(names[static_cast<int>(t.modes().mouseProtocol)]);
        };
        p["screen"] = [](const Terminal& t) { return std::string(t.isCurrentBufferAlternate() ? "alternate" : "normal"); };
        p["region"] = [](const Terminal& t) {
            return std::to_string(t.buffer().scrollTop()) + " " + std::to_string(t.buffer().scrollBottom());
        };
        p["margins"] = [](const Terminal& t) {
            return std::to_string(t.buffer().marginLeft()) + " " + std::to_string(t.buffer().marginRight());
        };
        p["yBase"] = [](const Terminal& t) { return std::to_string(t.buffer().yBase()); };
        p["yDisp"] = [](const Terminal& t) { return std::to_string(t.buffer().yDisp()); };
        p["rowCount"] = [](const Terminal& t) { return std::to_string(t.buffer().lines().count()); };
        p["size"] = [](const Terminal& t) { return std::to_string(t.cols()) + "x" + std::to_string(t.rows()); };
        p["title"] = [](const Terminal& t) { return quote(t.terminalTitle()); };
        p["iconTitle"] = [](const Terminal& t) { return quote(t.iconTitle()); };
        p["cursorStyle"] = [](const Terminal& t) { return std::string(cursorStyleName(t.cursorStyle())); };
        p["send8bit"] = [](const Terminal& t) { return std::string(onOff(t.cc().send8bit)); };
        // An enum value n prints as "vt" followed by 100 times n+1, so 0 gives vt100 and 1 gives
        // vt200.
        p["conformance"] = [](const Terminal& t) { return "vt" + std::to_string(100 * (static_cast<int>(t.conformance()) + 1)); };
        p["attribute"] = [](const Terminal& t) { return sgrOf(t.currentAttribute()); };
        p["titleModes"] = [](const Terminal& t) {
            const auto& m = t.titleModes();
            return std::string(onOff(m.setHex)) + " " + onOff(m.queryHex) + " " + onOff(m.setUtf) + " " + onOff(m.queryUtf);
        };
        // Runs of cells under one link: "ROW:FIRST-LAST=PAYLOAD@ATOM".
        p["links"] = [](const Terminal& t) {
            std::string out;
            for (int row = 0; row < t.rows(); ++row) {
                const BufferLine& line = t.buffer().screenLine(row);
                // The column jumps past each run, so each cell is read once; a run over columns 2
                // to 4 of row 0 yields an entry starting "0:2-4=".
                for (int col = 0; col < t.cols();) {
                    const TinyAtom atom = line[col].payload;
                    int last = col;
                    while (last + 1 < t.cols() && line[last + 1].payload == atom)
                        ++last;
                    // Runs whose atom code is 0 are left out.
                    if (atom.code != 0)
                        out += (out.empty() ? "" : " ") + std::to_string(row) + ":" + std::to_string(col) + "-" + std::to_string(last) + "="
                            + std::string(t.tables().payload(atom)) + "@" + std::to_string(atom.code);
                    col = last + 1;
                }
            }
            return out.empty() ? std::string("none") : out;
        };
        p["lineSizes"] = [](const Terminal& t) {
            static const char* names[] = {"single", "doubleWidth", "doubledTop", "doubledDown"};
            std::string out;
            for (int row = 0; row < t.rows(); ++row)
                out += (row ? " " : "") + std::string(names[static_cast<int>(t.buffer().screenLine(row).renderMode)]);
            return out;
        };
        p["tabs"] = [](const Terminal& t) {
            std::string out;
            const auto& stops = t.buffer().tabStops();
            // Lists the index of each column holding a tab stop, or "none".
            for (std::size_t i = 0; i < stops.size(); ++i) {
                if (stops[i])
                    out += (out.empty() ? "" : " ") + std::to_string(i);
            }
            return out.empty() ? std::string("none") : out;
        };
        return p;
    }();
    return probes;
}

// Renders rows from index from up to, but not including, to, one per output line. Trailing spaces
// are removed and each row gets the "|" or ">" mark used by lines blocks, so a block can be
// compared with the output directly.
std::string rowsOf(const Buffer& buffer, int from, int to)
{
    std::string out;
    for (int i = from; i < to; ++i) {
        std::string text = buffer.lines()[i].translateToString(buffer.tables(), true);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        out += (buffer.lines()[i].isWrapped ? ">" : "|") + text + "\n";
    }
    return out;
}

// One command: the script line it came from, for failure reports, its first word, the trimmed rest
// of the line, and for screen and lines the block rows that follow, each still starting with its
// "|" or ">" mark.
struct Command {
    int line = 0;
    std::string verb;
    std::string arg;
    std::vector<std::string> block;
};

// A case opened by a "===" line, holding its title, the size words in force and its commands in
// order.
struct Case {
    std::string title;
    int line = 0;
    std::string size;
    std::vector<Command> commands;
};

// A size given before the first case applies to every case that does not set its own.
struct Script {
    std::string defaultSize = "10x4";
    std::vector<Case> cases;
};

// Strips spaces and tabs at both ends; an all-blank string gives an empty one.
std::string trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// Reads the script line by line, counting from 1, so each case and command records its line for
// failure reports.
Script parseScript(std::istream& in)
{
    Script script;
    std::string raw;
    int number = 0;
    Command* blockOwner = nullptr;
    while (std::getline(in, raw)) {
        ++number;
        // Block rows are recognised by the raw first character, before trimming, and go to the
        // latest screen or lines command; if no such command is open they are dropped.
        if (!raw.empty() && (raw[0] == '|' || raw[0] == '>')) {
            if (blockOwner)
                blockOwner->block.push_back(unescape(raw));
            continue;
        }
        // Any other line, blank ones included, closes the open block.
        blockOwner = nullptr;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("===", 0) == 0) {
            // A case starts with the default size as it stands, which only lines before the first
            // case can change.
            script.cases.push_back({trim(line.substr(3)), number, script.defaultSize, {}});
            continue;
        }
        const auto space = line.find(' ');
        Command command{number, line.substr(0, space), space == std::string::npos ? "" : trim(line.substr(space + 1)), {}};
        // Before the first case only size has an effect; other commands there are ignored.
        if (script.cases.empty()) {
            if (command.verb == "size")
                script.defaultSize = command.arg;
            continue;
        }
        Case& current = script.cases.back();
        if (command.verb == "size") {
            current.size = command.arg;
            continue;
        }
        current.commands.push_back(std::move(command));
        if (current.commands.back().verb == "screen" || current.commands.back().verb == "lines")
            blockOwner = &current.commands.back();
    }
    return script;
}

// "80x24 scrollback 100 convertEol reportChecksums"
TerminalOptions optionsFor(const std::string& size)
{
    TerminalOptions options;
    std::istringstream words(size);
    std::string dims;
    words >> dims;
    // The first word gives columns and rows, as in "80x24"; if it does not match, the option
    // defaults stay.
    std::sscanf(dims.c_str(), "%dx%d", &options.cols, &options.rows);
    // Scroll-back is 20 rows unless a scrollback word supplies a number; unknown words are
    // ignored.
    options.scrollback = 20;
    for (std::string word; words >> word;) {
        if (word == "scrollback")
            words >> options.scrollback;
        else if (word == "convertEol")
            options.convertEol = true;
        else if (word == "reportChecksums")
            options.reportChecksums = true;
    }
    return options;
}

// The argument of a command in quotes, unescaped.
std::string quotedArg(const std::string& arg)
{
    // Only an argument enclosed in double quotes is unescaped; a bare argument comes back as
    // written, backslashes included.
    if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
        return unescape(std::string_view(arg).substr(1, arg.size() - 2));
    return arg;
}

// Replays one case. It holds references to the path and the case, so both must outlive it, as they
// do in runScriptFile.
class CaseRun {
public:
    CaseRun(const std::string& file, const Case& c) : file_(file), case_(c) {}

    // Runs the commands, checking expectations when `check`; feed number `splitFeed` is given in
    // pieces cut at `splitAt` (every byte when splitAt is 0). Returns the final state.
    std::string run(bool check, int splitFeed = -1, std::size_t splitAt = 0)
    {
        // Each call builds its own host and terminal, so every rerun starts from the same state as
        // the checking run.
        RecordingDelegate host;
        Terminal terminal(&host, optionsFor(case_.size));
        // Diagnostics are checked in the checking run only; the others must not use up the
        // log's rate limit.
        terminal.setSilentLog(!check);
        // Events raised while the terminal was being built are dropped, so events checks see only
        // what the commands cause.
        host.events.clear();
        std::size_t sentChecked = 0;
        std::size_t eventsChecked = 0;
        std::vector<std::string> logged;
        // The sink captures a local vector; the loop only adds failures and never returns early,
        // so the reset after it always runs.
        setLogSink([&logged](std::string_view message) { logged.emplace_back(message); });
        int feedIndex = 0;
        for (const Command& command : case_.commands) {
            const auto fail = [&](const std::string& what) {
                ADD_FAILURE_AT(file_.c_str(), command.line) << "[" << case_.title << "] " << what;
            };
            if (command.verb == "feed") {
                const std::string bytes = quotedArg(command.arg);
                // feedIndex counts feed commands only, the same way runScriptFile counts them, so
                // splitFeed selects the same feed.
                if (feedIndex++ == splitFeed) {
                    // A split at 0 feeds one byte per call; any other split feeds the bytes before
                    // splitAt and then the rest.
                    if (splitAt == 0) {
                        for (char c : bytes)
                            terminal.feed(std::string_view(&c, 1));
                    } else {
                        terminal.feed(std::string_view(bytes).substr(0, splitAt));
                        terminal.feed(std::string_view(bytes).substr(splitAt));
                    }
                } else {
                    terminal.feed(bytes);
                }
            } else if (command.verb == "resize") {
                int cols = 0, rows = 0;
                std::sscanf(command.arg.c_str(), "%dx%d", &cols, &rows);
                terminal.resize(cols, rows);
            } else if (command.verb == "reset") {
                terminal.reset();
            } else if (command.verb == "untrusted") {
                host.trusted = false;
            } else if (!check) {
                continue;
            } else if (command.verb == "screen") {
                std::string expected;
                // Block rows missing at the end are expected blank, and each present row loses its
                // leading mark.
                for (int row = 0; row < terminal.rows(); ++row)
                    expected += (row < static_cast<int>(command.block.size()) ? command.block[static_cast<std::size_t>(row)].substr(1) : "") + "\n";
                std::string actual = screenText(terminal);
                // Everything from the last "cursor " on is cut from screenText, leaving only the
                // rows to compare.
                actual.erase(actual.rfind("cursor "));
                if (actual != expected)
                    fail("screen differs\nexpected:\n" + expected + "actual:\n" + actual);
            } else if (command.verb == "lines") {
                std::string expected;
                for (const std::string& row : command.block)
                    expected += row + "\n";
                // Compares every buffer row, scroll-back included, with marks.
                const std::string actual = rowsOf(terminal.buffer(), 0, terminal.buffer().lines().count());
                if (actual != expected)
                    fail("rows differ\nexpected:\n" + expected + "actual:\n" + actual);
            } else if (command.verb == "cursor") {
                // The position is written as row, then column.
                const std::string actual = std::to_string(terminal.buffer().y()) + " " + std::to_string(terminal.buffer().x());
                if (actual != command.arg)
                    fail("cursor is " + actual + ", expected " + command.arg);
            } else if (command.verb == "attr" || command.verb == "width") {
                int row = 0, col = 0;
                char rest[256] = {};
                // The argument is ROW COL followed by the expected text to the end of the line, up
                // to 255 characters; attr compares the sgrOf name and width compares the cell's
                // width.
                std::sscanf(command.arg.c_str(), "%d %d %255[^\n]", &row, &col, rest);
                const CharData& cell = terminal.buffer().screenLine(row)[col];
                const std::string actual = command.verb == "attr" ? sgrOf(cell.attribute) : std::to_string(cell.width);
                if (actual != rest)
                    fail(command.verb + " of " + std::to_string(row) + "," + std::to_string(col) + " is " + actual + ", expected " + rest);
            } else if (command.verb == "wrapped") {
                int row = 0;
                char rest[16] = {};
                // The argument is the row followed by yes or no.
                std::sscanf(command.arg.c_str(), "%d %15s", &row, rest);
                const std::string actual = terminal.buffer().screenLine(row).isWrapped ? "yes" : "no";
                if (actual != rest)
                    fail("row " + std::to_string(row) + " wrapped: " + actual + ", expected " + rest);
            } else if (command.verb == "state") {
                const auto space = command.arg.find(' ');
                const std::string key = command.arg.substr(0, space);
                const std::string expected = space == std::string::npos ? "" : trim(command.arg.substr(space + 1));
                std::string actual;
                if (key == "palette") {
                    // For palette the expected text begins with the index, and that index is read
                    // from it, so "state palette 3 X" checks that entry 3 formats as X.
                    const int index = std::stoi(expected);
                    actual = std::to_string(index) + " " + terminal.ansiColors()[static_cast<std::size_t>(index)].formatAsXcolor();
                } else if (auto probe = stateProbes().find(key); probe != stateProbes().end()) {
                    actual = probe->second(terminal);
                } else {
                    fail("no state " + key);
                    // An unknown key is reported and not compared.
                    continue;
                }
                if (actual != expected)
                    fail("state " + key + " is " + actual + ", expected " + expected);
            } else if (command.verb == "sent") {
                // Only bytes sent since the previous sent command are compared. The mark moves on
                // even after a mismatch, so later checks do not repeat a failure.
                const std::string actual = host.sent.substr(sentChecked);
                sentChecked = host.sent.size();
                if (actual != quotedArg(command.arg))
                    fail("sent " + quote(actual) + ", expected " + command.arg);
            } else if (command.verb == "events") {
                std::string actual;
                // Joins the events recorded since the previous events command with single spaces.
                for (std::size_t i = eventsChecked; i < host.events.size(); ++i)
                    actual += (actual.empty() ? "" : " ") + host.events[i];
                eventsChecked = host.events.size();
                if (actual != command.arg)
                    fail("events: " + actual + ", expected " + command.arg);
            } else if (command.verb == "logged") {
                const std::string expected = quotedArg(command.arg);
                bool found = false;
                // Passes if any message logged since the previous logged command contains the
                // text; the list is emptied either way.
                for (const std::string& message : logged)
                    found = found || message.find(expected) != std::string::npos;
                if (!found)
                    fail("nothing logged with " + command.arg);
                logged.clear();
            } else {
                fail("unknown command " + command.verb);
            }
        }
        // The sink refers to logged, a local of this call, so it has to be removed before
        // returning.
        setLogSink(nullptr);
        if (check) {
            // The invariant check belongs to no command, so it is reported at the case's "==="
            // line.
            const std::string problem = terminal.buffer().checkInvariants();
            if (!problem.empty())
                ADD_FAILURE_AT(file_.c_str(), case_.line) << "[" << case_.title << "] " << problem;
        }
        // runScriptFile compares this dump between the whole feed and each split.
        return stateDump(terminal, host);
    }

private:
    const std::string& file_;
    const Case& case_;
};

} // namespace

void RecordingDelegate::send(Terminal&, std::span<const std::uint8_t> data)
{
    // Collects every byte the terminal sends, for sent checks and the state dump.
    sent.append(reinterpret_cast<const char*>(data.data()), data.size());
}

void RecordingDelegate::setTerminalTitle(Terminal&, const std::string& title)
{
    // Each callback appends one "kind:payload" entry to events, text payloads quoted through
    // quote.
    events.push_back("title:" + quote(title));
}

void RecordingDelegate::setTerminalIconTitle(Terminal&, const std::string& title)
{
    events.push_back("iconTitle:" + quote(title));
}

void RecordingDelegate::cursorStyleChanged(Terminal&, CursorStyle style)
{
    events.push_back(std::string("cursorStyle:") + cursorStyleName(style));
}

void RecordingDelegate::colorChanged(Terminal&, std::optional<int> index)
{
    // No index is recorded as "all".
    events.push_back("color:" + (index ? std::to_string(*index) : std::string("all")));
}

void RecordingDelegate::setCursorColor(Terminal& source, std::optional<Color> color)
{
    events.push_back("cursorColor:" + (color ? color->formatAsXcolor() : std::string("default")));
    // After recording, the call is passed on to the TerminalDelegate base.
    TerminalDelegate::setCursorColor(source, color);
}

void RecordingDelegate::clipboardCopy(Terminal&, std::span<const std::uint8_t> content)
{
    events.push_back("clipboard:" + quote(std::string_view(reinterpret_cast<const char*>(content.data()), content.size())));
}

std::optional<std::vector<std::uint8_t>> RecordingDelegate::windowCommand(Terminal&, const WindowManipulationCommand& command)
{
    // Indexed by the command kind's value, so the names have to stay in the enum's order.
    static const char* names[] = {"moveWindowTo", "resizeWindowTo", "resizeTo", "resizeToLines", "deiconifyWindow", "iconifyWindow",
                                  "bringToFront", "sendToBack", "refreshWindow", "restoreMaximizedWindow", "maximizeWindow",
                                  "maximizeWindowVertically", "maximizeWindowHorizontally", "undoFullScreen", "switchToFullScreen",
                                  "toggleFullScreen", "reportTerminalState", "reportTerminalPosition", "reportTextAreaPosition",
                                  "reportTextAreaPixelDimension", "reportSizeOfScreenInPixels", "reportCellSizeInPixels",
                                  "reportTextAreaCharacters", "reportScreenSizeCharacters", "reportIconLabel", "reportWindowTitle"};
    events.push_back(std::string("window:") + names[static_cast<int>(command.kind)] + "," + std::to_string(command.first) + ","
                     + std::to_string(command.second));
    return std::nullopt;
}

void RecordingDelegate::hostCurrentDirectoryUpdated(Terminal& source)
{
    events.push_back("directory:" + quote(source.hostCurrentDirectory().value_or("")));
}

void RecordingDelegate::hostCurrentDocumentUpdated(Terminal& source)
{
    events.push_back("document:" + quote(source.hostCurrentDocument().value_or("")));
}

void RecordingDelegate::setForegroundColor(Terminal& source, Color color)
{
    events.push_back("foreground:" + color.formatAsXcolor());
    TerminalDelegate::setForegroundColor(source, color);
}

void RecordingDelegate::setBackgroundColor(Terminal& source, Color color)
{
    events.push_back("background:" + color.formatAsXcolor());
    TerminalDelegate::setBackgroundColor(source, color);
}

void RecordingDelegate::iTermContent(Terminal&, std::span<const std::uint8_t> content)
{
    events.push_back("content:" + quote(std::string_view(reinterpret_cast<const char*>(content.data()), content.size())));
}

void RecordingDelegate::notify(Terminal&, const std::string& title, const std::string& body)
{
    events.push_back("notify:" + quote(title) + "," + quote(body));
}

void RecordingDelegate::createImageFromBitmap(Terminal&, std::vector<std::uint8_t>& bytes, int width, int height)
{
    events.push_back("bitmap:" + std::to_string(width) + "x" + std::to_string(height) + "," + std::to_string(bytes.size()));
}

void RecordingDelegate::createImage(Terminal&, std::span<const std::uint8_t> data, ImageSizeRequest width, ImageSizeRequest height,
                                    bool preserveAspectRatio)
{
    const auto size = [](ImageSizeRequest r) {
        static const char* kinds[] = {"cells", "pixels", "percent", "auto"};
        // Formats one dimension as its kind name followed by its value, for example "cells3"; auto
        // has no value.
        return std::string(kinds[static_cast<int>(r.kind)]) + (r.kind == ImageSizeRequest::Kind::automatic ? "" : std::to_string(r.value));
    };
    events.push_back("image:" + quote(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())) + "," + size(width)
                     + "," + size(height) + (preserveAspectRatio ? ",keep" : ",stretch"));
}

std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text is kept as is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        switch (c) {
        case 'e':
            out += '\x1b';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x':
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // Reads the two characters after x, so "\x41" gives "A", and then skips them.
            i += 2;
            break;
        case 'u': {
            const auto close = text.find('}', i);
            appendUtf8(out, static_cast<char32_t>(std::stoul(std::string(text.substr(i + 2, close - i - 2)), nullptr, 16)));
            // i is left on the closing brace, which the loop then steps past.
            i = close;
            break;
        }
        default:
            out += c;
            break;
        }
    }
    return out;
}

// Makes bytes printable. ESC becomes \e, backslash and double quote get a backslash, and every
// other byte below 0x20 or from 0x7F up becomes a lowercase \xHH. A newline therefore prints as
// \x0a and a two-byte UTF-8 character as two \x escapes, all of which unescape reads back.
std::string escape(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\x1b') {
            out += "\\e";
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string stateDump(const Terminal& terminal, const RecordingDelegate& host)
{
    // Collects all state the split runs are compared on: the screen as JSON, the rows and saved
    // cursor of both buffers, every probe, the character sets, the palette, the sent bytes and all
    // events.
    std::string out = screenJson(terminal);
    for (const Buffer* buffer : {&terminal.normalBuffer(), &terminal.altBuffer()}) {
        out += rowsOf(*buffer, 0, buffer->lines().count());
        out += "saved " + std::to_string(buffer->savedX) + " " + std::to_string(buffer->savedY) + " " + sgrOf(buffer->savedAttr) + "\n";
    }
    for (const auto& [name, probe] : stateProbes())
        out += name + "=" + probe(terminal) + "\n";
    const CharSets& sets = terminal.charsets();
    for (const CharsetTable* table : sets.g)
        out += table ? "set " : "ascii ";
    out += std::to_string(sets.gLevel) + "\n";
    for (const Color& color : terminal.ansiColors())
        out += color.formatAsXcolor();
    out += "\nsent " + quote(host.sent) + "\n";
    for (const std::string& event : host.events)
        out += event + " ";
    return out;
}

void runScriptFile(const std::string& path)
{
    std::ifstream in(path);
    // An ASSERT returns from this function when it fails, so an unreadable or empty script goes no
    // further.
    ASSERT_TRUE(in) << "cannot read " << path;
    const Script script = parseScript(in);
    ASSERT_FALSE(script.cases.empty()) << path << " has no cases";
    for (const Case& c : script.cases) {
        CaseRun run(path, c);
        // The checking run gives the reference state that every split run must reproduce.
        const std::string whole = run.run(true);
        int feedIndex = 0;
        for (const Command& command : c.commands) {
            if (command.verb != "feed")
                continue;
            const std::size_t length = quotedArg(command.arg).size();
            // Reruns the case once per byte position of this feed. Position 0 feeds it byte by
            // byte, and position n feeds n bytes and then the rest, so a 3-byte feed gives three
            // reruns and an empty feed none.
            for (std::size_t at = 0; at < length; ++at) {
                if (run.run(false, feedIndex, at) != whole) {
                    ADD_FAILURE_AT(path.c_str(), command.line)
                        << "[" << c.title << "] "
                        << (at == 0 ? std::string("fed byte by byte") : "split at byte " + std::to_string(at))
                        << ", the state differs from the whole feed";
                    // Stops at the first difference for this feed, so one difference is not
                    // reported once per byte.
                    break;
                }
            }
            // Counted the same way as in CaseRun::run, so the reruns split this same feed.
            ++feedIndex;
        }
    }
}

std::string testDataDir()
{
    // Returns the directory named by the TERMINAL_TEST_DATA_DIR macro.
    return TERMINAL_TEST_DATA_DIR;
}

std::string readFile(const std::string& path)
{
    // Reads the whole file in binary mode, so bytes such as \r are kept unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace terminal::test
