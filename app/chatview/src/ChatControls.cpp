/*
 * Builds the chat pane's three control strips: a header with a provider picker and a New Chat
 * button, an input row whose composer grows with its text beside a Send or Stop button, and an
 * error banner with a Retry button and collapsible details. Each view reports user actions through
 * std::function callbacks (onSelectProvider, onNewChat, onTextChanged, onSend, onStop, onRetry),
 * calling each only when it is set, and takes state pushed in by its owner through setters.
 * Colours come from the widget palette and are worked out again on PaletteChange. Keyboard focus
 * stays in the composer when the user clicks the buttons or the picker.
 */
#include "chatview/ChatControls.h"

#include "ChatStyle.h"

#include <window/FlatPickerView.h>
#include <window/FocusRing.h>
#include <window/SymbolIcons.h>
#include <window/ViewParts.h>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillora::chat {
namespace {

// A click on a button of the pane leaves the keyboard where it was (in the composer, say);
// Tab still reaches the button.
void keepFocusOnClick(QWidget* button)
{
    // Qt::TabFocus accepts focus from keyboard traversal only; a QPushButton's default StrongFocus
    // would also take it on a click.
    button->setFocusPolicy(Qt::TabFocus);
}

} // namespace

// Header ----------------------------------------------------------------------------------------------

ChatHeaderView::ChatHeaderView(QWidget* parent)
    : QWidget(parent)
    , m_picker(new FlatPicker)
    , m_newChat(new QPushButton(QStringLiteral("New Chat")))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    // Both ends align to the top, so a taller picker does not push the button to its vertical
    // centre; the stretch between them pushes New Chat to the right edge.
    row->addWidget(m_picker, 0, Qt::AlignTop);
    row->addStretch(1);
    row->addWidget(m_newChat, 0, Qt::AlignTop);
    m_newChat->setFlat(true);
    // Off until setReady reports the process ready.
    m_newChat->setEnabled(false);
    keepFocusOnClick(m_picker);
    keepFocusOnClick(m_newChat);
    // Every pick is reported, the current provider too: with no session that starts one.
    QStringList titles;
    // Row indices follow the order of allChatProviders; the rowPicked handler and
    // setSelectedProvider both map rows back to providers through that order.
    for (const ChatProvider provider : allChatProviders)
        titles.append(displayName(provider));
    m_picker->setRows(titles);
    m_picker->setMaxWidth(130);
    connect(m_picker, &FlatPicker::rowPicked, this, [this](int row) {
        // A row outside 0 to size()-1, such as a negative one, is dropped before it can index the
        // array.
        if (onSelectProvider && row >= 0 && row < int(allChatProviders.size()))
            onSelectProvider(allChatProviders[std::size_t(row)]);
    });
    // The initial pick is codex; the owner replaces it through setSelectedProvider.
    setSelectedProvider(ChatProvider::codex);
    connect(m_newChat, &QPushButton::clicked, this, [this] {
        if (onNewChat)
            onNewChat();
    });
    // Run once here so the colours exist before any PaletteChange arrives.
    tint();
}

// Disabled controls are drawn in the secondary text colour of the header's own palette: the
// palette's disabled colours can come close to the fill (a dark palette's mid grey does).
void ChatHeaderView::tint()
{
    // Formats a colour as CSS rgba() with alpha as a fraction to three decimals; opaque white
    // gives rgba(255, 255, 255, 1.000).
    const auto css = [](const QColor& colour) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.alphaF(), 0, 'f', 3);
    };
    const QColor primary = palette().color(QPalette::Active, QPalette::WindowText);
    const QColor disabled = style::secondaryText(palette());
    // The stylesheet fixes three colours: an 8% wash of the text colour as the fill, the text
    // colour itself, and the secondary colour when disabled.
    m_newChat->setStyleSheet(
        QStringLiteral("QPushButton { padding: 8px 12px; border: none; border-radius: 10px; background: %1; color: %2; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(css(style::withOpacity(primary, 0.08)), css(primary), css(disabled)));
    // A fresh palette with only the disabled ButtonText role set; the picker takes every other
    // role from its parent.
    QPalette picker;
    picker.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    m_picker->setPalette(picker);
}

void ChatHeaderView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A stylesheet is a fixed string and does not follow the palette, so a palette change has to
    // rebuild it.
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void ChatHeaderView::setSelectedProvider(ChatProvider provider)
{
    // Position of the provider in allChatProviders, the same index the picker rows use.
    const int row = int(std::find(allChatProviders.begin(), allChatProviders.end(), provider) - allChatProviders.begin());
    // A refresh that names the provider already shown leaves the picker untouched.
    if (row != m_picker->currentRow())
        m_picker->setCurrent(row, displayName(provider));
}

void ChatHeaderView::setReady(bool ready)
{
    m_newChat->setEnabled(ready);
}

void ChatHeaderView::setProviderSelectionEnabled(bool enabled)
{
    m_picker->setEnabled(enabled);
}

void ChatHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The window colour at 85% opacity instead of an opaque autofill.
    painter.fillRect(rect(), style::withOpacity(palette().color(QPalette::Window), 0.85));
}

