/*
 * Assembles the chat pane as one column (header, a status line, error banner, transcript and input
 * row) and binds it to a ChatViewModel. Callbacks on the child views forward user actions to the
 * view model. The view model's change signals drive refreshStatus, refreshBanner and refreshInput,
 * which push its state back into the children, and each refresh also runs once at construction.
 * Showing and hiding the pane starts and stops the session. While a session identifier is shown,
 * the status line offers it for copying, then briefly reads "Copied!" and fades toward green.
 */
#include "chatview/ChatView.h"

#include "ChatStyle.h"

#include <window/FocusRing.h>
#include <window/ViewParts.h>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quillora::chat {

ChatView::ChatView(ChatViewModel& viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(&viewModel)
    , m_header(new ChatHeaderView)
    , m_statusRow(new QWidget)
    , m_status(plainLabel())
    , m_sessionCaption(plainLabel(QStringLiteral("Ready \u2022 SessionId: ")))
    , m_session(plainLabel())
    , m_banner(new ChatErrorBannerView)
    , m_transcript(new ChatTranscriptView(viewModel))
    , m_input(new ChatInputView)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    auto* status = new QHBoxLayout(m_statusRow);
    status->setContentsMargins(16, 4, 16, 10);
    status->setSpacing(0);
    for (QLabel* label : {m_status, m_sessionCaption, m_session}) {
        label->setFont(style::caption(font()));
        status->addWidget(label);
    }
    status->addStretch(1);
    column->addWidget(m_statusRow);
    column->addWidget(m_banner);
    column->addWidget(m_transcript, 1);
    column->addWidget(m_input);
    FocusRing::attach(m_transcript, 0);

    m_session->setCursor(Qt::PointingHandCursor);
    m_session->installEventFilter(this);
    // The tint animation runs from 0 toward 1 (green) and back down; each step recolours the
    // identifier.
    m_sessionTint.setDuration(200);
    m_sessionTint.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_sessionTint, &QVariantAnimation::valueChanged, this, &ChatView::tintSession);

    // Each callback checks m_viewModel before calling into it.
    m_header->onSelectProvider = [this](ChatProvider provider) {
        if (m_viewModel)
            m_viewModel->switchProvider(provider);
    };
    m_header->onNewChat = [this] {
        if (m_viewModel)
            m_viewModel->resetChat();
    };
    m_banner->onRetry = [this] {
        if (m_viewModel)
            m_viewModel->startSession();
    };
    m_input->onTextChanged = [this](const QString& text) {
        if (m_viewModel)
            m_viewModel->setDraftMessage(text);
    };
    m_input->onSend = [this] {
        if (m_viewModel)
            m_viewModel->sendDraft();
    };
    m_input->onStop = [this] {
        if (m_viewModel)
            m_viewModel->interrupt();
    };

    // isProcessReadyChanged appears in two lists, so it triggers both refreshStatus and
    // refreshInput.
    for (auto signal : {&ChatViewModel::isProcessReadyChanged, &ChatViewModel::currentSessionModeChanged,
                        &ChatViewModel::statusTextChanged})
        connect(&viewModel, signal, this, &ChatView::refreshStatus);
    for (auto signal : {&ChatViewModel::lastErrorChanged, &ChatViewModel::errorDetailsChanged})
        connect(&viewModel, signal, this, &ChatView::refreshBanner);
    for (auto signal : {&ChatViewModel::selectedProviderChanged, &ChatViewModel::isProcessReadyChanged,
                        &ChatViewModel::isStreamingChanged, &ChatViewModel::canSendChanged,
                        &ChatViewModel::draftMessageChanged})
        connect(&viewModel, signal, this, &ChatView::refreshInput);
    // The first pull of state; the signals only report later changes.
    refreshStatus();
    refreshBanner();
    refreshInput();
}

QWidget* ChatView::keyboardTarget() const
{
    // The composer, so whatever focuses the pane lands in the text field.
    return m_input->composer();
}

// The identifier the status line shows and copies: one the tool can be given back. Another
// (a tool that reports "--dangerous-flag") is not resumed, so it is not the session's.
std::optional<QString> ChatView::shownSessionID() const
{
    const ChatViewModel& vm = *m_viewModel;
    const std::optional<QString>& id = vm.currentSessionMode().resumeSessionID;
    // Also withheld while the process is not ready or is stopping; the line then shows the status
    // text.
    if (!id || !isSafeSessionID(*id) || !vm.isProcessReady() || vm.isStopping())
        return std::nullopt;
    return id;
}

