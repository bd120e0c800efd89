/*
 * Builds views for runs of inline markdown: text that may hold inline images, a lone image, and a
 * flow of images split by line breaks. InlineText renders through a TextInlineRenderer on each
 * environment read; when images stand at the top level it becomes a stateful view whose state maps
 * each source to its loaded image. The first render requests them all once, and each provider
 * callback stores a downscaled image through the state handle. imageFlowItems decides whether
 * inlines fit ImageFlow, and ImageFlow shows each item through ImageView.
 */
#include "mddoc/BlockViews.h"

#include "mdview/Environment.h"
#include "mdview/Theme.h"

#include "markdown/InlineRewrite.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <set>

namespace mddoc {

using namespace mdview;
using markdown::BlockNode;
using markdown::InlineNode;
using markdown::MarkdownContent;

namespace {

// Inline images are kept at no more than this many pixels on either side, so that a large
// photograph in running text costs about what a column shows of it. The kept image keeps the
// size in points of the one loaded: it is laid out as that one would be.
constexpr int maximumInlineImageSide = 1024;

// Example: a 4000×2000 image at ratio 1 scales to 1024×512 with ratio 1 × 1024 / 4000 = 0.256, so
// it still measures 4000×2000 points.
QImage displayed(const QImage& image)
{
    if (image.width() <= maximumInlineImageSide && image.height() <= maximumInlineImageSide)
        return image;
    QImage scaled = image.scaled(maximumInlineImageSide, maximumInlineImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(image.devicePixelRatio() * std::max(scaled.width(), scaled.height())
                               / std::max(image.width(), image.height()));
    return scaled;
}

// Orders by source, alt and destination, so the set drops exact duplicates and each such image is
// requested once.
struct ImageOrder {
    bool operator()(const RawImageData& a, const RawImageData& b) const
    {
        return std::tie(a.source, a.alt, a.destination) < std::tie(b.source, b.alt, b.destination);
    }
};
using ImageSet = std::set<RawImageData, ImageOrder>;

// The image data of the inlines that stand directly in the list.
ImageSet topLevelImages(const std::vector<InlineNode>& inlines)
{
    ImageSet images;
    // Nested nodes are not walked here; imageData alone decides which nodes yield image data.
    for (const InlineNode& node : inlines) {
        if (auto data = imageData(node))
            images.insert(std::move(*data));
    }
    return images;
}

struct InlineImages {
    QHash<QString, QImage> images; // by source as written
    bool requested = false;
};

// Loads every image through the environment's provider; each one that arrives is shown, each
// one that fails is left out alone.
void requestImages(const ImageSet& images, const Environment& environment,
                   const StateHandle<InlineImages>& handle)
{
    // Marked first, even without a provider, so the re-renders that later updates cause never
    // request again.
    handle.update([](InlineImages& state) { state.requested = true; });
    if (!environment.inlineImageProvider)
        return;
    for (const RawImageData& data : images) {
        const auto url = imageURL(data.source, environment.imageBaseURL);
        // A source that resolves to no URL is skipped and never shown as an image.
        if (!url)
            continue;
        environment.inlineImageProvider->image(
            *url, data.alt, [handle, source = data.source](const std::optional<QImage>& image, const QString&) {
                if (!image || image->isNull())
                    return;
                // Scaling happens before the update, so the state only ever holds the reduced
                // image.
                handle.update([source, kept = displayed(*image)](InlineImages& state) { state.images.insert(source, kept); });
            });
    }
}

// How the text of an inline text view is rendered and shown.
struct TextRendering {
    // Wraps the finished styled text into the view actually returned.
    std::function<View(StyledText)> show;
    // When set, rendering starts as the continuation of a soft break.
    bool afterSoftBreak = false;

    View operator()(const std::vector<InlineNode>& inlines, const QHash<QString, QImage>& images,
                    const Environment& environment) const
    {
        // A fresh renderer on every call, since result() consumes it through the rvalue.
        TextInlineRenderer renderer(environment.baseURL, InlineTextStyles::of(environment.theme()), images,
                                    environment.softBreakMode, environment.textStyle.attributes());
        if (afterSoftBreak)
            renderer.continueAfterSoftBreak();
        renderer.renderInlines(inlines);
        return show(std::move(renderer).result());
    }
};

} // namespace

View InlineText(std::shared_ptr<const std::vector<InlineNode>> inlines, std::function<View(StyledText)> show,
                bool afterSoftBreak)
{
    const TextRendering rendered{std::move(show), afterSoftBreak};
    ImageSet images = topLevelImages(*inlines);
    // Without top-level images no state is kept and the view only reads the environment.
    if (images.empty()) {
        return EnvironmentReader([inlines = std::move(inlines), rendered](const Environment& environment) {
            return rendered(*inlines, {}, environment);
        });
    }
    return StatefulView<InlineImages>(
        {}, [inlines = std::move(inlines), images = std::move(images), rendered](
                const Environment& environment, const InlineImages& state, const StateHandle<InlineImages>& handle) {
            // Requests only on the first render; later ones reuse whatever images have arrived.
            if (!state.requested)
                requestImages(images, environment, handle);
            return rendered(*inlines, state.images, environment);
        });
}

View InlineText(std::shared_ptr<const std::vector<InlineNode>> inlines)
{
    return InlineText(std::move(inlines), [](StyledText text) { return Text(std::move(text)); }, false);
}

View ImageView(const RawImageData& data)
{
    return EnvironmentReader([data](const Environment& environment) {
        // Without an image provider the label and link still apply, to an empty view.
        View image = environment.imageProvider ? environment.imageProvider->makeImage(imageURL(data.source, environment.imageBaseURL))
                                               : EmptyView();
        InlineNode node = InlineNode::image(data.source.toStdString(), {InlineNode::text(data.alt.toStdString())});
        // A destination links the image view and wraps the markdown node in a link, so the body's
        // content matches what is shown.
        if (data.destination) {
            if (const auto url = linkURL(*data.destination, environment.baseURL))
                image = image.link(*url);
            node = InlineNode::link(data.destination->toStdString(), {std::move(node)});
        }
        const MarkdownContent content(std::vector<BlockNode>{BlockNode::paragraph({std::move(node)})});
        // Outside the link: a linked image reads the same as one without.
        return environment.theme().image.makeBody({image.accessibilityLabel(data.alt), content});
    });
}

std::optional<View> ImageView(const std::vector<InlineNode>& inlines)
{
    // Only a list of exactly one node that yields image data counts as a lone image.
    if (inlines.size() != 1)
        return std::nullopt;
    const auto data = imageData(inlines.front());
    if (!data)
        return std::nullopt;
    return ImageView(*data);
}

std::optional<std::vector<ImageFlowItem>> imageFlowItems(const std::vector<InlineNode>& inlines)
{
    std::vector<ImageFlowItem> items;
    // Example: [image, soft break, image, line break, image] gives four items: image, image,
    // empty, image; any non-empty text or other node gives nullopt.
    for (const InlineNode& node : inlines) {
        if (const auto* text = node.as<InlineNode::Text>()) {
            // Empty text nodes are allowed, so the spaces' absence between images doesn't matter.
            if (!text->text.empty())
                return std::nullopt;
        } else if (node.is<InlineNode::SoftBreak>()) {
            continue;
        } else if (node.is<InlineNode::LineBreak>()) {
            items.push_back({});
        } else if (auto data = node.is<InlineNode::Image>() || node.is<InlineNode::Link>() ? imageData(node)
                                                                                          : std::nullopt) {
            items.push_back({std::move(*data)});
        } else {
            return std::nullopt;
        }
    }
    return items;
}

View ImageFlow(std::vector<ImageFlowItem> items)
{
    return TextStyleAttributesReader([items = std::move(items)](const AttributeContainer& attributes) {
        // A quarter rem in the current font serves as both horizontal and vertical spacing.
        const double spacing = RelativeSize::rem(0.25).points(attributes.fontProperties);
        std::vector<View> children;
        children.reserve(items.size());
        for (const ImageFlowItem& item : items) {
            // A line break takes the rest of its row.
            children.push_back(item.image ? ImageView(*item.image) : Spacer().layoutPriority(-1));
        }
        return Flow(std::move(children), spacing, spacing);
    });
}

} // namespace mddoc