// Input row -------------------------------------------------------------------------------------------

namespace {
// Gap between the row's edges and the rounded input box.
constexpr int outerPadding = 12;
// Distance of Send or Stop from the box's bottom-right inner corner.
constexpr int buttonInset = 8;
// Width kept free at the right of the composer for the Send or Stop button.
constexpr int composerTrailingRoom = 72;
} // namespace

ChatInputView::ChatInputView(QWidget* parent)
    : QWidget(parent)
    , m_composer(new ChatComposerTextView(this))
    , m_send(new QPushButton(QStringLiteral("Send"), this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    // Each edit goes to the owner first; then the row fits its height to the new line count.
    m_composer->onTextEdited = [this](const QString& text) {
        if (onTextChanged)
            onTextChanged(text);
        fitComposer();
    };
    // The flag is the one the row last received.
    m_composer->onSubmit = [this] { send(); };
    connect(m_send, &QPushButton::clicked, this, &ChatInputView::send);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (onStop)
            onStop();
    });
    // Ctrl+Return works anywhere inside the row, composer included, and sends only while Send is
    // shown, so during streaming, with Stop shown instead, it does nothing.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (m_send->isVisible())
            send();
    });
    keepFocusOnClick(m_send);
    keepFocusOnClick(m_stop);
    m_composer->installEventFilter(this);
    // Starts with nothing to send and no stream; setSendEnabled and setStreaming change this.
    m_send->setEnabled(false);
    m_stop->hide();
    // The placeholder matches the header's initial codex pick.
    setProviderName(displayName(ChatProvider::codex));
    // Sizes the row for an empty composer: one line, clamped up to the minimum height.
    fitComposer();
}

void ChatInputView::send()
{
    // The button, the shortcut and the composer's onSubmit all pass through here, so m_sendEnabled
    // gates every path to onSend.
    if (m_sendEnabled && onSend)
        onSend();
}

void ChatInputView::setText(const QString& text)
{
    m_composer->setText(text);
    // fitComposer reads the document's line count, so it runs after the text is replaced.
    fitComposer();
}

void ChatInputView::setProviderName(const QString& name)
{
    const QString placeholder = QStringLiteral("Ask ") + name + QStringLiteral("...");
    // An equal placeholder returns early, so repeated refreshes with the same provider do no work.
    if (placeholder == m_composer->placeholderText())
        return;
    m_composer->setPlaceholderText(placeholder);
    // The text edit repaints only when the placeholder appears or goes, not when it changes.
    m_composer->viewport()->update();
}

void ChatInputView::setSendEnabled(bool enabled)
{
    // Kept apart from the button's own state because send() checks this flag.
    m_sendEnabled = enabled;
    changeButtons([&] { m_send->setEnabled(enabled); });
}

void ChatInputView::setStreaming(bool streaming)
{
    changeButtons([&] {
        // Exactly one of Send and Stop is visible; both sit in the same spot.
        m_send->setVisible(!streaming);
        m_stop->setVisible(streaming);
    });
}

