// Documents laid out lazily, as a scrolling window shows them, draw and copy exactly what the
// whole document laid out at once draws and copies.

#include "mddoc/Markdown.h"
#include "mddoc/OffscreenDocument.h"
#include "mddoc/Themes.h"

#include "mdview/Host.h"
#include "mdview/TextNode.h"

#include "TestSupport.h"

#include <testsupport/EventLoop.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace mddoc;
using mdview::ColorScheme;

namespace {

constexpr double width = 800;
constexpr double screen = 600;

OffscreenDocument eager(const QString& text, const Theme& theme = themes::basic())
{
    return OffscreenDocument(text, theme, ColorScheme::light, width);
}

OffscreenDocument lazy(const QString& text, const Theme& theme = themes::basic())
{
    return OffscreenDocument(text, theme, ColorScheme::light, width, {}, screen);
}

// About a megabyte of real Markdown: the GFM reference text, repeated, after a page of tables,
// lists and quotes.
const QString& longDocument()
{
    static const QString text = [] {
        const QString spec = QString::fromStdString(markdown::test::readGzip(markdown::test::gfmReferencePath));
        QString page = QStringLiteral("# Long document\n\n| Left | Right |\n|:--|--:|\n| a | b |\n| c | d |\n\n"
                                      "9. nine\n10. ten\n\n> quoted *text*\n\n- [x] done\n- [ ] open\n\n");
        QString all = page;
        while (all.size() < (1 << 20))
            all += spec + QStringLiteral("\n\n") + page;
        return all;
    }();
    return text;
}

// What a window grabs carries a colour space that a painted image does not: the pixels compared.
bool samePixels(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size())
        return false;
    for (int row = 0; row < x.height(); ++row) {
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), std::size_t(x.width()) * 4) != 0)
            return false;
    }
    return true;
}

// Shows a window of the test's size; its scroll area, once what it shows first is laid out with
// what is near it.
QAbstractScrollArea* shownAndSettled(Markdown& window)
{
    window.resize(int(width), int(screen));
    window.show();
    auto* area = window.findChild<QAbstractScrollArea*>();
    if (!area || !testsupport::waitUntil([&] { return window.host().isSettled(); }, 120000))
        return nullptr;
    return area;
}

} // namespace

TEST(LazyLayout, DocumentsOfOneScreenDrawTheSamePixels)
{
    const struct {
        const char* name;
        QString text;
        Theme theme;
    } cases[] = {
        {"readme", QStringLiteral("# Title\n\nSome *emphasis*, a [link](https://example.org) and `code`.\n\n"
                                  "- one\n- two\n  - nested\n\n```swift\nlet x = 1\n```\n\n> A quote.\n"),
         themes::basic()},
        {"tables and lists", QStringLiteral("| a | b | c |\n|:-|:-:|-:|\n| 1 | 2 | 3 |\n| 4 | 5 |\n\n9. nine\n10. ten\n\n"
                                            "---\n\n- [x] done\n- [ ] open\n"),
         themes::docC()},
        {"github", QStringLiteral("# One\n\n## Two\n\n| h | i |\n|---|---|\n| x | y |\n| z | w |\n\n<div>html</div>\n\n"
                                  "```\na very long line of code that is much wider than the window it is shown in, "
                                  "so that it scrolls sideways under an indicator\n```\n"),
         themes::gitHub()},
    };
    for (const auto& c : cases) {
        OffscreenDocument whole = eager(c.text, c.theme);
        OffscreenDocument shown = lazy(c.text, c.theme);
        ASSERT_LT(whole.height(), screen) << c.name;
        EXPECT_EQ(shown.height(), whole.height()) << c.name;
        EXPECT_EQ(shown.paint(0, screen), whole.paint(0, screen)) << c.name;
        EXPECT_EQ(shown.dump(), whole.dump()) << c.name;
    }
}

