/*
 * Small window parts: Escape or Ctrl+W closing a window, labels and alerts that show text as plain
 * text, a label that elides its text in the middle to fit, a centred placeholder with a tinted
 * symbol, a scrollable message page, and a spinning arc. The placeholder and the message page take
 * their tint from the palette, so each tints again on a PaletteChange. The spinner's timer runs
 * only while the spinner is shown.
 */
#include "window/ViewParts.h"

#include "window/SymbolIcons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillora {
namespace {

// Sees the keys that reach the window itself: those its widgets did not use.
class EscapeCloses : public QObject {
public:
    using QObject::QObject;

protected:
    // closeWithKeyboard installs this filter on the window, so `watched` is always that window.
    // Returning true takes the Escape press so that it goes no further.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only a bare Escape closes the window. The keypad flag is masked out, so keypad Escape
        // also counts, while Shift+Escape passes on.
        if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        static_cast<QWidget*>(watched)->close();
        return true;
    }
};

} // namespace

void closeWithKeyboard(QWidget* window)
{
    // The filter is parented to the window and is deleted with it.
    window->installEventFilter(new EscapeCloses(window));
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    // With WindowShortcut, Ctrl+W fires from any widget in this window, not only from the focused
    // one.
    close->setContext(Qt::WindowShortcut);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
}

QWidget* keyboardEnd(QWidget* widget)
{
    // Follows the chain of focus proxies to the widget that finally takes the keys. A null widget
    // gives null.
    while (widget && widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The format is set before the text, so any markup in it is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QMessageBox* makePlainAlert(QWidget* parent, const QString& title, const QString& message)
{
    auto* alert = new QMessageBox(parent);
    // The alert deletes itself on close, and it blocks only its parent window.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setInformativeText(message);
    // Every child label is also made plain, including the one that holds the informative text.
    for (QLabel* label : alert->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    return alert;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    // The hint asks for the whole text. The minimum is three ellipsis widths, so the label can
    // shrink and elide below that.
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    // Eliding in the middle keeps both the start and the end of the text in view.
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& title, const QString& description,
                                               QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_layout(new QVBoxLayout(this))
    , m_icon(new QLabel)
    , m_title(plainLabel(title))
{
    // The symbol, title and description keep together; what is added under them sits in the
    // outer stack, 12 pixels apart.
    auto* layout = new QVBoxLayout;
    layout->setSpacing(8);
    m_layout->setSpacing(12);
    // Stretches above and below the inner stack keep it centred vertically.
    m_layout->addStretch();
    m_layout->addLayout(layout);
    m_layout->addStretch();
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    if (!description.isEmpty()) {
        auto* text = plainLabel(description);
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    tint();
}

QString ContentUnavailableView::title() const
{
    return m_title->text();
}

void ContentUnavailableView::addWidget(QWidget* widget)
{
    // count() - 1 is the bottom stretch. With stretch, stack, stretch (count 3), the first widget
    // added goes at index 2, so added widgets stack in order above that stretch.
    m_layout->insertWidget(m_layout->count() - 1, widget, 0, Qt::AlignHCenter);
}

void ContentUnavailableView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void ContentUnavailableView::tint()
{
    // The symbol is drawn at 44 pixels in the palette's secondary text colour, scaled by the
    // device pixel ratio. That is why it is drawn again when the palette changes.
    m_icon->setPixmap(symbolPixmap(m_symbol, WindowColors::secondaryText(palette()), 44, devicePixelRatioF()));
}

MessagePage::MessagePage(QWidget* parent)
    : QScrollArea(parent)
    , m_label(plainLabel())
{
    setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width, so it wraps to that width and a long message scrolls
    // vertically.
    setWidgetResizable(true);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setContentsMargins(24, 24, 24, 24);
    setWidget(m_label);
    tint();
}

void MessagePage::setMessage(const QString& message)
{
    m_label->setText(message);
}

QString MessagePage::message() const
{
    return m_label->text();
}

void MessagePage::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void MessagePage::tint()
{
    QPalette labelPalette = m_label->palette();
    // The colour comes from the scroll area's palette but is set on the label's palette only.
    labelPalette.setColor(QPalette::WindowText, WindowColors::secondaryText(palette()));
    m_label->setPalette(labelPalette);
}

Spinner::Spinner(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Each 50 ms tick turns the arc 30 degrees, so 12 ticks (0.6 s) make a full turn.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The spinner is drawn in a square of at most 28 pixels, centred in the widget.
    const int side = std::min({width(), height(), 28});
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(WindowColors::secondaryText(palette()), 3, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Angles are in sixteenths of a degree. The arc spans 270 degrees, and its negated start turns
    // it clockwise as m_angle grows.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

} // namespace quillora
