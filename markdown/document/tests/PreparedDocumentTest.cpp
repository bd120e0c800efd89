// A document prepared off the GUI thread shows as the content it was made from, in either
// colour scheme and after a rebuild; when the last view lets go of it, its destruction goes to
// its disposal, and nothing of it is destroyed before that runs.

#include "mddoc/Markdown.h"
#include "mddoc/PreparedDocument.h"

#include "BlockPlan.h"

#include "mdview/Host.h"
#include "mdview/Providers.h"
#include "mdview/RenderNode.h"

#include <testsupport/EventLoop.h>

#include <QApplication>

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace mddoc;
using markdown::BlockNode;
using markdown::MarkdownContent;

namespace {

// Images for each scheme, a table, and a paragraph long enough to be laid out in parts.
std::string document()
{
    std::string text = "# Title\n\n![light](https://example.org/l.png#gh-light-mode-only)\n\n"
                       "![dark](https://example.org/wider.png#gh-dark-mode-only)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    for (int i = 0; i < 4'000; ++i)
        text += "words and a [link](https://example.org/" + std::to_string(i) + ") ";
    return text + "\n\nAfter.\n";
}

PreparedDocument preparedOnAnotherThread(const MarkdownContent& content, PreparedDocument::Disposal disposal = {})
{
    std::optional<PreparedDocument> prepared;
    std::thread([&] { prepared.emplace(content, std::move(disposal)); }).join();
    return *prepared;
}

// Each image as a box as wide as its URL's path is long, at once.
class Boxes final : public mdview::ImageProvider {
public:
    View makeImage(const std::optional<QUrl>& url) const override
    {
        return mdview::ColorView(mdview::Color::black()).frame(10.0 * double(url ? url->path().size() : 1), 30.0);
    }
};

// The document laid out to its end.
QString dump(Markdown& markdown)
{
    markdown.resize(700, 500);
    markdown.show();
    do
        QApplication::processEvents();
    while (!markdown.host().isSettled());
    return markdown.dump();
}

} // namespace

TEST(PreparedDocument, ShowsAsTheContentItWasMadeFromInEitherSchemeAndAfterARebuild)
{
    const MarkdownContent content(document());
    const PreparedDocument prepared = preparedOnAnotherThread(content);
    EXPECT_EQ(prepared.content(), content);
    std::vector<QString> dumps;
    for (const auto scheme : {mdview::ColorScheme::light, mdview::ColorScheme::dark}) {
        SCOPED_TRACE(int(scheme));
        Markdown shown, reference;
        for (Markdown* markdown : {&shown, &reference}) {
            markdown->setColorScheme(scheme);
            markdown->setImageProvider(std::make_shared<Boxes>());
        }
        shown.setContent(prepared);
        reference.setContent(content);
        const QString expected = dump(reference);
        ASSERT_TRUE(expected.contains(QStringLiteral("Shape"))) << qPrintable(expected.left(2000));
        EXPECT_EQ(dump(shown).toStdString(), expected.toStdString());
        dumps.push_back(expected);
        for (Markdown* markdown : {&shown, &reference})
            markdown->setTheme(themes::gitHub());
        EXPECT_EQ(dump(shown).toStdString(), dump(reference).toStdString());
    }
    EXPECT_NE(dumps[0], dumps[1]) << "each scheme shows its own image";
}