TEST(LazyLayout, ALongDocumentDrawsItsFirstAndLastScreensAsLaidOutWhole)
{
    OffscreenDocument whole = eager(longDocument());
    OffscreenDocument shown = lazy(longDocument());
    EXPECT_FALSE(shown.host().isSettled());
    EXPECT_EQ(shown.paint(0, screen), whole.paint(0, screen));

    // End, before anything above it is measured.
    const double top = shown.scrollTo(0, true);
    EXPECT_FALSE(shown.host().isSettled());
    EXPECT_EQ(shown.paint(top, screen), whole.paint(whole.height() - screen, screen));

    // Once what is near it is measured (the rest estimated), the viewport is still at the end
    // and shows the same.
    shown.settle(120000);
    ASSERT_TRUE(shown.host().isSettled());
    EXPECT_NEAR(shown.host().viewportTop(), shown.height() - screen, 1);
    EXPECT_EQ(shown.paint(shown.host().viewportTop(), screen), whole.paint(whole.height() - screen, screen));
}

TEST(LazyLayout, TheViewportKeepsWhatItShowsWhileTheHeightsAboveSettle)
{
    OffscreenDocument whole = eager(longDocument());
    OffscreenDocument shown = lazy(longDocument());
    const double top = shown.scrollTo(shown.height() * 0.6);
    const QImage before = shown.paint(top, screen);
    shown.settle(120000);
    ASSERT_TRUE(shown.host().isSettled());
    const double settled = shown.host().viewportTop();
    EXPECT_EQ(shown.paint(settled, screen), before);
    // The top of the document, measured when the viewport comes back to it, as laid out whole.
    EXPECT_EQ(shown.paint(shown.scrollTo(0), screen), whole.paint(0, screen));
}

TEST(LazyLayout, CopyingTheWholeDocumentGivesWhatTheWholeLayoutGives)
{
    OffscreenDocument whole = eager(longDocument());
    OffscreenDocument shown = lazy(longDocument());
    whole.host().selectAll();
    shown.host().selectAll();
    const QString expected = whole.host().selectedText();
    EXPECT_GT(expected.size(), 700'000);
    EXPECT_EQ(shown.host().selectedText().toStdString(), expected.toStdString());
}

TEST(LazyLayout, AWindowJumpsToTheEndAndCopiesTheWholeDocument)
{
    Markdown window(longDocument());
    window.resize(int(width), int(screen));
    window.show();
    QCoreApplication::processEvents();
    auto* area = window.findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    mdview::ViewHost& host = window.host();
    const int viewportHeight = area->viewport()->height();
    OffscreenDocument whole(longDocument(), themes::basic(), ColorScheme::light, area->viewport()->width());

    // End, before the rest is laid out: the last screen, as the whole layout draws it.
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(area, &end);
    EXPECT_FALSE(host.isSettled());
    EXPECT_EQ(bar->value(), bar->maximum());
    const QImage last = area->viewport()->grab().toImage();
    EXPECT_TRUE(samePixels(last, whole.paint(whole.height() - viewportHeight, viewportHeight)));

    // The scroll bar settles at the end, the last screen unchanged.
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isSettled(); }, 120000));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(samePixels(area->viewport()->grab().toImage(), last));

    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(area, &selectAll);
    QApplication::clipboard()->clear();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(area, &copy);
    whole.host().selectAll();
    const QString expected = whole.host().selectedText();
    // A long text is gathered while the event loop runs.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !QApplication::clipboard()->text().isEmpty(); }, 120000));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected.toStdString());
}

