#include "mddoc/MarkdownView.h"

#include "mddoc/BlockViews.h"
#include "mddoc/Themes.h"

#include "BlockBudget.h"
#include "BlockPlan.h"
#include "TopLevelBlocks.h"

#include "mdview/Environment.h"
#include "mdview/RenderNode.h"

#include <functional>
#include <map>

namespace mddoc {

using namespace mdview;
using markdown::BlockNode;
using markdown::MarkdownContent;

namespace {

// Documents draw with the basic theme wherever no theme is set.
[[maybe_unused]] const bool basicIsTheDefault = [] {
    Environment::setDefaultTheme(themes::basic());
    return true;
}();

using detail::BlockPlan;
using detail::SchemePlans;

// The blocks of a document as shown in a scheme, sharing the document's own nodes where nothing
// changes them.
std::vector<std::shared_ptr<const BlockNode>> shownBlocks(const MarkdownContent& content, ColorScheme scheme)
{
    const auto owner = std::make_shared<const MarkdownContent>(content);
    std::vector<std::shared_ptr<const BlockNode>> blocks;
    blocks.reserve(owner->blocks().size());
    for (const BlockNode& block : owner->blocks())
        blocks.push_back(detail::shownBlocks(std::shared_ptr<const BlockNode>(owner, &block))[detail::schemeIndex(scheme)]);
    return blocks;
}

// The plans of a prepared document in a scheme, read where it holds them; a view of a block
// shares the ownership of all of it: the document goes, with its disposal, when the last view of
// its blocks does.
SchemePlans preparedPlans(const PreparedDocument& document, ColorScheme scheme)
{
    return SchemePlans(document.plans(), detail::schemeIndex(scheme));
}

// What a document is shown from: its own content, planned as it is built, or a prepared one.
struct DocumentSource {
    MarkdownContent content;
    std::optional<PreparedDocument> prepared;

