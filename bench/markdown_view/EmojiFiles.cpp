/*
 * Measures how the whole application and its two viewers cope with huge grapheme clusters and
 * dense emoji. `run` generates each text, writes it into its own scratch folder and, unless a
 * filter is given, launches the application on every file against a one-line README launched in
 * the same round. It then opens each text in this process through `inProcess`. There `Gaps`
 * records the longest stall of the event loop while the document is opened, resized and scrolled,
 * and a spinning thread records the machine's own stalls alongside. Medians over the rounds are
 * printed as two tables.
 */
#include "EmojiFiles.h"

#include <benchsupport/ApplicationLaunch.h>
#include <benchsupport/Stalls.h>

#include "mddoc/Markdown.h"
#include "mdview/Host.h"
#include "window/GrammarCodeHighlighter.h"
#include "window/TextFileViewerBody.h"

#include "textviewer/LineIndexedText.h"
#include "textviewer/TextColours.h"
#include "textviewer/view/TextView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <vector>

namespace emojifiles {

namespace {

// The one pictograph that every emoji text below repeats.
const QString man = QString::fromUtf8("\xF0\x9F\x91\xA8");

// `name` is printed and matched against the filter; `fileName` picks the viewer (".md" the
// Markdown widget, anything else the text viewer, ".swift" also highlighted); `make` builds the
// text only when called.
struct EmojiFile {
    const char* name;
    const char* fileName;
    std::function<QString()> make;
};

// Copies joined by the character 0x200D, then a newline: chain(3) gives three copies with two
// separators, and chain(100'000) gives one line with 99,999 separators.
QString chain(int members)
{
    return QStringList(members, man).join(QChar(0x200D)) + QLatin1Char('\n');
}

// A letter under 1.5 million acute accents, one grapheme cluster of 3 MB, and a line after it.
QString letterUnderMarks()
{
    // The code point 0x301 takes two bytes in UTF-8, so 1,500,000 of them give the 3 MB.
    return QStringLiteral("a") + QString(1'500'000, QChar(0x301)) + QStringLiteral("\nA line after it.\n");
}

const std::vector<EmojiFile>& emojiFiles()
{
    // Built once on first use; two pairs share a generator and differ only in file name, so the
    // same text goes through both viewers.
    static const std::vector<EmojiFile> all = {
        {"one-line README", "README.md", [] { return QStringLiteral("# A README of one line\n"); }},
        {"100k-member chain .md", "README.md", [] { return chain(100'000); }},
        {"100k-member chain .txt", "chain.txt", [] { return chain(100'000); }},
        {"100k emoji, 1,250 lines", "emoji.txt", [] { return QStringList(1'250, man.repeated(80)).join(QLatin1Char('\n')) + '\n'; }},
        {"the same, Swift", "emoji.swift",
         [] { return QStringList(1'250, QStringLiteral("// ") + man.repeated(80)).join(QLatin1Char('\n')) + '\n'; }},
        {"100k emoji, 1 line", "emoji.txt", [] { return man.repeated(100'000) + QLatin1Char('\n'); }},
        {"3 MB cluster of marks .md", "README.md", letterUnderMarks},
        {"3 MB cluster of marks .txt", "marks.txt", letterUnderMarks},
    };
    return all;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // The upper median: with four values, index 2 is the third smallest; no values give 0.
    return values.empty() ? 0 : values[values.size() / 2];
}

// The largest gap between two turns of the event loop while `run` drives it, measured with a
// heartbeat timer: what a synchronous step takes counts whole.
class Gaps {
public:
    // The 1 ms heartbeat fires only while the event loop turns, so a step that blocks it shows as
    // one long gap between beats.
    Gaps()
    {
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_heartbeat.setInterval(1);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { beat(); });
        m_heartbeat.start();
    }
    // Runs the event loop for `milliseconds`, or until `done`.
    void run(double milliseconds, const std::function<bool()>& done = {})
    {
        QElapsedTimer clock;
        clock.start();
        // Each turn processes events for at most 5 ms, then checks `done` again; with no `done`
        // the loop runs for the whole time.
        while (clock.elapsed() < milliseconds && !(done && done()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Counts the time since the last timeout, so a stall in the final turn is not lost.
        beat();
    }
    // Read and reset, so each phase reports only the gaps that came after the previous read.
    double largest()
    {
        const double gap = m_largest;
        m_largest = 0;
        return gap;
    }
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_largest = std::max(m_largest, double(now - m_last) / 1e6);
        m_last = now;
    }

private:
    QElapsedTimer m_clock;
    QTimer m_heartbeat;
    qint64 m_last = 0;
    double m_largest = 0;
};

// Each step is one downward notch (angle delta -120) at the viewport's centre, delivered
// synchronously, then the queued work is processed before the next notch.
void wheel(QWidget* viewport, int steps)
{
    for (int i = 0; i < steps; ++i) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        QCoreApplication::processEvents();
    }
}

// All figures in milliseconds.
struct Phases {
    double firstPaint = 0; // from the text given to its first screen painted
    double open = 0;       // the largest gap until settled (or filled)
    double resize = 0;     // ... after a resize to 1200 x 760
    double scroll = 0;     // ... over ten wheel steps and after
    double spin = 0;       // the largest gap a thread that only spins saw meanwhile
};

// A document in the scrolling Markdown widget, or a text in the text viewer, offscreen at
// 900 x 1000: opened, settled, resized and scrolled.
Phases inProcess(const EmojiFile& file, const QString& text)
{
    Phases phases;
    const bool markdown = QString::fromLatin1(file.fileName).endsWith(QLatin1String(".md"));
    std::unique_ptr<QWidget> widget;
    QWidget* viewport = nullptr;
    std::function<bool()> settled;
    if (markdown) {
        auto* view = new mddoc::Markdown(mddoc::Markdown::Sizing::scrolling);
        widget.reset(view);
        // The Markdown widget is settled once its host says so, which may take many turns of the
        // loop.
        settled = [view] { return view->host().isSettled(); };
    } else {
        auto* body = new quillora::TextFileViewerBody;
        widget.reset(body);
        settled = [] { return true; }; // it lays out only what it shows, when it shows it
    }
    // Shown before the clock starts, so building and showing the empty widget count in no phase.
    widget->resize(920, 1000);
    widget->show();
    QCoreApplication::processEvents();
    // Started here, so its largest gap spans every phase up to the end of this function.
    benchsupport::SpinningThread machine;
    Gaps gaps;
    QElapsedTimer clock;
    clock.start();
    if (markdown) {
        // As the file viewer has it: parsed and prepared on a thread of its own while the event
        // loop runs, then shown.
        std::future<mddoc::PreparedDocument> prepared = std::async(std::launch::async, [utf8 = text.toUtf8()] {
            return mddoc::PreparedDocument(markdown::MarkdownContent(std::string_view(utf8.constData(), utf8.size())));
        });
        // The loop keeps turning while the worker parses, so parsing shows as a gap only if it
        // blocks the main thread; waiting stops at 120 s.
        gaps.run(120'000, [&] { return prepared.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        static_cast<mddoc::Markdown*>(widget.get())->setContent(prepared.get(), mdview::ViewportPlace::top);
        // The wheel events go to the viewport of the widget's first scroll area.
        viewport = widget->findChild<QAbstractScrollArea*>()->viewport();
    } else {
        auto content = std::make_shared<quillora::FileViewerContent>();
        content->text = textviewer::LineIndexedText::fromString(text);
        const bool swift = QString::fromLatin1(file.fileName).endsWith(QLatin1String(".swift"));
        if (swift)
            content->highlightedSwiftText =
                textviewer::TextColours::of(quillora::GrammarCodeHighlighter(mdview::ColorScheme::light).highlight(text), content->text->bytes());
        auto* body = static_cast<quillora::TextFileViewerBody*>(widget.get());
        body->showText(QStringLiteral("/p/") + QString::fromLatin1(file.fileName), content, swift);
        viewport = body->textView()->viewport();
    }
    // Grabbing paints synchronously, so `firstPaint` includes laying out and painting the first
    // screen.
    viewport->grab();
    phases.firstPaint = double(clock.nsecsElapsed()) / 1e6;
    gaps.run(120'000, settled);
    phases.open = gaps.largest();
    widget->resize(1200, 760);
    // Closes the gap that covers the resize call itself, so time spent synchronously there counts
    // in the resize phase.
    gaps.beat();
    gaps.run(120'000, settled);
    // A further 300 ms catches work that arrives after the widget reports settled.
    gaps.run(300);
    phases.resize = gaps.largest();
    wheel(viewport, 10);
    // Likewise closes the gap that covers the ten wheel steps.
    gaps.beat();
    gaps.run(300);
    phases.scroll = gaps.largest();
    phases.spin = machine.largestGap();
    return phases;
}

} // namespace

void run(int rounds, const QString& only)
{
    QTemporaryDir scratch;
    // Uses the real X display when DISPLAY is set, otherwise the offscreen platform.
    const QString platform = qEnvironmentVariableIsSet("DISPLAY") ? QStringLiteral("xcb") : QStringLiteral("offscreen");
    std::vector<QString> paths;
    std::vector<QString> texts;
    for (std::size_t i = 0; i < emojiFiles().size(); ++i) {
        // One folder per file, because several files share the name README.md.
        const QString folder = scratch.path() + QStringLiteral("/file%1").arg(i);
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + QString::fromLatin1(emojiFiles()[i].fileName));
        texts.push_back(emojiFiles()[i].make());
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.write(texts.back().toUtf8());
        paths.push_back(file.fileName());
    }
    // Each index gets a home folder of its own, so every launch of file 0 reuses the same one.
    const auto launch = [&](std::size_t i) {
        return benchsupport::launchApplication(QStringLiteral(QUILLORA_PATH),
                                               scratch.path() + QStringLiteral("/home%1").arg(i), {paths[i]}, platform);
    };
    const bool launching = only.isEmpty();
    // A launch before the rounds, so the first measured launch does not pay for a cold start.
    if (launching)
        launch(0); // fonts and caches warm
    std::vector<std::vector<double>> times(paths.size()), later(paths.size());
    // Each round launches the baseline first; entry 0 reuses that launch, so its "later" figure is
    // always 0.
    for (int round = 0; round < rounds && launching; ++round) {
        const benchsupport::ApplicationLaunch baseline = launch(0);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const benchsupport::ApplicationLaunch run = i == 0 ? baseline : launch(i);
            times[i].push_back(run.milliseconds);
            later[i].push_back(run.milliseconds - baseline.milliseconds);
        }
    }
    if (launching) {
    std::printf("\nEmoji files and a cluster of marks: the whole application (QUILLORA_QUIT_AFTER_FIRST_PAINT=1, %s) opening each file; "
                "medians of %d rounds.\nBudget: at most 1,000 ms later than the one-line README.\n",
                qPrintable(platform), rounds);
    std::printf("%-26s %10s %18s\n", "file", "1stpaint", "later than 1-line");
    for (std::size_t i = 0; i < paths.size(); ++i)
        std::printf("%-26s %10.0f %18.0f\n", emojiFiles()[i].name, median(times[i]), median(later[i]));
    std::fflush(stdout);
    }

    std::printf("\nThe same files offscreen in the Markdown view (prepared on a thread, as the file viewer does) or "
                "the text viewer, 900 x 1000: the first screen, and the largest gap of the event loop (ms) until settled, after a resize to 1200 x 760, and over "
                "ten wheel steps, beside the largest a thread that only spins saw meanwhile (the machine's own stalls); "
                "medians of %d rounds.\nBudget: every gap under 100 ms.\n",
                rounds);
    std::printf("%-26s %10s %10s %10s %10s %10s\n", "file", "1stpaint", "open gap", "resize gap", "scroll gap", "spin max");
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Substring match on the printed name, so "marks" picks both cluster-of-marks files.
        if (!only.isEmpty() && !QString::fromLatin1(emojiFiles()[i].name).contains(only))
            continue;
        std::vector<double> first, open, resize, scroll, spin;
        for (int round = 0; round < rounds; ++round) {
            // Each round builds a fresh widget, spinning thread and heartbeat.
            const Phases phases = inProcess(emojiFiles()[i], texts[i]);
            first.push_back(phases.firstPaint);
            open.push_back(phases.open);
            resize.push_back(phases.resize);
            scroll.push_back(phases.scroll);
            spin.push_back(phases.spin);
        }
        std::printf("%-26s %10.0f %10.1f %10.1f %10.1f %10.1f\n", emojiFiles()[i].name, median(first), median(open),
                    median(resize), median(scroll), median(spin));
        std::fflush(stdout);
    }
}

} // namespace emojifiles