TEST(LazyLayout, SelectingAllInTheMiddleShowsWhatWasShownSelectedAndCopiesTheWholeDocument)
{
    // Every paragraph built is counted through the theme's paragraph style.
    const auto paragraphs = std::make_shared<std::size_t>(0);
    Markdown window(longDocument());
    window.setModifiers([paragraphs](const View& view) {
        return view.markdownBlockStyle<mdview::BlockConfiguration>(&Theme::paragraph,
                                                                  [paragraphs](const mdview::BlockConfiguration& block) {
                                                                      ++*paragraphs;
                                                                      return block.label;
                                                                  });
    });
    QAbstractScrollArea* area = shownAndSettled(window);
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    mdview::ViewHost& host = window.host();

    // The thumb dragged to the middle, the blocks there laid out.
    bar->setValue(bar->maximum() / 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isSettled(); }, 120000));
    const double top = host.viewportTop();
    const int thumb = bar->value();
    const QImage unselected = area->viewport()->grab().toImage();
    const std::size_t builtBefore = *paragraphs;

    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(area, &event);
    };
    press(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isSettled(); }, 120000));
    // A few screens of blocks at most, not the document's thousands.
    EXPECT_LT(*paragraphs - builtBefore, 200u);
    EXPECT_EQ(host.viewportTop(), top);
    EXPECT_EQ(bar->value(), thumb);
    // What is shown is drawn selected: every text in the viewport wholly, the picture changed.
    const auto textsShown = [&] {
        const QRectF shown(0, host.viewportTop(), area->viewport()->width(), area->viewport()->height());
        std::vector<const mdview::TextNode*> texts;
        for (const mdview::TextNode* text : mdview::collectTextNodes(*host.root())) {
            if (text->frame().intersects(shown) && !text->text().isEmpty())
                texts.push_back(text);
        }
        return texts;
    };
    const std::vector<const mdview::TextNode*> selectedTexts = textsShown();
    EXPECT_GT(selectedTexts.size(), 3u);
    for (const mdview::TextNode* text : selectedTexts)
        EXPECT_EQ(text->selection(), std::pair(0, int(text->text().size()))) << text->text().left(40).toStdString();
    EXPECT_FALSE(samePixels(area->viewport()->grab().toImage(), unselected));

    // The next key moves a step from there: what was shown below the step is still shown.
    press(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(bar->value(), thumb + bar->singleStep());
    EXPECT_NEAR(host.viewportTop(), top + bar->singleStep(), 1);
    const std::vector<const mdview::TextNode*> movedTexts = textsShown();
    for (const mdview::TextNode* text : selectedTexts) {
        if (text->frame().bottom() > top + bar->singleStep()) {
            EXPECT_NE(std::find(movedTexts.begin(), movedTexts.end(), text), movedTexts.end()) << text->text().left(40).toStdString();
        }
    }

    // Copied: the whole text, once gathered.
    QApplication::clipboard()->clear();
    press(Qt::Key_C, Qt::ControlModifier);
    OffscreenDocument whole(longDocument(), themes::basic(), ColorScheme::light, area->viewport()->width());
    whole.host().selectAll();
    const QString expected = whole.host().selectedText();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !QApplication::clipboard()->text().isEmpty(); }, 120000));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected.toStdString());
    // Still where it was, and the next key moves from there.
    EXPECT_NEAR(host.viewportTop(), top + bar->singleStep(), 1);
    press(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(bar->value(), thumb + 2 * bar->singleStep());
    EXPECT_NEAR(host.viewportTop(), top + 2 * bar->singleStep(), 1);
}

TEST(LazyLayout, ANewWidthShowsTheVisibleBlocksFirstAndTheRestFollow)
{
    Markdown window(longDocument());
    QAbstractScrollArea* area = shownAndSettled(window);
    ASSERT_TRUE(area);
    QScrollBar* bar = area->verticalScrollBar();
    mdview::ViewHost& host = window.host();
    bar->setValue(bar->maximum() * 6 / 10);

    // A window edge dragged: what the viewport shows is laid out at the new width at once.
    window.resize(int(width) - 170, int(screen));
    const QImage shown = area->viewport()->grab().toImage();
    EXPECT_FALSE(host.isSettled());
    ASSERT_TRUE(testsupport::waitUntil([&] { return host.isSettled(); }, 120000));
    EXPECT_TRUE(samePixels(area->viewport()->grab().toImage(), shown));

    // The first and the last screens, as the whole layout at that width draws them.
    const int viewportHeight = area->viewport()->height();
    OffscreenDocument whole(longDocument(), themes::basic(), ColorScheme::light, area->viewport()->width());
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(area, &press);
        const double top = key == Qt::Key_Home ? 0 : whole.height() - viewportHeight;
        EXPECT_TRUE(samePixels(area->viewport()->grab().toImage(), whole.paint(top, viewportHeight))) << key;
    }
}