void ChatView::refreshStatus()
{
    const ChatViewModel& vm = *m_viewModel;
    const std::optional<QString> sessionID = shownSessionID();
    const bool sessionRow = sessionID.has_value();
    // Either the status text or the caption with the identifier is shown, never both.
    m_status->setVisible(!sessionRow);
    m_sessionCaption->setVisible(sessionRow);
    m_session->setVisible(sessionRow);
    if (sessionRow) {
        // While "Copied!" is showing the label is left alone; setShowCopiedFeedback puts the
        // identifier back when it ends.
        if (!m_showCopiedFeedback)
            m_session->setText(*sessionID);
    } else {
        m_status->setText(vm.statusText());
    }
    QPalette palette = m_status->palette();
    // The status is dimmer (tertiary) while the process is not ready.
    palette.setColor(QPalette::WindowText, vm.isProcessReady() ? style::secondaryText(this->palette())
                                                                : style::tertiaryText(this->palette()));
    m_status->setPalette(palette);
    // The same palette copy is reused; only WindowText changes for the caption.
    palette.setColor(QPalette::WindowText, style::secondaryText(this->palette()));
    m_sessionCaption->setPalette(palette);
    // Recomputed here so a palette change also reaches the identifier's colour.
    tintSession();
}

void ChatView::refreshBanner()
{
    const ChatViewModel& vm = *m_viewModel;
    // Visible exactly when there is an error; the details are updated either way.
    m_banner->setVisible(vm.lastError().has_value());
    if (vm.lastError())
        m_banner->setMessage(*vm.lastError());
    m_banner->setDetails(vm.errorDetails());
}

void ChatView::refreshInput()
{
    const ChatViewModel& vm = *m_viewModel;
    m_header->setSelectedProvider(vm.selectedProvider());
    m_header->setReady(vm.isProcessReady());
    m_header->setProviderSelectionEnabled(!vm.isStreaming());
    // The draft is written back on every draftMessageChanged, including changes that came from the
    // user's own typing through onTextChanged.
    m_input->setText(vm.draftMessage());
    m_input->setProviderName(displayName(vm.selectedProvider()));
    m_input->setSendEnabled(vm.canSend());
    m_input->setStreaming(vm.isStreaming());
    m_input->setInputEnabled(vm.isProcessReady());
}

void ChatView::copySessionID(const QString& sessionID)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(sessionID);
    setShowCopiedFeedback(true);
    // Earlier resets stay scheduled: the identifier comes back 1.5 s after the first copy.
    QTimer::singleShot(copiedFeedbackMs, this, [this] { setShowCopiedFeedback(false); });
}

void ChatView::setShowCopiedFeedback(bool show)
{
    if (show == m_showCopiedFeedback)
        return;
    m_showCopiedFeedback = show;
    if (show)
        m_session->setText(QStringLiteral("Copied!"));
    else if (const std::optional<QString> sessionID = m_viewModel ? shownSessionID() : std::nullopt)
        m_session->setText(*sessionID);
    m_sessionTint.stop();
    // Starts from wherever a running fade stopped, so reversing mid-fade does not jump; before the
    // first run it starts from the opposite end.
    m_sessionTint.setStartValue(m_sessionTint.currentValue().isValid() ? m_sessionTint.currentValue() : QVariant(show ? 0.0 : 1.0));
    m_sessionTint.setEndValue(show ? 1.0 : 0.0);
    m_sessionTint.start();
}

// Between the secondary colour and green, as the feedback fades in and out.
void ChatView::tintSession()
{
    // When the animation is not running the amount follows the flag, so a recolour after a palette
    // change keeps the right end colour.
    const double green = m_sessionTint.state() == QAbstractAnimation::Running ? m_sessionTint.currentValue().toDouble()
                                                                               : (m_showCopiedFeedback ? 1.0 : 0.0);
    const QColor from = style::secondaryText(palette());
    const QColor to = style::named(style::Named::green, palette());
    // A linear mix per channel; at green = 0.5, channels of 0.4 and 0.2 give 0.3.
    const auto mix = [green](float a, float b) { return a + (b - a) * float(green); };
    const QColor colour = QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                                           mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
    QPalette palette = m_session->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_session->setPalette(palette);
}

bool ChatView::eventFilter(QObject* watched, QEvent* event)
{
    // m_viewModel is checked first because shownSessionID dereferences it.
    if (watched == m_session && event->type() == QEvent::MouseButtonPress && m_viewModel) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (const std::optional<QString> sessionID = shownSessionID(); mouse->button() == Qt::LeftButton && sessionID) {
            copySessionID(*sessionID);
            // Consumed so the label does not also handle the press.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show and hide events come from the window system (minimising, for example); only
    // ones the application causes start or stop the session.
    if (!event->spontaneous() && m_viewModel)
        m_viewModel->startSession();
}

void ChatView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && m_viewModel)
        m_viewModel->stopSession();
}

void ChatView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // refreshStatus works out the status colours from the new palette.
    if (event->type() == QEvent::PaletteChange && m_viewModel)
        refreshStatus();
}

void installChatPane(WindowFactories& factories, std::function<ChatViewModelServices()> services)
{
    // Each call builds a new view model from a fresh services() result and wraps it for the
    // window.
    factories.makeChatViewModel = [services = std::move(services)] {
        return std::make_unique<WindowChatModel>(std::make_unique<ChatViewModel>(services()));
    };
    // A model of another type gets the placeholder view captured at install time.
    factories.makeChatView = [fallback = WindowFactories::placeholders().makeChatView](ChatPaneModel& model) -> QWidget* {
        if (auto* chat = dynamic_cast<WindowChatModel*>(&model))
            return new ChatView(chat->viewModel());
        return fallback(model);
    };
}

} // namespace quillora::chat
