/*
 * Lays out and paints a Markdown document without a window, at a set width. The constructor
 * parses, builds and lays out through a host while timing each stage. settle() then runs the Qt
 * event loop until the host is settled and no image load is pending, or a deadline passes.
 * scrollTo, setWidth and paint lay out again or draw into an image. Image loads are counted in one
 * shared integer, raised on each request and lowered on each answer by the wrapping loader and
 * provider; settle() waits on it. m_height is refreshed after every layout and bounds scrolling
 * and the default paint height. readMarkdownFile loads a file as strict UTF-8.
 */
#include "mddoc/OffscreenDocument.h"

#include "mddoc/MarkdownView.h"

#include "mdview/Environment.h"
#include "mdview/RenderNode.h"

#include "remoteimage/RemoteImageLoader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>

namespace mddoc {

using namespace mdview;

namespace {

// Nanoseconds give fractions of a millisecond; QElapsedTimer::elapsed() would round to whole ones.
double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Block images through a loader that counts the loads asked for and not answered yet.
class CountingLoader final : public remoteimage::RemoteImageLoader {
public:
    CountingLoader(std::shared_ptr<remoteimage::RemoteImageLoader> loader, std::shared_ptr<int> pending)
        : m_loader(std::move(loader)), m_pending(std::move(pending))
    {
    }

    void image(const QUrl& url, QObject* context, Completion completion) override
    {
        // Answered here whatever becomes of the asker, which is answered only while it lives (if
        // it named itself).
        ++*m_pending;
        remoteimage::RemoteImageLoader& loader = m_loader ? *m_loader : remoteimage::DefaultRemoteImageLoader::shared();
        // The inner loader is given this loader's own context, so it answers while this loader
        // lives and the count is always lowered, even after the asker is gone.
        loader.image(url, &m_context,
                     [pending = m_pending, asker = QPointer<QObject>(context), always = !context,
                      completion = std::move(completion)](const remoteimage::RemoteImageResult& result) {
                         --*pending;
                         // asker is a QPointer, null once the context object is destroyed; always
                         // is true only when no context was given, so a destroyed asker is not
                         // mistaken for none.
                         if (asker || always)
                             completion(result);
                     });
    }

private:
    std::shared_ptr<remoteimage::RemoteImageLoader> m_loader; // null: the shared one
    std::shared_ptr<int> m_pending;
    // Owned here and never destroyed before the loader, which makes it the context for every inner
    // request.
    QObject m_context;
};

// Images in text through a provider that counts the loads asked for and not answered yet.
class CountingInlineImageProvider final : public InlineImageProvider {
public:
    CountingInlineImageProvider(std::shared_ptr<const InlineImageProvider> provider, std::shared_ptr<int> pending)
        : m_provider(std::move(provider)), m_pending(std::move(pending))
    {
    }

