/*
 * A Qt widget that shows Markdown through one of two inner surfaces chosen at construction: a
 * scrolling DocumentView, or a HeightForWidthView whose height follows its width. Each setter
 * stores its value in a member, and rebuild() then composes a fresh View from all of them for the
 * surface. Text and content changes first try updateDocument on the shared document state, which
 * rebuilds only from the first changed block. A full rebuild happens only when that call reports
 * that the state has no built stack yet. m_sizing decides which surface type every static_cast
 * assumes.
 */
#include "mddoc/Markdown.h"

#include "mddoc/MarkdownView.h"

#include "mdview/Environment.h"
#include "mdview/Host.h"

#include <QVBoxLayout>

namespace mddoc {

using namespace mdview;

// The state is made before the surface, so the view given by the first rebuild() already reads and
// fills it; later updateDocument calls work on that same state.
Markdown::Markdown(Sizing sizing, QWidget* parent) : QWidget(parent), m_sizing(sizing), m_state(makeDocumentState())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (sizing == Sizing::scrolling) {
        auto* surface = new DocumentView(this);
        connect(surface, &DocumentView::linkActivated, this, &Markdown::linkActivated);
        m_surface = surface;
    } else {
        auto* surface = new HeightForWidthView(this);
        connect(surface, &HeightForWidthView::linkActivated, this, &Markdown::linkActivated);
        m_surface = surface;
        // Only this mode declares a height-for-width policy, matching hasHeightForWidth() and
        // heightForWidth() below.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    layout->addWidget(m_surface);
    // Focus given to the widget goes to the surface that handles keys and links.
    setFocusProxy(m_surface);
    rebuild();
}

// m_text starts unset, so setText here always parses and applies the text.
Markdown::Markdown(const QString& text, Sizing sizing, QWidget* parent) : Markdown(sizing, parent)
{
    setText(text);
}

Markdown::~Markdown() = default;

ViewHost& Markdown::host()
{
    if (m_sizing == Sizing::scrolling)
        return static_cast<DocumentView*>(m_surface)->host();
    return static_cast<HeightForWidthView*>(m_surface)->host();
}

void Markdown::setText(const QString& text)
{
    // m_text is cleared by every setContent, so this shortcut only skips text equal to the last
    // setText; content given in any other way is always reapplied.
    if (m_text == text)
        return;
    const QByteArray utf8 = text.toUtf8();
    const markdown::MarkdownContent content(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    setContent(content);
    // Assigned after setContent, because setContent clears it.
    m_text = text;
}

void Markdown::setContent(const markdown::MarkdownContent& content)
{
    // Content and prepared document are exclusive: view() uses m_prepared whenever it is set, so
    // it must be cleared here.
    m_text.reset();
    m_prepared.reset();
    m_content = content;
    // Only the blocks from the first changed one on are built again.
    if (!updateDocument(m_state, m_content))
        rebuild();
}

void Markdown::setContent(const PreparedDocument& document, ViewportPlace place)
{
    m_text.reset();
    m_content = markdown::MarkdownContent();
    m_prepared = document;
    // ViewportPlace::top always forces a full rebuild, which is what places the viewport;
    // otherwise only the changed blocks are updated in place.
    if (place == ViewportPlace::top || !updateDocument(m_state, document))
        rebuild(place);
}

// Unlike content changes, each of these settings replaces the whole view through rebuild().
void Markdown::setBaseURL(const std::optional<QUrl>& baseURL)
{
    m_baseURL = baseURL;
    rebuild();
}

void Markdown::setImageBaseURL(const std::optional<QUrl>& imageBaseURL)
{
    m_imageBaseURL = imageBaseURL;
    rebuild();
}

void Markdown::setTheme(const Theme& theme)
{
    m_theme = theme;
    rebuild();
}

void Markdown::setColorScheme(std::optional<ColorScheme> scheme)
{
    m_scheme = scheme;
    rebuild();
}

void Markdown::setModifiers(std::function<View(const View&)> modifiers)
{
    m_modifiers = std::move(modifiers);
    rebuild();
}

void Markdown::setCodeSyntaxHighlighter(std::shared_ptr<const CodeSyntaxHighlighter> highlighter)
{
    m_highlighter = std::move(highlighter);
    rebuild();
}

void Markdown::setImageProvider(std::shared_ptr<const ImageProvider> provider)
{
    m_imageProvider = std::move(provider);
    rebuild();
}

void Markdown::setInlineImageProvider(std::shared_ptr<const InlineImageProvider> provider)
{
    m_inlineImageProvider = std::move(provider);
    rebuild();
}

// Handed straight to the surface; no rebuild, since the view does not depend on it.
void Markdown::setOpenLinksExternally(bool open)
{
    if (m_sizing == Sizing::scrolling)
        static_cast<DocumentView*>(m_surface)->setOpenLinksExternally(open);
    else
        static_cast<HeightForWidthView*>(m_surface)->setOpenLinksExternally(open);
}

// The caller's modifiers wrap the bare document first; the highlighter, image providers, theme and
// scheme set on this widget are then wrapped around them, in that order.
View Markdown::view() const
{
    View view = m_prepared ? MarkdownView(*m_prepared, m_baseURL, m_imageBaseURL, m_state)
                           : MarkdownView(m_content, m_baseURL, m_imageBaseURL, m_state);
    if (m_modifiers)
        view = m_modifiers(view);
    if (m_highlighter)
        view = view.markdownCodeSyntaxHighlighter(m_highlighter);
    if (m_imageProvider)
        view = view.markdownImageProvider(m_imageProvider);
    if (m_inlineImageProvider)
        view = view.markdownInlineImageProvider(m_inlineImageProvider);
    if (m_theme)
        view = view.markdownTheme(*m_theme);
    if (m_scheme) {
        view = view.transformEnvironment([scheme = *m_scheme](Environment& e) { e.colorScheme = scheme; });
    }
    return view;
}

void Markdown::rebuild(ViewportPlace place)
{
    if (m_sizing == Sizing::scrolling)
        static_cast<DocumentView*>(m_surface)->setView(view(), place);
    else
        static_cast<HeightForWidthView*>(m_surface)->setView(view(), place);
    // Lets the parent layout query sizeHint and heightForWidth again after the content changed.
    updateGeometry();
}

QString Markdown::dump()
{
    ViewHost& h = host();
    // Lays out at the surface's current width first, so the dump matches what is shown; an empty
    // string when nothing is built.
    h.layout(m_surface->width());
    return h.root() ? dumpLayout(*h.root()) : QString();
}

bool Markdown::hasHeightForWidth() const
{
    return m_sizing == Sizing::heightForWidth;
}

int Markdown::heightForWidth(int width) const
{
    // The scrolling surface is never asked; that mode keeps QWidget's defaults.
    return m_sizing == Sizing::heightForWidth ? m_surface->heightForWidth(width) : QWidget::heightForWidth(width);
}

QSize Markdown::sizeHint() const
{
    return m_sizing == Sizing::heightForWidth ? m_surface->sizeHint() : QWidget::sizeHint();
}

} // namespace mddoc
