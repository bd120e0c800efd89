/*
 * Shows a prepared Markdown document in a scrolling view, or an error message on a second page of
 * a stacked layout. The style modifiers set in applyModifiers draw inline code in a scheme colour
 * and replace each code block with a panel carrying a copy link. Every block's text is stored in
 * the shared m_codeBlocks hash under a digest key that is also the link's path, so an activated
 * link is turned back into code by copyCode. Changing the colour scheme reinstalls the modifiers.
 */
#include "window/MarkdownFileViewerBody.h"

#include "window/GrammarCodeHighlighter.h"
#include "window/SymbolIcons.h"
#include "window/ViewParts.h"

#include <mddoc/Markdown.h>
#include <mdview/BlockStyle.h>
#include <mdview/Host.h>
#include <mdview/Theme.h>
#include <mdview/View.h>

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QCryptographicHash>
#include <QCursor>
#include <QGuiApplication>
#include <QStackedLayout>
#include <QToolTip>

#include <limits>

namespace quillora {
namespace {

using namespace mdview;

richtext::Color fromQColor(const QColor& color)
{
    // Converts to floating-point components in the 0–1 range that the rich-text colour takes.
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

QString keyOf(const QString& code)
{
    // Hex SHA-1 of the UTF-8 code: equal blocks get the same key and share one hash entry, and the
    // key is safe to place in a URL path.
    return QString::fromLatin1(QCryptographicHash::hash(code.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The copy button's picture, drawn once a scheme (every code block built shows it) and shared.
const QImage& copyIcon(ColorScheme scheme, const QColor& color)
{
    // One cached image per scheme, index 0 light and 1 dark; the colour passed on the first call
    // for a scheme is the one kept, and codeBlock always passes the same colour for a scheme.
    static QImage drawn[2];
    QImage& image = drawn[scheme == ColorScheme::dark ? 1 : 0];
    if (image.isNull())
        image = symbolPixmap(QStringLiteral("doc.on.doc"), color, 14, 2).toImage();
    return image;
}

// A code block: its language over the code, on a rounded panel.
View codeBlock(const CodeBlockConfiguration& configuration, ColorScheme scheme,
               const std::shared_ptr<QHash<QString, QString>>& codeBlocks)
{
    const QString key = keyOf(configuration.content);
    // Registers the code under its key so the copy link built below can be resolved by copyCode.
    codeBlocks->insert(key, configuration.content);
    const QColor secondary = scheme == ColorScheme::dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
    std::vector<View> header;
    // The language caption appears only when the block names one, shown in upper case.
    if (configuration.language) {
        header.push_back(Text(configuration.language->toUpper())
                             .markdownTextStyle([secondary] {
                                 return textStyle(FontSize(10.0), ForegroundColor(Color(fromQColor(secondary))));
                             }));
    }
    // The spacer pushes the copy icon to the right edge of the header.
    header.push_back(Spacer());
    header.push_back(Image(copyIcon(scheme, secondary), true)
                         .frame(14.0, 14.0)
                         .padding(2)
                         .link(QUrl(QString::fromLatin1(MarkdownFileViewerBody::copyScheme) + u':' + key)));
    const View code = configuration.label.markdownTextStyle([] {
        return textStyle(FontFamilyVariant(FontProperties::FamilyVariant::monospaced), FontSize(13.0));
    });
    // A faint white overlay on dark and a faint black one on light, so the panel follows the
    // window background.
    const Color panel = scheme == ColorScheme::dark ? Color(richtext::Color{1, 1, 1, 0.06}) : Color(richtext::Color{0, 0, 0, 0.04});
    return VStack({HStack(std::move(header), VerticalAlignment::center), code}, HorizontalAlignment::leading, 8)
        .padding(12)
        .frame(View::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()})
        .background(panel)
        .clipRoundedRect(12)
        .padding(Bottom, 10);
}

} // namespace

QColor MarkdownFileViewerBody::inlineCodeForeground(ColorScheme scheme)
{
    // Also used by applyModifiers for inline code, so both places draw the same colour for a
    // scheme.
    return scheme == ColorScheme::dark ? QColor::fromRgbF(1.0f, 0.2f, 0.5f) : QColor::fromRgbF(0.8f, 0.0f, 0.3f);
}

MarkdownFileViewerBody::MarkdownFileViewerBody(QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedLayout)
    , m_markdown(new mddoc::Markdown(mddoc::Markdown::Sizing::scrolling))
    , m_error(new MessagePage)
{
    // Page 0 is the document and page 1 the message; isShowingError relies on this order.
    m_pages->addWidget(m_markdown);
    m_pages->addWidget(m_error);
    setLayout(m_pages);
    // Like the text page and the message page: no frame, and the window showing through.
    for (auto* area : m_markdown->findChildren<QAbstractScrollArea*>()) {
        area->setFrameShape(QFrame::NoFrame);
        area->viewport()->setBackgroundRole(QPalette::Window);
    }
    // The copy buttons are links of their own scheme, which the widget does not open.
    connect(&m_markdown->host(), &ViewHost::linkActivated, this, [this](const QUrl& url) { copyCode(url); });
    connect(&m_markdown->host(), &ViewHost::linkHovered, this, [this](const QString& link) {
        // Only copy links get the tooltip; hovering any other link hides one left showing.
        if (link.startsWith(QLatin1String(copyScheme) + u':'))
            QToolTip::showText(QCursor::pos(), QStringLiteral("Copy code"), m_markdown);
        else
            QToolTip::hideText();
    });
    // Installs the modifiers for the starting scheme; setColorScheme reinstalls them only on a
    // change.
    applyModifiers();
}

MarkdownFileViewerBody::~MarkdownFileViewerBody() = default;

void MarkdownFileViewerBody::showDocument(const QString& fileID, std::shared_ptr<const FileViewerContent> content,
                                          bool newPage)
{
    // An update counts as the same file only when no new page is asked for, the identifier
    // matches, content is already held and the error page is not up.
    const bool sameFile = !newPage && fileID == m_fileID && m_content && !isShowingError();
    m_fileID = fileID;
    m_content = std::move(content);
    m_pages->setCurrentIndex(0);
    // The hash is cleared in place rather than replaced, so the pointer captured by the modifiers
    // keeps seeing the current blocks.
    if (!sameFile)
        m_codeBlocks->clear();
    // The widget lays out what its viewport shows first and the rest in the background; a new
    // version of the shown file keeps the blocks that did not change, and the scroll position.
    m_markdown->setContent(m_content->markdown.value_or(mddoc::PreparedDocument()),
                           sameFile ? ViewportPlace::kept : ViewportPlace::top);
}

void MarkdownFileViewerBody::showError(const QString& fileID, const QString& message)
{
    m_fileID = fileID;
    // Dropping the content makes the next showDocument for this file start at the top with a
    // cleared hash.
    m_content.reset();
    m_error->setMessage(message);
    m_pages->setCurrentIndex(1);
}

void MarkdownFileViewerBody::setColorScheme(ColorScheme scheme)
{
    // Skips reinstalling identical modifiers and relaying out the document.
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    applyModifiers();
}

QString MarkdownFileViewerBody::errorMessage() const
{
    return isShowingError() ? m_error->message() : QString();
}

bool MarkdownFileViewerBody::isShowingError() const
{
    return m_pages->currentIndex() == 1;
}

bool MarkdownFileViewerBody::copyCode(const QUrl& copyLink) const
{
    // Returns false for links of other schemes and for keys not in the hash; otherwise puts the
    // code on the clipboard and returns true.
    if (copyLink.scheme() != QLatin1String(copyScheme))
        return false;
    const auto code = m_codeBlocks->constFind(copyLink.path());
    if (code == m_codeBlocks->cend())
        return false;
    QGuiApplication::clipboard()->setText(*code);
    return true;
}

void MarkdownFileViewerBody::applyModifiers()
{
    const ColorScheme scheme = m_scheme;
    const Color inlineCode(fromQColor(inlineCodeForeground(scheme)));
    // The lambdas hold a copy of the shared pointer, so code blocks built at any later layout
    // register in the same hash that copyCode reads.
    const auto codeBlocks = m_codeBlocks;
    m_markdown->setColorScheme(scheme);
    m_markdown->setModifiers([scheme, inlineCode, codeBlocks](const View& document) {
        return document
            .markdownTextStyle(&Theme::code,
                               [inlineCode] {
                                   return textStyle(FontFamilyVariant(FontProperties::FamilyVariant::monospaced),
                                                    FontSize(RelativeSize::em(0.95)), ForegroundColor(inlineCode));
                               })
            .markdownBlockStyle<CodeBlockConfiguration>(&Theme::codeBlock,
                                                        [scheme, codeBlocks](const CodeBlockConfiguration& configuration) {
                                                            return codeBlock(configuration, scheme, codeBlocks);
                                                        })
            .markdownCodeSyntaxHighlighter(std::make_shared<GrammarCodeHighlighter>(scheme))
            .frame(View::FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity(), .alignment = Alignment::leading()})
            .padding(24);
    });
}

} // namespace quillora