// A button reached with Tab and pressed may go or turn off: the keyboard then goes back to the
// composer rather than on to whatever follows the pane.
void ChatInputView::changeButtons(const std::function<void()>& change)
{
    // Focus is read before the change: Qt moves focus off a widget that is hidden or disabled, and
    // the check after the change catches that move.
    const bool buttonHadFocus = m_send->hasFocus() || m_stop->hasFocus();
    change();
    if (buttonHadFocus && !m_send->hasFocus() && !m_stop->hasFocus())
        m_composer->setFocus(Qt::OtherFocusReason);
}

void ChatInputView::setInputEnabled(bool enabled)
{
    m_composer->setEditable(enabled);
}

QRect ChatInputView::boxRect() const
{
    // The rounded box is the widget inset by outerPadding on every side.
    return rect().adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding);
}

// The composer grows with its lines from the minimum height to the maximum, then scrolls.
void ChatInputView::fitComposer()
{
    // At least one line, so an empty composer still gets a line's height.
    const int lines = std::max(1, m_composer->document()->lineCount());
    // Text height plus 10 px of padding above and below and 4 px more; 3 lines at 17 px spacing
    // give 51 + 20 + 4 = 75.
    const int wanted = lines * m_composer->fontMetrics().lineSpacing() + 2 * 10 + 4;
    const int height = std::clamp(wanted, minimumComposerHeight, maximumComposerHeight);
    // A fixed height makes the parent layout give the row exactly the box plus outerPadding above
    // and below.
    setFixedHeight(height + 2 * outerPadding);
}

void ChatInputView::resizeEvent(QResizeEvent*)
{
    const QRect box = boxRect();
    // The composer fills the box less 1 px for the border on three sides and composerTrailingRoom
    // on the right.
    m_composer->setGeometry(box.adjusted(1, 1, -composerTrailingRoom, -1));
    for (QPushButton* button : {m_send, m_stop}) {
        const QSize size = button->sizeHint();
        // Each button sits buttonInset in from the box's right and bottom edges; QRect::right()
        // and bottom() are one pixel short of the edge, hence the + 1.
        button->setGeometry(box.right() + 1 - buttonInset - size.width(), box.bottom() + 1 - buttonInset - size.height(),
                            size.width(), size.height());
    }
}

void ChatInputView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::withOpacity(palette().color(QPalette::Window), 0.85));
    // The border is the secondary text colour at 35%; the focus ring goes around the same box
    // while the composer has focus.
    style::paintPanel(painter, boxRect(), palette().color(QPalette::Base),
                      style::withOpacity(style::secondaryText(palette()), 0.35));
    if (m_composer->hasFocus())
        FocusRing::paint(painter, boxRect(), style::cornerRadius, palette());
}

