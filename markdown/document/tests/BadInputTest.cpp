// Bad input renders the rest of the document.

#include "mddoc/BlockViews.h"
#include "mddoc/Markdown.h"
#include "mddoc/MarkdownView.h"
#include "mddoc/OffscreenDocument.h"
#include "mddoc/Themes.h"

#include "mdview/Environment.h"
#include "mdview/Host.h"
#include "mdview/TextNode.h"

#include "ManualLoader.h"

#include "testsupport/EventLoop.h"
#include "testsupport/HttpServer.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace mddoc;
using markdown::BlockNode;
using markdown::InlineNode;
using mdview::ColorScheme;

namespace {

// Gathers the string of every text node under the host's root, in the order collectTextNodes
// yields them. The tests read the last entry as the document's final text.
QStringList textsOf(mdview::ViewHost& host)
{
    QStringList texts;
    for (const auto* text : mdview::collectTextNodes(*host.root()))
        texts << text->text();
    return texts;
}

// Encodes a solid image of the given size as PNG bytes in memory, for the test server to send as
// an image body. A 20x10 image gives a 2:1 shape, as does 3000x1500.
QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Every case ends in a separate paragraph "after". Bad input passes only if that paragraph is
// still the last text laid out.
TEST(BadInput, TheRestOfTheDocumentStillShows)
{
    const auto loader = std::make_shared<ManualLoader>();
    // The lambda holds the shared loader, so each document built in the loop gets the same remote
    // image loader.
    const auto modifiers = [loader](const View& view) { return view.remoteImageLoader(loader); };
    struct Case {
        const char* name;
        QString markdown;
    } cases[] = {
        {"raw script", "<script>alert(1)</script>\n\nafter"},
        {"inline script", "before <script>x</script>\n\nafter"},
        {"image with spaces", "![a](my image.png) ![b](<my image.png>)\n\nafter"},
        {"invalid image URLs", "![a](http://[::1) ![b](:) ![c]()\n\nafter"},
        {"javascript link", "[click](javascript:alert(1)) [x](vbscript:msgbox)\n\nafter"},
        {"deep nesting", QString(10000, QLatin1Char('>')) + QStringLiteral(" deep\n\nafter")},
        {"deep lists", QString(10000, QLatin1Char('-')).replace(QLatin1Char('-'), QStringLiteral("- ")) +
                           QStringLiteral("item\n\nafter")},
        {"control characters", QStringLiteral("a\x01\x02\x7f b\u202e\uFFFF\n\nafter")},
    };
    // An ASSERT failure inside this loop ends the whole test, not just the current case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenDocument document(c.markdown, themes::basic(), ColorScheme::light, 600, modifiers);
        document.paint();
        const QStringList texts = textsOf(document.host());
        // Checked first because back() on an empty list would be undefined.
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.back(), "after");
    }
    // The script's text shows as text, never run.
    OffscreenDocument script(QStringLiteral("<script>alert(1)</script>"), themes::basic(), ColorScheme::light, 600);
    // Built without the loader modifiers, the whole tag comes back as a single text node holding
    // its source.
    EXPECT_EQ(textsOf(script.host()), QStringList{"<script>alert(1)</script>"});
    // Empty text draws nothing, at no height.
    OffscreenDocument empty(QString(), themes::basic(), ColorScheme::light, 600);
    EXPECT_EQ(empty.height(), 0);
    EXPECT_TRUE(textsOf(empty.host()).isEmpty());
}