    SchemePlans plans(ColorScheme scheme) const
    {
        if (prepared)
            return preparedPlans(*prepared, scheme);
        std::vector<BlockPlan> plans;
        for (auto& block : shownBlocks(content, scheme))
            plans.push_back(detail::planBlock(std::move(block)));
        return SchemePlans(std::move(plans));
    }
};

} // namespace

struct DocumentState {
    DocumentSource source;       // the document as last set or updated
    RenderNode* stack = nullptr; // the stack of top-level blocks of the last build
    Environment environment;     // what the blocks are built under
    double fontSize = FontProperties::defaultSize;
    SchemePlans plans;
    // By block: what a built top-level list keeps to change its items in place.
    std::map<std::size_t, std::optional<detail::ListItems>> lists;
    // Per block: shown as its plain text, the document being too large to lay out in time;
    // chosen once a block is built, for the stack laid out whole or lazily.
    std::optional<std::vector<bool>> degraded;
    bool laidOutWhole = true;
    std::size_t kept = 0;
};

namespace {

GapBetween gapRule(const Environment& environment)
{
    return [tight = environment.tightSpacingEnabled](const BlockMargin& previous, const BlockMargin& next) {
        return blockGap(previous, next, tight);
    };
}

// Works out which blocks are shown degraded where it is not known yet. Laid out lazily, a block in
// parts costs what the viewport shows of it, one that can be shown as its plain text in parts may
// take a slice, and each block is held to its own bound only: a new version works out its new
// blocks alone. Laid out whole, the document's bound holds too, and all are worked out at once.
void workOutDegraded(DocumentState& state)
{
    const bool lazily = !state.laidOutWhole;
    if (state.degraded && (!lazily || state.degraded->size() == state.plans.size()))
        return;
    std::vector<bool>& degraded = state.degraded ? *state.degraded : state.degraded.emplace();
    std::vector<detail::BlockCost> costs;
    costs.reserve(state.plans.size() - degraded.size());
    for (std::size_t i = degraded.size(); i < state.plans.size(); ++i) {
        const BlockPlan plan = state.plans[i];
        costs.push_back({lazily && plan.parts ? 0 : plan.work, lazily && plan.plainText ? detail::maxUncutWork : detail::maxBlockWork});
    }
    const std::vector<bool> more = detail::degradedBlocks(costs, !lazily);
    degraded.insert(degraded.end(), more.begin(), more.end());
}

// The top-level blocks as the lazy stack builds them, for the state's plans.
LazyStackContent blockContent(const std::shared_ptr<DocumentState>& state)
{
    LazyStackContent content;
    content.count = state->plans.size();
    content.build = [state](std::size_t index) -> RenderNodePtr {
        Environment inner = state->environment;
        inner.stackAxis = Axis::vertical;
        workOutDegraded(*state);
        const BlockPlan plan = state->plans.held(index);
        if ((*state->degraded)[index]) {
            const bool inParts = !state->laidOutWhole && plan.plainText;
            return (inParts ? detail::DegradedBlockView(plan) : detail::DegradedBlockView(*plan.block)).build(inner);
        }
        // Only lists keep an entry: the others would cost an environment each.
        std::optional<detail::ListItems> items;
        RenderNodePtr node = detail::buildTopLevelBlock(plan.block, inner, items, plan.parts);
        if (items)
            state->lists.insert_or_assign(index, std::move(items));
        else
            state->lists.erase(index);
        return node;
    };
    content.parts = [state](std::size_t index) {
        if (!state->laidOutWhole)
            state->plans.workOutPlainText(index);
        return state->plans[index].partCount(!state->laidOutWhole);
    };
    content.released = [state](std::size_t index) { state->lists.erase(index); };
    content.layoutMode = [state](bool whole) {
        if (whole != state->laidOutWhole)
            state->degraded.reset();
        state->laidOutWhole = whole;
    };
    content.estimate = [state](std::size_t index, double width) {
        const detail::BlockExtent extent = state->plans[index].extent;
        const double lineHeight = 1.25 * state->fontSize;
        const double characterWidth = 0.5 * state->fontSize;
        return lineHeight * (extent.lines + extent.characters * characterWidth / std::max(width, 1.0));
    };
    return content;
}

// The top-level blocks: a lazily built stack of separately built units. Without a state of the
// caller's, each build has its own.
View DocumentBlocks(SchemePlans plans, double fontSize, std::shared_ptr<DocumentState> state)
{
    return BuiltView([plans = std::move(plans), fontSize, state = std::move(state)](const Environment& environment) {
        const std::shared_ptr<DocumentState> target = state ? state : std::make_shared<DocumentState>();
        target->environment = environment;
        target->fontSize = fontSize;
        target->plans = plans;
        target->degraded.reset();
        target->lists.clear();
        target->kept = 0;
        RenderNodePtr node = LazyVStack([&target](const Environment&) { return blockContent(target); },
                                        environment.multilineTextAlignment, gapRule(environment))
                                 .build(environment);
        target->stack = node.get();
        return node;
    });
}

View documentView(DocumentSource source, std::optional<QUrl> baseURL, std::optional<QUrl> imageBaseURL,
                  std::shared_ptr<DocumentState> state)
{
    if (!imageBaseURL)
        imageBaseURL = baseURL;
    // With a state, the document is read from it when the view is built: the view keeps no
    // document that an update let go of, and a later build shows the updated one.
    std::optional<DocumentSource> own;
    if (state)
        state->source = std::move(source);
    else
        own = std::move(source);
    return EnvironmentReader([own = std::move(own), baseURL, imageBaseURL, state = std::move(state)](const Environment& outer) {
        const DocumentSource& source = own ? *own : state->source;
        Environment environment = outer;
        environment.baseURL = baseURL;
        environment.imageBaseURL = imageBaseURL;
        // The base text style, then the theme's text style, then the base size: relative sizes
        // below work from it.
        environment.textStyle = TextStylePair{environment.textStyle, environment.theme().text};
        const AttributeContainer attributes = environment.textStyle.attributes();
        const double size = attributes.fontProperties ? attributes.fontProperties->size : FontProperties::defaultSize;
        environment.textStyle = TextStylePair{environment.textStyle, FontSize(size)};
        if (attributes.foregroundColor)
            environment.foregroundColor = attributes.foregroundColor;
        // The page colour is drawn once, behind the document: text repeating it would show as
        // boxes on shaded table rows and quotes.
        if (attributes.backgroundColor)
            environment.textStyle = TextStylePair{environment.textStyle, BackgroundColor(std::nullopt)};
        View blocks = DocumentBlocks(source.plans(environment.colorScheme), size, state);
        if (attributes.backgroundColor)
            blocks = blocks.background(*attributes.backgroundColor);
        return blocks.transformEnvironment([environment](Environment& e) { e = environment; });
    });
}

// Gives the state's built document its new plans, which keep their first `same` blocks.
bool update(const std::shared_ptr<DocumentState>& state, SchemePlans plans, std::size_t same)
{
    const std::size_t count = plans.size();
    if (same == count && same == state->plans.size())
        return true;
    // A built list that only grew at its end (text streaming into it) keeps its first items.
    std::size_t from = same;
    const auto list = state->lists.find(same);
    if (same < count && same < state->plans.size() && list != state->lists.end() && list->second
        && detail::updateListItems(*list->second, *state->plans.block(same), plans.held(same).block))
        ++from;
    // The plans shown until now go before the stack's children are replaced: a prepared document
    // then goes as soon as no view of its blocks is left.
    state->plans = std::move(plans);
    state->kept = same;
    // Laid out lazily, what is known of the blocks kept holds.
    if (state->degraded && !state->laidOutWhole)
        state->degraded->resize(std::min(state->degraded->size(), same));
    else
        state->degraded.reset();
    state->lists.erase(state->lists.lower_bound(from), state->lists.end());
    replaceLazyStackChildren(*state->stack, from, blockContent(state));
    return true;
}

} // namespace

std::shared_ptr<DocumentState> makeDocumentState()
{
    return std::make_shared<DocumentState>();
}

View MarkdownView(MarkdownContent content, std::optional<QUrl> baseURL, std::optional<QUrl> imageBaseURL,
                  std::shared_ptr<DocumentState> state)
{
    return documentView({std::move(content), std::nullopt}, std::move(baseURL), std::move(imageBaseURL), std::move(state));
}

View MarkdownView(const PreparedDocument& document, std::optional<QUrl> baseURL, std::optional<QUrl> imageBaseURL,
                  std::shared_ptr<DocumentState> state)
{
    return documentView({MarkdownContent(), document}, std::move(baseURL), std::move(imageBaseURL), std::move(state));
}

View MarkdownView(const QString& text, std::optional<QUrl> baseURL, std::optional<QUrl> imageBaseURL)
{
    const QByteArray utf8 = text.toUtf8();
    return MarkdownView(MarkdownContent(std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                        std::move(baseURL), std::move(imageBaseURL));
}

bool updateDocument(const std::shared_ptr<DocumentState>& state, const MarkdownContent& content)
{
    if (!state->stack)
        return false;
    const auto shown = shownBlocks(content, state->environment.colorScheme);
    state->source = {content, std::nullopt};
    std::size_t same = 0;
    while (same < shown.size() && same < state->plans.size()) {
        const auto before = state->plans.block(same);
        if (before != shown[same] && !(*before == *shown[same]))
            break;
        ++same;
    }
    if (same == shown.size() && same == state->plans.size())
        return true;
    // The blocks kept from before keep what was worked out about them.
    std::vector<BlockPlan> plans;
    plans.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i < same) {
            plans.push_back(state->plans[i]);
            plans.back().block = shown[i];
        } else {
            plans.push_back(detail::planBlock(shown[i]));
        }
    }
    return update(state, SchemePlans(std::move(plans)), same);
}

bool updateDocument(const std::shared_ptr<DocumentState>& state, const PreparedDocument& document)
{
    if (!state->stack)
        return false;
    SchemePlans plans = preparedPlans(document, state->environment.colorScheme);
    state->source = {MarkdownContent(), document};
    const std::size_t same = state->plans.sameLeadingBlocks(plans);
    return update(state, std::move(plans), same);
}

std::size_t keptBlocks(const DocumentState& state)
{
    return state.kept;
}

MarkdownContent filterImagesByColorScheme(const MarkdownContent& content, ColorScheme scheme)
{
    std::vector<BlockNode> blocks;
    for (const auto& block : shownBlocks(content, scheme))
        blocks.push_back(*block);
    return MarkdownContent(std::move(blocks));
}

} // namespace mddoc