TEST(PreparedDocument, ALetGoDocumentGoesToItsDisposalAndIsDestroyedOnlyThere)
{
    auto blocks = std::make_shared<const std::vector<BlockNode>>(MarkdownContent(document()).blocks());
    const std::weak_ptr<const std::vector<BlockNode>> watched = blocks;
    std::vector<std::function<void()>> disposed;
    Markdown markdown;
    {
        const PreparedDocument prepared = preparedOnAnotherThread(
            MarkdownContent::sharing(std::exchange(blocks, nullptr)),
            [&disposed](std::function<void()> destroy) { disposed.push_back(std::move(destroy)); });
        markdown.setContent(prepared);
        dump(markdown);
        markdown.setTheme(themes::gitHub()); // built again while shown
        dump(markdown);
    }
    EXPECT_TRUE(disposed.empty()) << "still shown";
    markdown.setContent(MarkdownContent(std::string_view("Another document.")));
    // The nodes that showed it are destroyed a slice at a time after the turn that let them go.
    for (int turn = 0; turn < 100 && disposed.empty(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_EQ(disposed.size(), 1u);
    EXPECT_FALSE(watched.expired()) << "destroyed before its disposal ran";
    EXPECT_TRUE(dump(markdown).contains(QStringLiteral("Text")));
    std::thread(std::move(disposed.front())).join();
    EXPECT_TRUE(watched.expired());
}

namespace {

// Sections of a heading, a paragraph, a list and a table, numbered from `from`, of about `bytes`.
std::string sections(int from, std::size_t bytes)
{
    std::string text;
    for (int i = from; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        text += "## Section " + n + "\n\nA paragraph about item " + n + " with *emphasis* and a [link](https://example.org/" + n
            + ").\n\n- first item of " + n + "\n- second item\n\n| Name | Value |\n| --- | --- |\n| key " + n + " | value " + n
            + " |\n\n";
    }
    return text;
}

} // namespace

// A new version of a long document takes over the pieces that did not change, the very blocks and
// plans, and parses the rest anew: what it shows is what a document made afresh from its text
// shows. What the old version held that the new one does not take goes with it, its bytes too.
TEST(PreparedDocument, ANewVersionTakesOverTheUnchangedPiecesItBeginsWith)
{
    const std::string before = sections(0, 1'200'000); // some pieces of 256 KiB
    struct Case {
        const char* name;
        std::string after;
        bool sharesMost; // all pieces but the last of the old version's
        bool takesTheLast; // the old version's last piece, the same after a change before it
    };
    std::string changedAtEnd = before;
    changedAtEnd.replace(changedAtEnd.rfind("## Section"), 10, "## Part");
    std::string changedAtStart = before;
    changedAtStart.replace(0, 10, "## Part");
    const Case cases[] = {
        {"grown", before + sections(1'000'000, 300'000), true, false},
        {"changed at its end", changedAtEnd, true, false},
        {"changed at its start", changedAtStart, false, true},
        {"rewritten", sections(1'000'000, 1'200'000), false, false},
    };
    const auto bytesOf = [](const std::string& text) { return std::make_shared<const QByteArray>(QByteArray::fromStdString(text)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto oldBytes = bytesOf(before);
        const std::weak_ptr<const QByteArray> watched = oldBytes;
        auto previous = std::make_optional<PreparedDocument>(std::move(oldBytes), nullptr);
        const PreparedDocument next(bytesOf(c.after), &*previous);
        const MarkdownContent fresh = PreparedDocument(c.after, nullptr).content();
        EXPECT_EQ(next.content(), fresh);
        const std::size_t shared = next.sharedLeadingBlocks(*previous);
        const std::size_t count = previous->content().blocks().size();
        std::size_t sameOneByOne = 0; // what the pieces tell at once
        while (sameOneByOne < std::min(count, fresh.blocks().size())
               && next.plans()->holdsTheSameBlock(sameOneByOne, *previous->plans()))
            ++sameOneByOne;
        EXPECT_EQ(shared, sameOneByOne);
        if (c.sharesMost) {
            EXPECT_GT(shared, count / 2);
            EXPECT_LT(shared, count);
        } else {
            EXPECT_EQ(shared, 0u);
        }
        // The pieces it took are its own now, read from its own bytes; those it did not take go.
        const std::weak_ptr<const detail::PlannedPiece> first = previous->plans()->pieces.front();
        const std::weak_ptr<const detail::PlannedPiece> last = previous->plans()->pieces.back();
        previous.reset();
        EXPECT_EQ(first.expired(), !c.sharesMost);
        EXPECT_EQ(last.expired(), !c.takesTheLast);
        EXPECT_TRUE(watched.expired());
        const detail::DocumentPlans& plans = *next.plans();
        ASSERT_EQ(plans.light.size(), fresh.blocks().size());
        for (std::size_t i = 0; i < plans.light.size(); ++i)
            ASSERT_TRUE(*plans.lightBlock(i) == fresh.blocks()[i]) << i;
    }
}

// A new version shown lets the version it replaces go at once, though the blocks it begins with
// stay built and were built from that one (a paragraph laid out in parts keeps its block): the old
// version's plans and bytes are not held beside the new one's while the reader stays at the top.
TEST(PreparedDocument, ANewVersionShownLetsTheOneItReplacesGo)
{
    const std::string before = document() + sections(0, 1'200'000);
    const auto bytesOf = [](const std::string& text) { return std::make_shared<const QByteArray>(QByteArray::fromStdString(text)); };
    Markdown markdown(Markdown::Sizing::scrolling);
    markdown.resize(700, 500);
    markdown.show();
    const auto settled = [&] { return testsupport::waitUntil([&] { return markdown.host().isSettled(); }, 120'000); };
    std::string text = before;
    auto bytes = bytesOf(text);
    std::weak_ptr<const QByteArray> shownBytes = bytes;
    auto shown = std::make_optional<PreparedDocument>(std::move(bytes), nullptr);
    markdown.setContent(*shown, mdview::ViewportPlace::top);
    ASSERT_TRUE(settled());
    const mdview::TextNode* first = mdview::collectTextNodes(*markdown.host().root()).front();
    for (const std::string& added : {std::string("A line appended.\n"), sections(5'000, 100'000)}) {
        SCOPED_TRACE(added.size());
        const std::weak_ptr<const detail::DocumentPlans> plans = shown->plans();
        const std::weak_ptr<const QByteArray> oldBytes = shownBytes;
        bytes = bytesOf(text += added);
        shownBytes = bytes;
        PreparedDocument next(std::move(bytes), &*shown);
        shown = std::move(next);
        markdown.setContent(*shown);
        ASSERT_TRUE(settled());
        EXPECT_EQ(mdview::collectTextNodes(*markdown.host().root()).front(), first) << "built again";
        EXPECT_TRUE(plans.expired());
        EXPECT_TRUE(oldBytes.expired());
    }
}

// A shown prepared document reads its plans where the document holds them: the shown one holds
// no copy of a plan per block, which would hold the document as often.
TEST(PreparedDocument, AShownDocumentReadsItsPlansWithoutCopyingThem)
{
    const PreparedDocument prepared(sections(0, 400'000), nullptr);
    const std::size_t blocks = prepared.plans()->light.size();
    ASSERT_GT(blocks, 5'000u);
    Markdown markdown;
    markdown.setContent(prepared, mdview::ViewportPlace::top);
    dump(markdown);
    EXPECT_LT(std::size_t(prepared.plans().use_count()), blocks / 10);
}

// A long document holds each piece's text, and its blocks only while they are read, the few pieces
// read last kept parsed: a block read after its piece went is parsed again, the same as before. Its
// text is a copy of each piece's, or the bytes it was made from, kept after the maker let go.
TEST(PreparedDocument, ALongDocumentHoldsTheBlocksOfAPieceOnlyWhileTheyAreRead)
{
    const std::string text = sections(0, 3'000'000);
    const MarkdownContent whole(text);
    for (const bool sharingTheBytes : {false, true}) {
        SCOPED_TRACE(sharingTheBytes);
        auto bytes = std::make_shared<const QByteArray>(QByteArray::fromStdString(text));
        const std::weak_ptr<const QByteArray> watched = bytes;
        const PreparedDocument prepared = sharingTheBytes ? PreparedDocument(bytes, nullptr) : PreparedDocument(text, nullptr);
        bytes.reset();
        EXPECT_EQ(watched.expired(), !sharingTheBytes);
        const detail::DocumentPlans& plans = *prepared.plans();
        const std::size_t pieces = plans.pieces.size();
        ASSERT_GT(pieces, 8u);
        ASSERT_EQ(plans.light.size(), whole.blocks().size());
        std::vector<std::weak_ptr<const BlockNode>> firstOfPiece;
        std::shared_ptr<const BlockNode> held;
        for (std::size_t i = 0; i < plans.light.size(); ++i) {
            const std::shared_ptr<const BlockNode> block = plans.lightBlock(i);
            ASSERT_TRUE(*block == whole.blocks()[i]) << i;
            if (std::find(plans.pieceEnds.begin(), plans.pieceEnds.end(), i) != plans.pieceEnds.end() || i == 0)
                firstOfPiece.push_back(block);
            if (i == 0)
                held = block; // as a view of it would
        }
        ASSERT_EQ(firstOfPiece.size(), pieces);
        std::size_t parsed = 0;
        for (const auto& block : firstOfPiece)
            parsed += block.expired() ? 0 : 1;
        EXPECT_LE(parsed, 5u) << "the pieces read last, and the one held";
        EXPECT_FALSE(firstOfPiece.front().expired());
        EXPECT_TRUE(firstOfPiece[1].expired());
        held.reset();
        EXPECT_TRUE(firstOfPiece.front().expired());
        EXPECT_TRUE(*plans.lightBlock(0) == whole.blocks().front());
        EXPECT_EQ(prepared.content(), whole);
    }
}

// A long document made from its bytes holds them once: a piece whose links use definitions from
// elsewhere keeps those definitions, not a copy of its own text after them. Held memory, with
// reference links throughout against the same sections with inline links.
TEST(PreparedDocument, PiecesThatUseDefinitionsHoldNoCopyOfTheirText)
{
    const auto document = [](bool references) {
        std::string text;
        for (int i = 0; i < 30'000; ++i) {
            const std::string link = references ? "[site " + std::to_string(i % 50) + "]" : "[site](https://example.org/site)";
            text += "## Section " + std::to_string(i) + "\n\nA paragraph with a link to the " + link + " and words after it.\n\n";
        }
        for (int i = 0; references && i < 50; ++i)
            text += "[site " + std::to_string(i) + "]: https://example.org/site\n";
        return std::make_shared<const QByteArray>(QByteArray::fromStdString(text));
    };
    const auto held = [](const std::shared_ptr<const QByteArray>& bytes) {
        const std::size_t before = mallinfo2().uordblks;
        const PreparedDocument prepared(bytes, nullptr);
        EXPECT_GT(prepared.plans()->pieces.size(), 8u);
        return double(mallinfo2().uordblks) - double(before);
    };
    const auto inlineLinks = document(false);
    const auto references = document(true);
    // A copy of each piece would hold more than the text again.
    EXPECT_LT(held(references) - held(inlineLinks), 0.5 * double(references->size()));
}

// A document made from text hands its disposal the blocks of its pieces too, when the last to hold
// them (a view of them, say, after the document read others) lets go.
TEST(PreparedDocument, ThePiecesBlocksGoToTheDisposal)
{
    std::deque<std::function<void()>> disposed;
    const auto runDisposed = [&disposed] {
        const std::size_t count = disposed.size();
        for (; !disposed.empty(); disposed.pop_front())
            disposed.front()();
        return count;
    };
    {
        const PreparedDocument prepared(sections(0, 2'000'000), nullptr,
                                        [&disposed](std::function<void()> destroy) { disposed.push_back(std::move(destroy)); });
        const detail::DocumentPlans& plans = *prepared.plans();
        ASSERT_GT(plans.pieces.size(), 6u);
        EXPECT_GT(runDisposed(), 0u) << "the pieces planning let go of";
        std::shared_ptr<const BlockNode> held = plans.lightBlock(0); // as a view of it would
        for (std::size_t i = plans.pieceEnds[0]; i < plans.light.size(); ++i)
            plans.lightBlock(i); // the pieces read since keep none of the first
        runDisposed();
        held.reset();
        EXPECT_EQ(runDisposed(), 1u) << "the first piece's blocks, let go of last here";
    }
    EXPECT_GT(runDisposed(), 0u) << "the document";
}