TEST(BadInput, DeepContentBuiltInCodeIsFlattenedWithItsText)
{
    // Each of the 10,000 levels wraps the previous block and adds one "level" paragraph. So
    // "level" occurs exactly 10,000 times and "innermost" once, at the bottom.
    BlockNode block = BlockNode::paragraph({InlineNode::text("innermost")});
    for (int level = 0; level < 10000; ++level) {
        std::vector<BlockNode> children;
        children.push_back(std::move(block));
        children.push_back(BlockNode::paragraph({InlineNode::text("level")}));
        block = BlockNode::blockquote(std::move(children));
    }
    std::vector<BlockNode> blocks;
    blocks.push_back(std::move(block)); // moved, never copied: a copy would recurse 10,000 deep
    mdview::ViewHost host;
    // Built on a bare ViewHost with no environment or theme set, unlike OffscreenDocument.
    host.setView(MarkdownView(markdown::MarkdownContent(std::move(blocks))));
    host.layout(600);
    const QStringList texts = textsOf(host);
    // The first levels as structure, the rest as one text that keeps every word.
    ASSERT_GT(texts.size(), 1);
    EXPECT_LE(texts.size(), maximumBlockDepth + 1);
    // The flattened text may end with "innermost" or hold it elsewhere, so either place passes.
    EXPECT_TRUE(texts.back().contains("innermost") || texts.join(' ').contains("innermost"));
    // A count of exactly 10,000 shows flattening dropped no level's text.
    EXPECT_EQ(texts.join(' ').count("level"), 10000);
}

TEST(BadInput, AHugeCodeFenceLaysOutAndPaintsAViewport)
{
    // Each line is 49 characters, so the loop stops after 106,998 lines, the first count past 5 *
    // 1024 * 1024 characters.
    QString code = QStringLiteral("```\n");
    const QString line = QStringLiteral("let value = compute(42) // a comment on the line\n");
    while (code.size() < 5 * 1024 * 1024)
        code += line;
    code += QStringLiteral("```\n\nafter");
    OffscreenDocument document(code, themes::basic(), ColorScheme::light, 900);
    // About 107,000 lines of code must give a height well past 100,000.
    EXPECT_GT(document.height(), 100000);
    // Asks for a frame 1000 high starting halfway down, rather than painting the whole height.
    const QImage frame = document.paint(document.height() / 2, 1000);
    EXPECT_FALSE(frame.isNull());
    EXPECT_EQ(textsOf(document.host()).back(), "after");
}

TEST(BadInput, ABrokenInlineImageHidesOnlyItself)
{
    testsupport::HttpServer server;
    // The server must be listening before any URL built from it is used.
    ASSERT_TRUE(server.listen());
    server.setResponse("/badge.png", {200, png(20, 10, Qt::red), {{"Content-Type", "image/png"}}});
    server.setResponse("/missing.png", {404, "not found", {}});
    server.setResponse("/huge.png", {200, png(3000, 1500, Qt::blue), {{"Content-Type", "image/png"}}});
    // %1 is used twice, so the badge appears once plainly and once inside a link. %2 and %3 are
    // the 404 and the large image.
    const QString text = QStringLiteral("a ![ok](%1) b ![gone](%2) c [![linked](%1)](https://example.org) d ![big](%3)")
                             .arg(server.url("/badge.png").toString(), server.url("/missing.png").toString(),
                                  server.url("/huge.png").toString());
    Markdown markdown(text);
    markdown.setOpenLinksExternally(false);
    markdown.resize(900, 400);
    // Both images must be requested before the test waits for the arrivals.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/huge.png") > 0 && server.requestCount("/missing.png") > 0; }));
    // Three images arrive (the badge twice, once linked); the missing one leaves the others in place.
    ASSERT_TRUE(testsupport::waitUntil([&] { return markdown.host().root() && markdown.dump().contains("Text") &&
                                     mdview::collectTextNodes(*markdown.host().root()).front()->text().count(QChar::ObjectReplacementCharacter) == 3; }));
    auto* paragraph = mdview::collectTextNodes(*markdown.host().root()).front();
    // Indexes are: badge 2, linked badge 9, large image 13. The missing image leaves only the two
    // spaces around it.
    EXPECT_EQ(paragraph->text(), QString("a \uFFFC b  c \uFFFC d \uFFFC"));
    markdown.host().selectAll();
    // Selection drops the U+FFFC characters and keeps the spaces around them.
    EXPECT_EQ(markdown.host().selectedText(), QString("a  b  c  d ")); // a copy holds the text alone
    // Index 2 is the plain badge, whose 20-pixel width must be used in the line.
    EXPECT_EQ(paragraph->rangeRect(2, 3).width(), 20); // the badge takes its own width in the line
    // The linked badge is a link.
    std::vector<QUrl> activated;
    QObject::connect(&markdown, &Markdown::linkActivated, [&](const QUrl& url) { activated.push_back(url); });
    // Searching from index 3 skips the first badge and finds the linked one, at 9.
    const int linked = int(paragraph->text().indexOf(QChar::ObjectReplacementCharacter, 3));
    const QPointF at = paragraph->rangeRect(linked, linked + 1).center();
    // A press followed by a release at the image's centre acts as a click.
    markdown.host().mousePress(at, Qt::LeftButton, Qt::NoModifier);
    markdown.host().mouseRelease(at, Qt::LeftButton);
    EXPECT_EQ(activated, std::vector<QUrl>{QUrl("https://example.org")});
    // The large one is drawn as wide as the text, in its shape.
    const int big = int(paragraph->text().lastIndexOf(QChar::ObjectReplacementCharacter));
    const QRectF drawnBig = paragraph->rangeRect(big, big + 1);
    // The image is narrowed to the paragraph's width.
    EXPECT_NEAR(drawnBig.width(), paragraph->frame().width(), 1);
    // Its 2:1 shape makes the drawn height about half the width; the tolerance of 6 covers the
    // text's descent.
    EXPECT_NEAR(drawnBig.height(), drawnBig.width() / 2, 6); // with the text's descent
}