    void image(const QUrl& url, const QString& label, Done done) const override
    {
        // Counted like block images, but done is always called, as there is no asker to check.
        ++*m_pending;
        m_provider->image(url, label, [pending = m_pending, done = std::move(done)](const std::optional<QImage>& image,
                                                                                    const QString& error) {
            --*pending;
            done(image, error);
        });
    }

private:
    std::shared_ptr<const InlineImageProvider> m_provider;
    std::shared_ptr<int> m_pending;
};

} // namespace

// Block and inline wrappers share m_pendingImages, so one count covers both kinds of image.
OffscreenDocument::OffscreenDocument(const QString& text, const Theme& theme, ColorScheme scheme, double width,
                                     std::function<View(const View&)> modifiers, std::optional<double> viewportHeight)
    : m_scheme(scheme), m_width(width), m_viewportHeight(viewportHeight)
{
    m_host.setViewportHeight(viewportHeight);
    QElapsedTimer timer;
    timer.start();
    const QByteArray utf8 = text.toUtf8();
    const markdown::MarkdownContent content(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    m_timings.parseMs = elapsedMs(timer);

    timer.restart();
    View view = MarkdownView(content);
    if (modifiers)
        view = modifiers(view);
    Environment environment;
    environment.colorScheme = scheme;
    environment.setTheme(theme);
    // The environment's own loader is wrapped; when it is null, CountingLoader falls back to the
    // shared default on each request.
    environment.remoteImageLoader = std::make_shared<CountingLoader>(environment.remoteImageLoader, m_pendingImages);
    // The inline provider is wrapped only when the environment has one, since
    // CountingInlineImageProvider calls it without a check.
    if (environment.inlineImageProvider)
        environment.inlineImageProvider =
            std::make_shared<CountingInlineImageProvider>(environment.inlineImageProvider, m_pendingImages);
    m_host.setEnvironment(environment);
    m_host.setView(view);
    m_timings.buildMs = elapsedMs(timer);

    timer.restart();
    m_height = m_host.layout(width);
    m_timings.firstLayoutMs = elapsedMs(timer);
    m_timings.fullLayoutMs = m_timings.firstLayoutMs; // unless lazily: then when it settles
}

// Returns the loads still unanswered when the wait ends, 0 when all arrived.
int OffscreenDocument::settle(int timeoutMs)
{
    QElapsedTimer total;
    total.start();
    // Ends the wait, waking the loop however quiet the network is.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    bool wasSettled = m_host.isSettled();
    const auto done = [this] { return m_host.isSettled() && *m_pendingImages == 0; };
    while (deadline.isActive()) {
        // An image that came in last is built into the tree on the next turn of the loop, which
        // may ask for more.
        if (done()) {
            QCoreApplication::processEvents();
            if (done())
                break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // fullLayoutMs is set only on the turn the host goes from unsettled to settled, measured
        // from the start of this call on top of the first layout.
        if (m_host.isSettled() && !wasSettled)
            m_timings.fullLayoutMs = m_timings.firstLayoutMs + double(total.nsecsElapsed()) / 1e6;
        wasSettled = m_host.isSettled();
    }
    // Loads that arrived may have changed the content, so the height is measured again.
    m_height = m_host.layout(m_width);
    return *m_pendingImages;
}

// Example with height 1000 and viewport height 300: toEnd asks for top 700. If the new layout
// shrinks the height to 900, the limit becomes 600, and a viewport top of 700 is moved to 600 with
// a second scroll and layout. Without a viewport height, the limit is the whole height.
double OffscreenDocument::scrollTo(double top, bool toEnd)
{
    if (toEnd)
        top = std::max(0.0, m_height - m_viewportHeight.value_or(0));
    m_host.scrollTo(top, toEnd);
    m_height = m_host.layout(m_width);
    const double limit = std::max(0.0, m_height - m_viewportHeight.value_or(0));
    const double clamped = std::clamp(m_host.viewportTop(), 0.0, limit);
    if (clamped != m_host.viewportTop()) {
        m_host.scrollTo(clamped, toEnd);
        m_height = m_host.layout(m_width);
    }
    return clamped;
}

void OffscreenDocument::setWidth(double width)
{
    m_width = width;
    m_height = m_host.layout(width);
}

QString OffscreenDocument::dump() const
{
    return m_host.root() ? dumpLayout(*m_host.root()) : QString();
}

QImage OffscreenDocument::paint(double top, std::optional<double> height)
{
    // Defaults to the rest of the document below top, at least 1 pixel: with height 500, top 450
    // gives 50 pixels, top 600 gives 1.
    const double h = std::max(1.0, height.value_or(m_height - top));
    QImage image(QSize(int(std::ceil(m_width)), int(std::ceil(h))), QImage::Format_ARGB32_Premultiplied);
    image.fill(m_scheme == ColorScheme::dark ? QColor(30, 30, 30) : QColor(Qt::white));
    QElapsedTimer timer;
    timer.start();
    {
        // The translation maps document y = top to image row 0; the painter ends with the block,
        // before the image is returned.
        QPainter painter(&image);
        painter.translate(0, -top);
        m_host.paint(painter, QRectF(0, top, m_width, h));
    }
    m_timings.paintMs = elapsedMs(timer);
    return image;
}

// On failure, returns false with a message in error and leaves text untouched.
bool readMarkdownFile(const QString& path, QString& text, QString& error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // hasError below reports any byte sequence that is not valid UTF-8, which fails the read.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        error = QStringLiteral("%1: not UTF-8 text").arg(path);
        return false;
    }
    // Only CRLF pairs become LF; a lone CR stays.
    decoded.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = decoded;
    return true;
}

} // namespace mddoc