bool ChatInputView::eventFilter(QObject* watched, QEvent* event)
{
    // paintEvent draws the ring from the composer's focus, so each focus change of the composer
    // repaints the row.
    if (watched == m_composer && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

// Error banner ------------------------------------------------------------------------------------------

ChatErrorBannerView::ChatErrorBannerView(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_message(plainLabel())
    , m_retry(new QPushButton(QStringLiteral("Retry")))
    , m_toggle(new QToolButton)
    , m_detailsView(new QPlainTextEdit)
{
    auto* outer = new QVBoxLayout(this);
    // The banner is inset on the sides and below, and its own content by 12 more.
    outer->setContentsMargins(12 + 12, 12, 12 + 12, 12 + 12);
    outer->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(m_icon, 0, Qt::AlignTop);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stretch 1 gives the wrapped message all the width between the icon and Retry.
    top->addWidget(m_message, 1);
    top->addWidget(m_retry, 0, Qt::AlignVCenter);
    keepFocusOnClick(m_retry);
    outer->addLayout(top);

    m_toggle->setText(QStringLiteral("Details"));
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    keepFocusOnClick(m_toggle);
    FocusRing::attach(m_toggle);
    outer->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_detailsView->setReadOnly(true);
    m_detailsView->setFrameShape(QFrame::NoFrame);
    m_detailsView->setFont(style::caption(font()));
    // With a transparent viewport and, from tint, a transparent Base, the banner's red panel shows
    // through the details.
    m_detailsView->viewport()->setAutoFillBackground(false);
    m_detailsView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_detailsView->hide();
    outer->addWidget(m_detailsView);
    // The open box is as tall as its text, wrapped at its width, up to the maximum.
    connect(m_detailsView->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ChatErrorBannerView::fitDetails);

    // The toggle drives setDetailsExpanded, which sets the toggle only when it differs, so the two
    // do not call each other endlessly.
    connect(m_toggle, &QToolButton::toggled, this, &ChatErrorBannerView::setDetailsExpanded);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (onRetry)
            onRetry();
    });
    // Starts with no details, which hides the toggle and collapses the view.
    setDetails(std::nullopt);
    tint();
}

void ChatErrorBannerView::setMessage(const QString& message)
{
    m_message->setText(message);
}

void ChatErrorBannerView::setDetails(const std::optional<QString>& details)
{
    // A missing details value and an empty string both count as no details.
    m_details = details.value_or(QString());
    const bool any = !m_details.isEmpty();
    m_toggle->setVisible(any);
    // With no details the toggle is hidden, and the view is also collapsed so it is not left open
    // with nothing to close it.
    if (!any)
        setDetailsExpanded(false);
    // An open view takes the new text now; a closed one gets it when it is next opened.
    if (m_detailsView->isVisible())
        showDetails();
}

void ChatErrorBannerView::setDetailsExpanded(bool expanded)
{
    if (m_toggle->isChecked() != expanded)
        m_toggle->setChecked(expanded);
    // The arrow points down while open and right while closed.
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_detailsView->setVisible(expanded);
    if (expanded)
        showDetails();
}

// The details are put in the text view only while it is open; text that grew at its end is
// appended, so that what the user reads stays where it is.
void ChatErrorBannerView::showDetails()
{
    // Unchanged text is left alone, which keeps scroll position and selection.
    if (m_details == m_shownDetails)
        return;
    // Shown "abc" and new "abcdef" appends "def"; shown "abc" and new "xbc" replaces everything.
    // An empty shown text always takes the replace branch.
    if (!m_shownDetails.isEmpty() && m_details.startsWith(m_shownDetails)) {
        QTextCursor cursor(m_detailsView->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_details.mid(m_shownDetails.size()));
    } else {
        m_detailsView->setPlainText(m_details);
    }
    m_shownDetails = m_details;
    // Fitted at once rather than left to wait for documentSizeChanged.
    fitDetails();
}

void ChatErrorBannerView::fitDetails()
{
    const QTextDocument* document = m_detailsView->document();
    const QAbstractTextDocumentLayout* layout = document->documentLayout();
    // Frame width and document margin on both sides, then each block's laid-out height; the loop
    // stops once the maximum is reached, so a long text is not measured to its end. Frame 0,
    // margin 4 and two 15 px blocks give 8 + 30 = 38.
    int height = 2 * (m_detailsView->frameWidth() + int(std::ceil(document->documentMargin())));
    for (QTextBlock block = document->begin(); block.isValid() && height < maximumDetailsHeight; block = block.next())
        height += int(std::ceil(layout->blockBoundingRect(block).height()));
    m_detailsView->setFixedHeight(std::min(height, maximumDetailsHeight));
}

void ChatErrorBannerView::tint()
{
    const QColor secondary = style::secondaryText(palette());
    QPalette details = m_detailsView->palette();
    details.setColor(QPalette::Text, secondary);
    // A transparent Base lets the panel colour show behind the details text.
    details.setColor(QPalette::Base, Qt::transparent);
    m_detailsView->setPalette(details);
    // The icon is drawn again in the window text colour at the screen's pixel ratio, so it follows
    // the palette.
    m_icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle"), palette().color(QPalette::WindowText), 16,
                                   devicePixelRatioF()));
}

void ChatErrorBannerView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void ChatErrorBannerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The panel is inset 12 px left, right and below, matching the outer part of the layout
    // margins; the top is flush.
    const QRectF panel = QRectF(rect()).adjusted(12, 0, -12, -12);
    style::paintPanel(painter, panel, style::named(style::Named::red, palette(), 0.08),
                      style::named(style::Named::red, palette(), 0.3), false);
}

} // namespace quillora::chat