TEST(BadInput, ABlockImageThatFailsTakesNoSpace)
{
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    server.setResponse("/missing.png", {404, "not found", {}});
    Markdown markdown(QStringLiteral("before\n\n![gone](%1)\n\nafter").arg(server.url("/missing.png").toString()));
    markdown.resize(600, 400);
    // Waiting for the request alone does not guarantee the 404 has been handled. One more event
    // pass runs before the nodes are read.
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount("/missing.png") > 0; }));
    QCoreApplication::processEvents();
    const auto texts = mdview::collectTextNodes(*markdown.host().root());
    // Only "before" and "after" remain, since the failed block image adds no text node.
    ASSERT_EQ(texts.size(), 2u);
    // Only the block margins between the texts: the image itself is not there.
    EXPECT_LE(texts[1]->frame().top() - texts[0]->frame().bottom(), 26);
}

// Settling waits for the images asked for, block and inline, and counts those that have not come
// when it gives up; one that fails is not waited for.
TEST(BadInput, ImagesThatDoNotComeInTimeAreCountedAsLeftOut)
{
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    // A delay of 600,000 ms is far past the 60,000 ms wait below, so this image never arrives
    // during the test.
    testsupport::HttpServer::Response never{200, png(10, 10, Qt::red), {{"Content-Type", "image/png"}}};
    never.delayMs = 600'000;
    server.setResponse("/never.png", never);
    server.setResponse("/missing.png", {404, "not found", {}});
    OffscreenDocument document(QStringLiteral("![block](%1)\n\ntext ![inline](%2) ![gone](%3)\n")
                                   .arg(server.url("/never.png").toString(), server.url("/never2.png").toString(),
                                        server.url("/missing.png").toString()),
                               themes::basic(), ColorScheme::light, 600);
    // /never2.png is given its response only after the document is built.
    server.setResponse("/never2.png", never);
    // Three loads until the missing one is answered; then the two that never come.
    int loading = 3;
    // settle(200) returns how many images are still loading. The loop ends once the count drops
    // below 3, after the 404 is answered, or after 60,000 ms.
    EXPECT_TRUE(testsupport::waitUntil([&] { return (loading = document.settle(200)) < 3; }, 60'000));
    // The two left are the block image and the inline one. The failed image is not counted.
    EXPECT_EQ(loading, 2);
    // The missing image is requested only once, never again.
    EXPECT_EQ(server.requestCount("/missing.png"), 1);
}
