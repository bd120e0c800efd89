/*
 * Exercises the chat pane's Qt widgets: the composer, the input row, the header, the error banner,
 * the transcript and the message bubbles. Each widget is first tested alone. Then a ChatView is
 * tested over a ChatViewModel whose services come from a FakeChatWorld, and last over the standard
 * services running scripted shell tools. The ChatPane fixture owns a temporary directory, the
 * world, the model and the view. Its tests push provider events with deliver(), end the process
 * with exit(), and read the fake service's list of calls. Scrolling, layout, clipboard and process
 * ends are asynchronous, so they are awaited with waitUntil or spin.
 */
#include "FakeChatService.h"

#include "chatview/ChatView.h"

#include <window/FlatPickerView.h>

#include <mddoc/Markdown.h>

#include <testsupport/EventLoop.h>
#include <testsupport/HttpServer.h>
#include <testsupport/QtPrinting.h>

#include <mdview/Host.h>
#include <mdview/RenderNode.h>
#include <mdview/TextNode.h>

#include <richtext/gui/GlyphRunFont.h>

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QStyle>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

using namespace chat_test;
using testsupport::waitUntil;
using E = ChatProviderEvent;

namespace {

// Composer ---------------------------------------------------------------------------------------------

TEST(ChatComposer, ReturnSubmitsShiftReturnBreaksTheLineAndACompositionIsCommitted)
{
    // One row per key press. The expected number of submits and the field's text afterwards follow
    // from the key, its modifiers, a pending composition, whether onSubmit is set, and whether the
    // field is read-only.
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool composing;
        bool withSubmit;
        bool readOnly;
        int submits;
        const char* text;
    } cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, true, false, 1, "ab"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, true, false, 1, "ab"},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false, true, false, 0, "ab\n"},
        {"Shift+keypad Enter", Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, false, true, false, 0, "ab\n"},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false, true, false, 1, "ab"},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false, true, false, 1, "ab"},
        {"Return while composing", Qt::Key_Return, Qt::NoModifier, true, true, false, 0, "abni"},
        {"Return without a submit action", Qt::Key_Return, Qt::NoModifier, false, false, false, 0, "ab"},
        {"Return while not editable", Qt::Key_Return, Qt::NoModifier, false, true, true, 1, "ab"},
    };
    // Each case builds a fresh composer, so no text, callback or composition carries over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quillora::chat::ChatComposerTextView composer;
        int submits = 0;
        QStringList edits;
        // Leaving onSubmit unset is the "without a submit action" case: Return then neither
        // submits nor inserts a line break.
        if (c.withSubmit)
            composer.onSubmit = [&] { ++submits; };
        composer.onTextEdited = [&](const QString& text) { edits.append(text); };
        composer.show();
        // Text set programmatically must not reach onTextEdited; the expectation on the next line
        // relies on edits still being empty here.
        composer.setText(QStringLiteral("ab"));
        EXPECT_TRUE(edits.isEmpty()) << "a text set from outside is no edit";
        // A preedit of "ni" with no attributes starts a composition. In the composing case Return
        // commits it, which gives "abni" and no submit, and the final check requires the
        // composition to be gone in every case.
        if (c.composing) {
            QInputMethodEvent preedit(QStringLiteral("ni"), {});
            QApplication::sendEvent(&composer, &preedit);
            EXPECT_TRUE(composer.isComposing());
        }
        // Editability is set after the preedit, so the read-only case still submits on Return and
        // keeps "ab" unchanged.
        composer.setEditable(!c.readOnly);
        QTest::keyClick(&composer, c.key, c.modifiers);
        EXPECT_EQ(submits, c.submits);
        EXPECT_EQ(composer.toPlainText(), QString::fromUtf8(c.text));
        EXPECT_FALSE(composer.isComposing());
    }
}

TEST(ChatComposer, TextFromOutsideReplacesOnlyADifferentText)
{
    quillora::chat::ChatComposerTextView composer;
    composer.show();
    // Typing fills the document's undo stack. That lets the next steps tell whether setText
    // replaced the document or left it alone.
    QTest::keyClicks(&composer, QStringLiteral("draft"));
    EXPECT_TRUE(composer.document()->isUndoAvailable());
    // Setting the same text must keep the undo history: the text only counts as changed when it
    // differs.
    composer.setText(QStringLiteral("draft"));
    EXPECT_TRUE(composer.document()->isUndoAvailable()) << "the same text leaves the field alone";
    composer.setText(QString());
    EXPECT_EQ(composer.toPlainText(), QString());
    // Pasted rich text arrives as plain text.
    auto* rich = new QMimeData;
    rich->setHtml(QStringLiteral("<b>bold</b> <img src=\"x.png\">"));
    rich->setText(QStringLiteral("bold"));
    QApplication::clipboard()->setMimeData(rich);
    composer.paste();
    EXPECT_EQ(composer.toPlainText(), QStringLiteral("bold"));
}

// Input row ---------------------------------------------------------------------------------------------

TEST(ChatInput, SendAndStopFollowTheirFlags)
{
    // The send and stop callbacks only count calls. Each step below compares the counters with the
    // totals expected so far.
    quillora::chat::ChatInputView input;
    int sends = 0, stops = 0;
    input.onSend = [&] { ++sends; };
    input.onStop = [&] { ++stops; };
    input.resize(400, 120);
    input.show();
    input.setProviderName(QStringLiteral("Codex"));
    // The placeholder is built from the provider name given to setProviderName.
    EXPECT_EQ(input.composer()->placeholderText(), QStringLiteral("Ask Codex..."));

    // Sending is off: Return neither sends nor breaks the line, nor does Ctrl+Return.
    input.setText(QStringLiteral("hi"));
    // With sending off, both Return and Ctrl+Return are swallowed: the draft stays "hi" without a
    // newline, and the Send button is disabled.
    input.composer()->setFocus();
    QTest::keyClick(input.composer(), Qt::Key_Return);
    QTest::keyClick(input.composer(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(input.composer()->toPlainText(), QStringLiteral("hi"));
    EXPECT_FALSE(input.sendButton()->isEnabled());

    input.setSendEnabled(true);
    QTest::keyClick(input.composer(), Qt::Key_Return);
    QTest::mouseClick(input.sendButton(), Qt::LeftButton);
    QTest::keyClick(input.composer(), Qt::Key_Return, Qt::ControlModifier);
    // Three sends: Return, a click on Send, and Ctrl+Return, each once sending is enabled.
    EXPECT_EQ(sends, 3);

    // While streaming, Stop replaces Send and works whatever the send flag says.
    input.setSendEnabled(false);
    // Streaming swaps the buttons even with the send flag off. The Stop click and Ctrl+Return then
    // add one stop between them, and sends stays at 3.
    input.setStreaming(true);
    EXPECT_TRUE(input.stopButton()->isVisible());
    EXPECT_FALSE(input.sendButton()->isVisible());
    QTest::mouseClick(input.stopButton(), Qt::LeftButton);
    QTest::keyClick(input.composer(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(sends, 3);

    // Not editable: typing does nothing, the placeholder stays.
    input.setText(QString());
    // With input disabled, typed keys do not reach the document, so the empty text set just before
    // stays empty.
    input.setInputEnabled(false);
    QTest::keyClicks(input.composer(), QStringLiteral("x"));
    EXPECT_EQ(input.composer()->toPlainText(), QString());
}

// Header ---------------------------------------------------------------------------------------------

namespace {

// Relative luminance as defined by WCAG: each sRGB channel is linearised (divided by 12.92 below
// 0.03928, else the 2.4 power curve), then weighted 0.2126, 0.7152 and 0.0722. White gives 1 and
// black gives 0.
double luminance(QColor colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The greatest contrast ratio between the control's fill (sampled in its left padding, at mid
// height) and any of its pixels: that of its text where it has any.
double textContrast(const QImage& image, const QRect& control)
{
    // The fill is read three pixels in from the control's left edge, at mid height, where only the
    // background is expected. Every other pixel is compared with it.
    const double fill = luminance(image.pixelColor(control.left() + 3, control.center().y()));
    double best = 1;
    for (int y = control.top(); y <= control.bottom(); ++y)
        for (int x = control.left(); x <= control.right(); ++x) {
            const double pixel = luminance(image.pixelColor(x, y));
            // WCAG contrast ratio, brighter plus 0.05 over darker plus 0.05. White on black gives
            // 1.05 / 0.05 = 21, and a pixel equal to the fill gives 1, the starting value.
            best = std::max(best, (std::max(pixel, fill) + 0.05) / (std::min(pixel, fill) + 0.05));
        }
    return best;
}

} // namespace

TEST(ChatHeader, DisabledControlsStayLegibleInLightAndDark)
{
    // The light palette is the style's standard one. The dark palette copies it and overrides the
    // fill roles, the text roles and Mid.
    QPalette light = QApplication::style()->standardPalette();
    QPalette dark = light;
    const QColor window(0x1e, 0x1e, 0x1e), text(0xe8, 0xe8, 0xe8), mid(0x2a, 0x2a, 0x2a);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        dark.setColor(role, window);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, text);
    dark.setColor(QPalette::Mid, mid);
    // A disabled text colour as dark as the fill: the header must not rely on the palette's own.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, mid);

    // Each palette gets a new header, so the enabled and disabled grabs of one palette are
    // compared with each other only.
    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        quillora::chat::ChatHeaderView header;
        header.setPalette(palette);
        // The height comes from sizeHint, so the controls lie at their natural size and fit inside
        // the grabbed image.
        header.resize(400, header.sizeHint().height());
        const auto contrasts = [&] {
            // The grab is scaled to the widget's logical size, so the geometry of a child maps
            // straight onto pixels on high-DPI screens too.
            const QImage image = header.grab().toImage().scaled(header.size());
            return std::pair{textContrast(image, header.newChatButton()->geometry()),
                             textContrast(image, header.picker()->geometry())};
        };
        // The enabled state is measured first. setReady(false) together with disabling provider
        // selection should then turn both the New Chat button and the picker off.
        header.setReady(true);
        const auto [newChat, picker] = contrasts();
        header.setReady(false);
        header.setProviderSelectionEnabled(false);
        const auto [disabledNewChat, disabledPicker] = contrasts();
        // Legible (3:1 at least), and still plainly dimmer than when enabled.
        EXPECT_GE(disabledNewChat, 3.0) << name;
        EXPECT_GE(disabledPicker, 3.0) << name;
        // Disabled must stay below 80% of the enabled contrast. With an enabled ratio of 10, for
        // example, the disabled one has to lie between 3 and 8.
        EXPECT_LT(disabledNewChat, newChat * 0.8) << name;
        EXPECT_LT(disabledPicker, picker * 0.8) << name;
    }
}

// Banner ---------------------------------------------------------------------------------------------

TEST(ChatErrorBanner, DetailsOnlyWhenThereAreAnyAndRetry)
{
    quillora::chat::ChatErrorBannerView banner;
    int retries = 0;
    banner.onRetry = [&] { ++retries; };
    banner.resize(400, 200);
    banner.show();
    // The message contains HTML tags. The label must show them literally, so its text format is
    // checked to be plain.
    banner.setMessage(QStringLiteral("<b>Codex</b> exited unexpectedly."));
    EXPECT_EQ(banner.messageLabel()->textFormat(), Qt::PlainText);

    // Both a missing value and an empty string count as "no details": either one hides the toggle.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        banner.setDetails(none);
        EXPECT_FALSE(banner.detailsToggle()->isVisible());
    }

    // The details also hold a tag. After opening, the view must give it back verbatim, as plain
    // text.
    banner.setDetails(QStringLiteral("Reconnecting... 1/5\n<i>trace</i>"));
    EXPECT_TRUE(banner.detailsToggle()->isVisible());
    EXPECT_FALSE(banner.detailsView()->isVisible()) << "collapsed at first";
    QTest::mouseClick(banner.detailsToggle(), Qt::LeftButton);
    EXPECT_TRUE(banner.detailsView()->isVisible());
    EXPECT_EQ(banner.detailsView()->toPlainText(), QStringLiteral("Reconnecting... 1/5\n<i>trace</i>"));
    // Two lines take two lines; many take the maximum, and scroll.
    const int lineSpacing = banner.detailsView()->fontMetrics().lineSpacing();
    EXPECT_GE(banner.detailsView()->height(), 2 * lineSpacing);
    EXPECT_LT(banner.detailsView()->height(), 4 * lineSpacing);
    EXPECT_FALSE(banner.detailsView()->verticalScrollBar()->isVisible());
    banner.setDetails(QStringLiteral("Reconnecting...\n").repeated(50));
    EXPECT_EQ(banner.detailsView()->height(), quillora::chat::ChatErrorBannerView::maximumDetailsHeight);
    banner.setDetails(QStringLiteral("Reconnecting... 1/5\n<i>trace</i>"));
    // More details while open arrive at the end.
    banner.setDetails(QStringLiteral("Reconnecting... 1/5\n<i>trace</i>\nReconnecting... 2/5"));
    EXPECT_TRUE(banner.detailsView()->toPlainText().endsWith(QStringLiteral("2/5")));

    QTest::mouseClick(banner.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
}

// The pane over a view model with fake services -------------------------------------------------------

class ChatPane : public ::testing::Test {
protected:
    // Each test gets its own temporary directory for the defaults file, so saved settings never
    // leak from one test into another.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        world = std::make_unique<FakeChatWorld>(dir.filePath(QStringLiteral("defaults.json")));
        vm = std::make_unique<ChatViewModel>(world->viewModelServices());
        // The processing-message delay is set to 20 ms for every pane test.
        vm->setProcessingMessageDelay(std::chrono::milliseconds(20));
    }

    // The view was built over a reference to *vm, so the view is destroyed first. Resetting the
    // model first would leave the view referring to a destroyed object.
    void TearDown() override
    {
        view.reset();
        vm.reset();
    }

    // The pane, shown: it starts the session.
    FakeChatService& showPane(QSize size = {420, 600})
    {
        // Showing the view starts the session. The method waits until the model reports the
        // process ready, then returns the service the world created last.
        view = std::make_unique<quillora::chat::ChatView>(*vm);
        view->resize(size);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return vm->isProcessReady(); }));
        return *world->last();
    }

    void send(FakeChatService& service, const QString& text)
    {
        vm->setDraftMessage(text);
        vm->sendDraft();
        (void)service;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeChatWorld> world;
    std::unique_ptr<ChatViewModel> vm;
    std::unique_ptr<quillora::chat::ChatView> view;
};

// Hiding the view stops the session and clears readiness. Showing it again starts a second
// session, so "start" appears twice in the record.
TEST_F(ChatPane, ShowingStartsAndHidingStopsTheSession)
{
    FakeChatService& service = showPane();
    EXPECT_EQ(service.calls, QStringList{QStringLiteral("start")});
    view->hide();
    EXPECT_EQ(service.calls.last(), QStringLiteral("stop"));
    EXPECT_FALSE(vm->isProcessReady());
    view->show();
    ASSERT_TRUE(waitUntil([&] { return vm->isProcessReady(); }));
    EXPECT_EQ(service.calls.count(QStringLiteral("start")), 2);
}

TEST_F(ChatPane, TheComposerSendsThroughTheViewModelAndKeepsARefusedDraft)
{
    FakeChatService& service = showPane();
    auto* composer = view->input()->composer();
    composer->setFocus();
    QTest::keyClicks(composer, QStringLiteral("hello"));
    // Typing in the composer goes through onTextEdited into the model's draft, and a non-empty
    // draft enables Send.
    EXPECT_EQ(vm->draftMessage(), QStringLiteral("hello"));
    EXPECT_TRUE(view->input()->sendButton()->isEnabled());
    QTest::keyClick(composer, Qt::Key_Return);
    // An accepted send clears the composer, records the send on the service, shows Stop, and
    // disables the provider picker.
    EXPECT_EQ(composer->toPlainText(), QString());
    EXPECT_EQ(service.calls.last(), QStringLiteral("send hello\\n in - new"));
    EXPECT_TRUE(view->input()->stopButton()->isVisible());
    EXPECT_FALSE(view->header()->picker()->isEnabled()) << "no provider switch while a reply streams";

    // Stop: Send is back at once but stays off, with the reason in the status line, until the
    // tool has exited; what it prints meanwhile is not shown.
    QTest::keyClicks(composer, QStringLiteral("next"));
    QTest::mouseClick(view->input()->stopButton(), Qt::LeftButton);
    EXPECT_TRUE(view->input()->sendButton()->isVisible());
    EXPECT_FALSE(view->input()->sendButton()->isEnabled());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Stopping\u2026"));
    const int rows = view->transcript()->rowCount();
    // Events delivered after Stop are dropped, so the number of transcript rows does not change.
    service.deliver({E::AssistantMessage{"still going"}, E::ToolUse{"t1", "Bash", "ls"}});
    EXPECT_EQ(view->transcript()->rowCount(), rows);
    // Exit code 1 after Stop is not treated as an error: Send comes back, the status returns to
    // "Ready", and no banner appears.
    service.exit(1);
    EXPECT_TRUE(view->input()->sendButton()->isEnabled());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Ready"));
    EXPECT_FALSE(view->banner()->isVisible());

    // A refused send keeps the text, and the banner says why.
    service.sendAnswer = ChatLaunchResult::failed;
    QTest::keyClick(composer, Qt::Key_Return);
    EXPECT_EQ(composer->toPlainText(), QStringLiteral("next"));
    EXPECT_TRUE(view->banner()->isVisible());
    EXPECT_EQ(view->banner()->messageLabel()->text(), QStringLiteral("Failed to launch Codex."));
}

TEST_F(ChatPane, TheHeaderSwitchesProviderAndStartsANewChat)
{
    FakeChatService& service = showPane();
    quillora::FlatPicker* picker = view->header()->picker();
    // The picker lists Codex first and Claude second, so row 1, picked later, selects Claude.
    EXPECT_EQ(picker->rows(), (QStringList{QStringLiteral("Codex"), QStringLiteral("Claude")}));
    EXPECT_EQ(picker->title(), QStringLiteral("Codex"));
    // Enough width for the title means the picker is at least as wide as its size hint.
    EXPECT_GE(picker->width(), picker->sizeHint().width()) << "the title is not cut";
    EXPECT_TRUE(view->header()->newChatButton()->isEnabled());

    send(service, QStringLiteral("hi"));
    EXPECT_FALSE(picker->isEnabled()) << "no switch while a reply streams";
    // Completing the turn ends streaming, and the picker becomes available again.
    service.deliver(E::TurnCompleted{});
    EXPECT_TRUE(picker->isEnabled());

    // The signal is emitted directly, as the picker's menu would emit it, so no popup has to be
    // opened.
    emit picker->rowPicked(1);
    EXPECT_EQ(vm->selectedProvider(), ChatProvider::claude);
    EXPECT_EQ(picker->title(), QStringLiteral("Claude"));
    EXPECT_EQ(view->input()->composer()->placeholderText(), QStringLiteral("Ask Claude..."));
    // Switching providers starts a new session, and New Chat stays disabled until that session is
    // ready.
    EXPECT_FALSE(view->header()->newChatButton()->isEnabled()) << "until the new session is ready";
    ASSERT_TRUE(waitUntil([&] { return view->header()->newChatButton()->isEnabled(); }));

    // New Chat resets the transcript to a single message whose content is "New Chat".
    QTest::mouseClick(view->header()->newChatButton(), Qt::LeftButton);
    EXPECT_EQ(vm->messages().size(), 1);
    EXPECT_EQ(vm->messages().first().content, QStringLiteral("New Chat"));
}

// In the window a widget that takes the keyboard (the terminal) follows the pane: a click on a
// button of the pane must leave the keyboard in the composer, also when the button then turns
// off or goes, and the next prompt typed must land there.
TEST_F(ChatPane, ButtonsUsedWithTheMouseLeaveTheKeyboardInTheComposer)
{
    // A line edit placed beside the pane in one window stands for the terminal. It can take the
    // keyboard whenever focus leaves the pane.
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    view = std::make_unique<quillora::chat::ChatView>(*vm, &window);
    row->addWidget(view.get());
    auto* terminal = new QLineEdit;
    row->addWidget(terminal);
    window.resize(700, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitUntil([&] { return vm->isProcessReady(); }));
    FakeChatService& service = *world->last();
    auto* composer = view->input()->composer();
    // Keys go to whichever widget has focus at the time, so the text lands wherever focus really
    // is.
    const auto type = [](const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    // Three checks in one: focus is on the composer, a typed "x" does not reach the terminal, and
    // it does land at the end of the composer's text.
    const auto keyboardIsInTheComposer = [&](const char* after) {
        EXPECT_EQ(QApplication::focusWidget(), composer) << after;
        type(QStringLiteral("x"));
        EXPECT_EQ(terminal->text(), QString()) << after;
        EXPECT_TRUE(composer->toPlainText().endsWith(QLatin1Char('x'))) << after;
    };

    QTest::mouseClick(composer->viewport(), Qt::LeftButton);
    type(QStringLiteral("first"));
    // Clicking Send hides it in favour of Stop. Focus must still return to the composer.
    QTest::mouseClick(view->input()->sendButton(), Qt::LeftButton);
    EXPECT_EQ(service.calls.last(), QStringLiteral("send first\\n in - new"));
    ASSERT_TRUE(view->input()->stopButton()->isVisible());
    keyboardIsInTheComposer("Send");

    QTest::mouseClick(view->input()->stopButton(), Qt::LeftButton);
    service.exit(0);
    keyboardIsInTheComposer("Stop");

    // The next prompt, sent with Return, is the composer's.
    composer->setText(QString());
    type(QStringLiteral("second"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(service.calls.last().startsWith(QStringLiteral("send second\\n"))) << service.calls.last().toStdString();
    service.deliver(E::TurnCompleted{});
    service.exit(0);

    quillora::FlatPicker* picker = view->header()->picker();
    // The picker opens a menu when clicked. Escape closes it, and focus must go back to the
    // composer, not to the picker or the terminal.
    QTest::mouseClick(picker, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker->isExpanded(); }));
    QTest::keyClick(picker->menu(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !picker->isExpanded(); }));
    keyboardIsInTheComposer("the provider picker");

    // A keyboard user still reaches Send with Tab; pressing it there, the keyboard comes back
    // to the composer when Send makes way for Stop.
    type(QStringLiteral("third"));
    // The "third" just typed becomes the draft. Send enables once the previous session has exited
    // and a new one is ready.
    ASSERT_TRUE(waitUntil([&] { return view->input()->sendButton()->isEnabled(); }));
    // Tab moves focus from the composer to Send. Space presses Send, and when Stop takes Send's
    // place, focus goes back to the composer.
    QTest::keyClick(composer, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view->input()->sendButton());
    QTest::keyClick(view->input()->sendButton(), Qt::Key_Space);
    EXPECT_TRUE(view->input()->stopButton()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), composer);
    service.exit(0);

    ASSERT_TRUE(waitUntil([&] { return view->header()->newChatButton()->isEnabled(); }));
    QTest::mouseClick(view->header()->newChatButton(), Qt::LeftButton);
    keyboardIsInTheComposer("New Chat");

    // The view is reset here, while the local window still exists. The view was given the window
    // as parent, and the window is destroyed when the test ends.
    view.reset();
}

TEST_F(ChatPane, TheBannerShowsErrorsWithTheirDetailsAndRetries)
{
    FakeChatService& service = showPane();
    send(service, QStringLiteral("hi"));
    // Error details alone do not show the banner. Only the exit with code 1 shows it, with both
    // detail lines joined by a newline.
    service.deliver({E::ErrorDetails{"Reconnecting... 1/5"}, E::ErrorDetails{"Reconnecting... 2/5"}});
    EXPECT_FALSE(view->banner()->isVisible()) << "details alone show no banner";
    service.exit(1);
    ASSERT_TRUE(view->banner()->isVisible());
    EXPECT_EQ(view->banner()->messageLabel()->text(), QStringLiteral("Codex exited unexpectedly."));
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Codex exited unexpectedly."));
    QTest::mouseClick(view->banner()->detailsToggle(), Qt::LeftButton);
    EXPECT_EQ(view->banner()->detailsView()->toPlainText(), QStringLiteral("Reconnecting... 1/5\nReconnecting... 2/5"));
    // Retry starts a second session, and the banner hides once it is ready.
    QTest::mouseClick(view->banner()->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !view->banner()->isVisible(); }));
    EXPECT_EQ(service.calls.count(QStringLiteral("start")), 2);
}

TEST_F(ChatPane, TheSessionIdentifierIsCopiedAndCopiedShowsForASecondAndAHalf)
{
    FakeChatService& service = showPane();
    // Before a session identifier is known, the status label shows "Ready". A ThreadStarted
    // identifier replaces the status label with the session label.
    EXPECT_TRUE(view->statusLabel()->isVisible());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Ready"));
    send(service, QStringLiteral("hi"));
    service.deliver(E::ThreadStarted{"019a-session"});
    ASSERT_TRUE(view->sessionLabel()->isVisible());
    EXPECT_FALSE(view->statusLabel()->isVisible());
    // The clipboard is filled with other text first, so the next check proves that clicking the
    // label copied the identifier.
    QApplication::clipboard()->setText(QStringLiteral("something else"));

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(view->sessionLabel(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("019a-session"));
    EXPECT_EQ(view->sessionLabel()->text(), QStringLiteral("Copied!"));
    // A second copy does not push the end back.
    testsupport::spin(300);
    QTest::mouseClick(view->sessionLabel(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->sessionLabel()->text() == QStringLiteral("019a-session"); }, 4000));
    EXPECT_GE(clock.elapsed(), quillora::chat::ChatView::copiedFeedbackMs);
    EXPECT_LT(clock.elapsed(), quillora::chat::ChatView::copiedFeedbackMs + 300 + 1000);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("019a-session"));
}

// An identifier the tool could not be given back is not shown as the session, nor copied.
TEST_F(ChatPane, OnlyASessionIdentifierSafeToPassOnIsShownAndCopied)
{
    FakeChatService& service = showPane();
    send(service, QStringLiteral("hi"));
    // Three identifiers that must be rejected: one that begins like a command-line option, one
    // with a newline, and one of 257 characters.
    for (const QString& unsafe : {QStringLiteral("--dangerous-flag"), QStringLiteral("a\nb"), QString(257, QLatin1Char('a'))}) {
        service.deliver(E::ThreadStarted{unsafe});
        EXPECT_FALSE(view->sessionLabel()->isVisible());
        EXPECT_TRUE(view->statusLabel()->isVisible());
        EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Ready"));
        QApplication::clipboard()->setText(QStringLiteral("before"));
        // Clicking the status label and where the session label would be must leave the clipboard
        // at "before".
        QTest::mouseClick(view->statusLabel(), Qt::LeftButton);
        QTest::mouseClick(view->sessionLabel(), Qt::LeftButton);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    }
    // A valid identifier afterwards still shows, so the rejections left no lasting state behind.
    service.deliver(E::ThreadStarted{"019a-session"});
    EXPECT_TRUE(view->sessionLabel()->isVisible());
    EXPECT_EQ(view->sessionLabel()->text(), QStringLiteral("019a-session"));
}

TEST_F(ChatPane, TheTranscriptScrollsToTheNewestMessageOnlyOnChanges)
{
    // A transcript that is already long when the pane is first shown stays at its top.
    vm->startSession();
    ASSERT_TRUE(waitUntil([&] { return vm->isProcessReady(); }));
    FakeChatService& service = *world->last();
    send(service, QStringLiteral("first"));
    for (int i = 0; i < 30; ++i)
        service.deliver(E::AssistantMessage{QStringLiteral("answer %1\n\nwith a second paragraph").arg(i)});
    testsupport::spin(50);
    showPane({420, 400});
    quillora::chat::ChatTranscriptView* transcript = view->transcript();
    QScrollBar* bar = transcript->verticalScrollBar();
    // The 300 ms spin after the scroll range exists gives any unwanted scroll time to happen. The
    // value must still be 0, the top.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    testsupport::spin(300);
    EXPECT_EQ(bar->value(), 0);

    // A new message: an animated scroll that ends with its bottom in view.
    service.deliver(E::AssistantMessage{"the newest"});
    ASSERT_TRUE(waitUntil([&] { return transcript->isScrolling(); }, 1000));
    const int last = transcript->rowCount() - 1;
    ASSERT_TRUE(waitUntil([&] { return !transcript->isScrolling(); }, 2000));
    const QRect newest = transcript->rowGeometry(last);
    EXPECT_EQ(bar->value(), newest.bottom() + 1 - transcript->viewport()->height());

    // Scrolled away, a change of the token alone brings the newest message back: a tool call
    // that gets its result in place.
    service.deliver(E::ToolUse{"t1", "Bash", "ls"});
    ASSERT_TRUE(waitUntil([&] { return !transcript->isScrolling() && bar->value() > 0; }, 2000));
    bar->setValue(0);
    const int rows = transcript->rowCount();
    service.deliver(E::ToolResult{"t1", "ok"});
    EXPECT_EQ(transcript->rowCount(), rows);
    // Even without a new row, the changed row brings the scroll back, to margin short of the
    // maximum.
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum() - quillora::chat::ChatTranscriptView::margin; }, 2000));

    // Removing messages scrolls too; an empty transcript does not.
    vm->resetChat();
    EXPECT_EQ(transcript->rowCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() == 0; }));
}

TEST_F(ChatPane, RowsAreKeyedByIdAndChangedInPlace)
{
    FakeChatService& service = showPane();
    send(service, QStringLiteral("hi"));
    // The transcript now holds the user's "hi" and the pending tool call, at rows 0 and 1.
    service.deliver(E::ToolUse{"t1", "Bash", R"({"command":"make"})"});
    quillora::chat::ChatTranscriptView* transcript = view->transcript();
    ASSERT_EQ(transcript->rowCount(), 2);
    quillora::chat::ChatMessageRowView* toolRow = transcript->row(1);
    auto* bubble = dynamic_cast<quillora::chat::ToolMessageBubbleView*>(toolRow->bubble());
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->statusName(), QStringLiteral("Pending"));
    service.deliver(E::ToolResult{"t1", "ok"});
    // After the result, the same row object and the same bubble are still at index 1. Only the
    // status text changed to Completed.
    EXPECT_EQ(transcript->row(1), toolRow);
    EXPECT_EQ(toolRow->bubble(), bubble);
    EXPECT_EQ(bubble->statusName(), QStringLiteral("Completed"));
    EXPECT_EQ(toolRow->id(), vm->messages().at(1).id);

    // Rows stand one under the other, 12 apart.
    service.deliver({E::AssistantMessage{"a"}, E::AssistantMessage{"b"}});
    // QRect::bottom is top + height - 1, so bottom + 1 + 12 is the top of the next row after a
    // 12-pixel gap.
    for (int i = 1; i < transcript->rowCount(); ++i)
        EXPECT_EQ(transcript->rowGeometry(i).top(), transcript->rowGeometry(i - 1).bottom() + 1 + 12);
    // User text sits at the trailing side, answers at the leading side.
    const auto panel = [&](int index) {
        return static_cast<quillora::chat::ChatMarkdownBubbleView*>(transcript->row(index)->bubble())->panelRect();
    };
    // The user's panel ends at the row's right edge and is narrower than half the row. Row 3, an
    // answer, starts at the left edge.
    EXPECT_EQ(panel(0).right() + 1, transcript->row(0)->width());
    EXPECT_LT(panel(0).width(), transcript->row(0)->width() / 2) << "the panel hugs a short text";
    EXPECT_EQ(panel(3).left(), 0);
}

// An answer whose estimated height is far from what it measures: wrapped text, a list and code.
QString mixedAnswer(int i)
{
    // The text has inline code, bold, a bulleted list and a fenced code block. Each %1 takes the
    // index, so every answer differs.
    return QStringLiteral("Answer %1 with `code` and **bold** words that wrap at the width of the bubble, and then "
                          "some more text to wrap again.\n\n- one\n- two\n\n```\nint x = %1;\n```\n")
        .arg(i);
}

using quillora::chat::ChatMarkdownBubbleView;
using quillora::chat::ChatMessageRowView;
using quillora::chat::ChatTranscriptView;

// The row views that exist, once those let go are gone.
qsizetype rowViews(ChatTranscriptView& transcript)
{
    // Rows released with deleteLater are still children until the deferred deletes run. Flushing
    // them first makes the count hold only live rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return transcript.viewport()->findChildren<ChatMessageRowView*>(Qt::FindDirectChildrenOnly).size();
}

TEST_F(ChatPane, OnlyRowsNearTheViewportAreBuiltAndHeightsSettleToWhatTheyMeasure)
{
    // 200 mixed answers after one prompt give 201 rows, far more than a 400-pixel viewport can
    // show.
    FakeChatService& service = showPane({420, 400});
    send(service, QStringLiteral("first"));
    for (int i = 0; i < 200; ++i)
        service.deliver(E::AssistantMessage{mixedAnswer(i)});
    ChatTranscriptView* transcript = view->transcript();
    QScrollBar* bar = transcript->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return transcript->isSettled() && !transcript->isScrolling(); }, 20000));
    EXPECT_EQ(bar->value(), bar->maximum() - ChatTranscriptView::margin) << "the newest message's bottom is in view";

    // Far rows hold nothing: the rows built are those near the end.
    EXPECT_LT(transcript->builtCount(), 30);
    EXPECT_EQ(rowViews(*transcript), transcript->builtCount());
    EXPECT_EQ(transcript->row(0), nullptr);
    std::vector<int> settled;
    int estimatesOff = 0;
    for (int i = 0; i < transcript->rowCount(); ++i) {
        EXPECT_TRUE(transcript->isMeasured(i)) << i;
        settled.push_back(transcript->rowGeometry(i).height());
        // The comparison adds 1 for each row whose settled height differs from
        // ChatMessageRowView::estimatedHeight at the same width and font.
        estimatesOff += settled.back()
            != ChatMessageRowView::estimatedHeight(vm->messages().at(i), transcript->rowGeometry(i).width(), transcript->font());
    }
    // More than 100 of the 201 heights must differ from their estimates. This shows the heights
    // were measured, not left at the estimates.
    EXPECT_GT(estimatesOff, 100) << "settling measured what was estimated";
    const int contentHeight = transcript->contentHeight();

    // Each settled height is what the row measures once it is shown again, so nothing moves
    // when the user scrolls through.
    std::vector<bool> seen(settled.size());
    // The loop pages down one viewport height at a time, clamped to the maximum, and stops after
    // the pass at the maximum.
    for (int value = 0;; value = std::min(bar->maximum(), value + transcript->viewport()->height())) {
        bar->setValue(value);
        EXPECT_LT(transcript->builtCount(), 30);
        for (int i = 0; i < transcript->rowCount(); ++i) {
            // Only rows built at this position count, and each row is checked once, the first time
            // it appears.
            if (!transcript->row(i) || seen[i])
                continue;
            seen[i] = true;
            // A row's measured height must equal the height settled earlier, and its top in
            // viewport coordinates must equal its content top minus the scroll value. Then nothing
            // jumps while scrolling.
            EXPECT_EQ(transcript->row(i)->heightForWidth(transcript->rowGeometry(i).width()), settled[i]) << i;
            EXPECT_EQ(transcript->row(i)->geometry().top(), transcript->rowGeometry(i).top() - value) << i;
        }
        if (value == bar->maximum())
            break;
    }
    // All 201 rows were built at some page, and the total content height did not change over the
    // whole pass.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), transcript->rowCount());
    EXPECT_EQ(transcript->contentHeight(), contentHeight);
    EXPECT_EQ(transcript->row(0), nullptr) << "let go again at the end";
    EXPECT_EQ(rowViews(*transcript), transcript->builtCount());
}

// While rows below and above are built and let go, a selection, a tool call opened, and the
// thinking that is still open come back as they were.
TEST_F(ChatPane, RowsBuiltAgainKeepTheirSelectionOpenCallsAndPulse)
{
    FakeChatService& service = showPane({420, 400});
    send(service, QStringLiteral("first"));
    // Row 1 is the answer to copy and row 2 the tool call with its result. Sixty more answers and
    // a pending thinking message follow, and the thinking message ends up last.
    service.deliver({E::AssistantMessage{"The answer to copy"}, E::ToolUse{"t1", "Bash", "ls"}, E::ToolResult{"t1", "a\nb"}});
    for (int i = 0; i < 60; ++i)
        service.deliver(E::AssistantMessage{mixedAnswer(i)});
    service.deliver(E::Thinking{"Still *thinking*"});
    ChatTranscriptView* transcript = view->transcript();
    QScrollBar* bar = transcript->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return transcript->isSettled() && !transcript->isScrolling(); }, 20000));
    const int thinking = transcript->rowCount() - 1;
    ASSERT_NE(transcript->row(thinking), nullptr);

    // At the top, the thinking row at the far end is released. Here the answer's text is selected
    // and the tool call opened, and the opened height is kept for later.
    bar->setValue(0);
    EXPECT_EQ(transcript->row(thinking), nullptr);
    auto* answer = static_cast<ChatMarkdownBubbleView*>(transcript->row(1)->bubble());
    answer->markdown()->host().selectAll();
    auto* tool = dynamic_cast<quillora::chat::ToolMessageBubbleView*>(transcript->row(2)->bubble());
    ASSERT_TRUE(tool);
    tool->setExpanded(true);
    const int openHeight = transcript->rowGeometry(2).height();

    // At the bottom, row 1 keeps its bubble because it holds a selection. Ctrl+C on its focus
    // proxy still copies the plain text, without the markup.
    bar->setValue(bar->maximum());
    EXPECT_EQ(transcript->row(1)->bubble(), answer) << "a row holding a selection is kept";
    EXPECT_EQ(transcript->row(2), nullptr);
    QTest::keyClick(answer->markdown()->focusProxy(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("The answer to copy"));
    // The thinking row is built again here, and it must be pulsing again because its message is
    // still pending.
    auto* pulsing = dynamic_cast<quillora::chat::ThinkingMessageBubbleView*>(transcript->row(thinking)->bubble());
    ASSERT_TRUE(pulsing);
    EXPECT_TRUE(pulsing->isPulsing());

    answer->markdown()->host().clearSelection();
    answer->clearFocus();
    // Setting the value that is already set would emit nothing. Moving one pixel makes the
    // transcript re-evaluate, and row 1 is released once its selection and focus are gone.
    bar->setValue(bar->maximum() - 1);
    EXPECT_EQ(transcript->row(1), nullptr) << "let go once nothing holds it";
    bar->setValue(0);
    // Built again at the top, the tool call is still expanded and still takes the height it had
    // when opened.
    tool = dynamic_cast<quillora::chat::ToolMessageBubbleView*>(transcript->row(2)->bubble());
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->isExpanded());
    EXPECT_EQ(transcript->rowGeometry(2).height(), openHeight);
}

TEST_F(ChatPane, TheNewestMessageStaysInViewWhileAnAnswerStreams)
{
    FakeChatService& service = showPane({420, 400});
    send(service, QStringLiteral("go"));
    ChatTranscriptView* transcript = view->transcript();
    QScrollBar* bar = transcript->verticalScrollBar();
    // Its bottom at the viewport's, or the transcript's end margin below it.
    const auto newestInView = [&] {
        const int below = transcript->rowGeometry(transcript->rowCount() - 1).bottom() + 1 - bar->value()
            - transcript->viewport()->height();
        return transcript->row(transcript->rowCount() - 1)
            && (bar->maximum() == 0 || (below <= 0 && below >= -ChatTranscriptView::margin));
    };
    for (int i = 0; i < 40; ++i) {
        service.deliver(E::AssistantMessage{mixedAnswer(i)});
        // Sometimes the next part comes before the scroll to this one is over.
        testsupport::spin(i % 4 == 0 ? 250 : 10);
        EXPECT_TRUE(transcript->isScrolling() || newestInView()) << i;
    }

    // A long answer is laid out lazily, its end first: the pane stays at its end while the rest
    // of it is measured, and far from what is shown its blocks hold no layout.
    QString text;
    // 3000 paragraphs, each followed by a blank line, make one very long answer.
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("Paragraph %1 of a long answer, with *some* words.\n\n").arg(i);
    service.deliver(E::AssistantMessage{text});
    ASSERT_TRUE(waitUntil([&] { return !transcript->isScrolling() && newestInView(); }, 5000));
    auto* bubble = dynamic_cast<ChatMarkdownBubbleView*>(transcript->row(transcript->rowCount() - 1)->bubble());
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(bubble->isLazy());
    // While the rest of the answer is measured, each step of the event loop must keep the end in
    // view or be scrolling there.
    while (!transcript->isSettled()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(transcript->isScrolling() || newestInView());
    }
    ASSERT_TRUE(waitUntil([&] { return !transcript->isScrolling(); }));
    EXPECT_TRUE(newestInView());
    // Fewer than 300 text nodes exist for 3000 paragraphs. The dump holds the last paragraph but
    // not paragraph 1000.
    EXPECT_LT(mdview::collectTextNodes(*bubble->markdown()->host().root()).size(), 300u);
    const QString dump = bubble->markdown()->dump();
    EXPECT_TRUE(dump.contains(QStringLiteral("Paragraph 2999"))) << "the end is built";
    EXPECT_FALSE(dump.contains(QStringLiteral("Paragraph 1000 "))) << "the middle is not";

    // Scrolled to its middle, the middle is built and shown where the transcript says.
    const QRect answer = transcript->rowGeometry(transcript->rowCount() - 1);
    // Scrolling to the middle of the answer keeps the same bubble and builds paragraph 1500. The
    // row's top still matches the transcript's geometry minus the scroll value.
    bar->setValue(answer.top() + answer.height() / 2);
    ASSERT_EQ(transcript->row(transcript->rowCount() - 1)->bubble(), bubble);
    EXPECT_TRUE(bubble->markdown()->dump().contains(QStringLiteral("Paragraph 1500 ")));
    EXPECT_EQ(transcript->row(transcript->rowCount() - 1)->geometry().top(), answer.top() - bar->value());

    // Copying it takes the whole answer, the blocks never built too; a long selection's text is
    // gathered a step at a time, and the clipboard served once it is whole.
    bubble->markdown()->host().selectAll();
    // The clipboard is cleared first, so waiting for non-empty text means waiting until the copy
    // is complete.
    QApplication::clipboard()->clear();
    QTest::keyClick(bubble->markdown()->focusProxy(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return !QApplication::clipboard()->text().isEmpty(); }, 20000));
    // Paragraphs are separated by blank lines, so splitting with SkipEmptyParts gives one entry
    // per paragraph. The emphasis markers are gone from the copied text.
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 3000);
    EXPECT_EQ(copied.front(), QStringLiteral("Paragraph 0 of a long answer, with some words."));
    EXPECT_EQ(copied.at(1000), QStringLiteral("Paragraph 1000 of a long answer, with some words."));
    EXPECT_EQ(copied.back(), QStringLiteral("Paragraph 2999 of a long answer, with some words."));
}

// The pane over the real services, with the scripted stand-ins of the tools -----------------------

QString scriptedTool(const char* name)
{
    // The tools directory lies under a path given as the string macro QUILLORA_CHATVIEW_TESTS.
    return QStringLiteral(QUILLORA_CHATVIEW_TESTS "/tools/") + QLatin1String(name);
}

ChatViewModelServices servicesFor(ChatProvider provider, const QString& script, std::shared_ptr<platform::UserDefaults> defaults)
{
    ChatProviderResolverService resolvers;
    // Both resolvers get a known path that does not exist and /bin/false as the path found by
    // which. Only the chosen provider's known path is then set to the script.
    for (ExecutableResolverService* resolver : {&resolvers.codexResolver.resolver, &resolvers.claudeResolver.resolver}) {
        resolver->knownPaths = {QStringLiteral("/nonexistent/tool")};
        resolver->whichPath = QStringLiteral("/bin/false");
    }
    (provider == ChatProvider::codex ? resolvers.codexResolver.resolver : resolvers.claudeResolver.resolver).knownPaths = {script};
    return ChatViewModelServices::standard(std::move(defaults), resolvers);
}

TEST(ChatPaneWithTools, AScriptedTurnReachesTheTranscript)
{
    QTemporaryDir dir;
    // SCRIPTED_PAUSE is set in the environment the scripted tool inherits, and it stays set for
    // the tests that follow.
    qputenv("SCRIPTED_PAUSE", "0.02");
    auto defaults = std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    ChatViewModel vm(servicesFor(ChatProvider::claude, scriptedTool("scripted-claude.sh"), defaults));
    vm.setWorkingDirectoryURL(QUrl::fromLocalFile(dir.path()));
    quillora::chat::ChatView view(vm);
    view.resize(480, 700);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return vm.isProcessReady(); }));
    EXPECT_EQ(vm.selectedProvider(), ChatProvider::claude);
    QTest::keyClicks(view.input()->composer(), QStringLiteral("What is this?"));
    QTest::keyClick(view.input()->composer(), Qt::Key_Return);
    // The turn is over when the model stops streaming and Send is visible again. The rows are then
    // read back as kind names.
    ASSERT_TRUE(waitUntil([&] { return !vm.isStreaming() && view.input()->sendButton()->isVisible(); }, 10000));
    QStringList rows;
    for (int i = 0; i < view.transcript()->rowCount(); ++i) {
        const auto* row = view.transcript()->row(i);
        // The array is indexed by the integer value of Kind, so its order must match the order of
        // the enumerators.
        static const char* kinds[] = {"user", "assistant", "tool", "parsingError", "processing", "thinking", "notice"};
        QString line = QLatin1String(kinds[int(row->kind())]);
        if (const auto* tool = dynamic_cast<const quillora::chat::ToolMessageBubbleView*>(row->bubble()))
            line += QLatin1Char(' ') + tool->label() + QLatin1Char(' ') + tool->statusName();
        rows.append(line);
    }
    // The expected rows: the prompt, a thinking message, two completed tool calls with their
    // labels, and the final answer. The session identifier comes from the tool's output.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("user"), QStringLiteral("thinking"), QStringLiteral("tool Read README.md Completed"),
                                 QStringLiteral("tool Bash ls -la src Completed"), QStringLiteral("assistant")}));
    EXPECT_EQ(vm.currentSessionMode().resumeSessionID, QStringLiteral("5f0c1c4e-demo"));
    EXPECT_FALSE(vm.lastError());
}

// Stop interrupts; a tool that carries on regardless is terminated a grace period later, and
// killed a grace period after that if it ignores that too. The status says "Stopping…" all the
// while, and nothing the tool prints after Stop reaches the transcript.
TEST(ChatPaneWithTools, StopEndsAToolThatIgnoresTheInterruptAndShowsNothingMoreOfIt)
{
    // gracePeriods is the number of stopGracePeriod intervals expected before the tool ends.
    // Ignoring INT leaves TERM after one period, and ignoring INT and TERM leaves the kill after
    // two.
    const struct {
        const char* ignores;
        int gracePeriods; // before the signal that ends it
    } cases[] = {{"INT", 1}, {"INT TERM", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignores);
        qputenv("STUBBORN_IGNORES", c.ignores);
        QTemporaryDir dir;
        auto defaults = std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        ChatViewModel vm(servicesFor(ChatProvider::claude, scriptedTool("stubborn-claude.sh"), defaults));
        quillora::chat::ChatView view(vm);
        view.resize(480, 700);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return vm.isProcessReady(); }));
        vm.setDraftMessage(QStringLiteral("go on"));
        vm.sendDraft();
        // Three messages mean the tool has produced output past the prompt, so Stop arrives
        // mid-turn.
        ASSERT_TRUE(waitUntil([&] { return vm.messages().size() >= 3; }, 5000));
        QStringList statuses;
        // The connection is made after the send, so only status changes from Stop onward are
        // recorded.
        QObject::connect(&vm, &ChatViewModel::statusTextChanged, [&] { statuses.append(vm.statusText()); });
        QTest::mouseClick(view.input()->stopButton(), Qt::LeftButton);
        const qsizetype shown = vm.messages().size();
        EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Stopping\u2026"));
        EXPECT_FALSE(view.sessionLabel()->isVisible());
        QElapsedTimer clock;
        clock.start();
        // The wait allows four grace periods. The elapsed time must be at least the expected
        // number of periods, less 100 ms of slack.
        ASSERT_TRUE(waitUntil([&] { return !vm.isStopping(); }, 4 * int(ChatCLIProcessRunner::stopGracePeriod.count())));
        EXPECT_GE(clock.elapsed(), c.gracePeriods * ChatCLIProcessRunner::stopGracePeriod.count() - 100)
            << "it printed on after the signals it ignores";
        // Exactly two statuses: "Stopping…" for the whole time, then Ready with the session
        // identifier. No messages are added after Stop.
        EXPECT_EQ(statuses,
                  QStringList({QStringLiteral("Stopping\u2026"), QStringLiteral("Ready \u2022 SessionId: 7d41-stubborn")}));
        EXPECT_EQ(vm.messages().size(), shown);
        EXPECT_FALSE(vm.lastError());
        EXPECT_EQ(view.sessionLabel()->text(), QStringLiteral("7d41-stubborn"));
        vm.setDraftMessage(QStringLiteral("next"));
        EXPECT_TRUE(view.input()->sendButton()->isEnabled());
    }
    qunsetenv("STUBBORN_IGNORES");
}

TEST(ChatPaneWithTools, ClosingThePaneMidTurnLeavesNoProcess)
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // The scripted tool is given a path for its process id. The test reads it back and checks that
    // the process's /proc entry exists while the turn runs.
    qputenv("SCRIPTED_PID_FILE", QFile::encodeName(pidFile));
    auto defaults = std::make_shared<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
    auto vm = std::make_unique<ChatViewModel>(servicesFor(ChatProvider::codex, scriptedTool("scripted-codex.sh"), defaults));
    auto view = std::make_unique<quillora::chat::ChatView>(*vm);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return vm->isProcessReady(); }));
    vm->setDraftMessage(QStringLiteral("build"));
    vm->sendDraft();
    // The turn is known to be under way once error details appear.
    ASSERT_TRUE(waitUntil([&] { return vm->errorDetails().has_value(); }, 5000)) << "the tool reports its progress";
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(file.readAll().trimmed());
    ASSERT_TRUE(QFile::exists(proc));
    // As the window does when it closes: the pane goes first, then its model.
    view.reset();
    vm.reset();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(proc); }, 4000));
    qunsetenv("SCRIPTED_PID_FILE");
}

// Bubbles ---------------------------------------------------------------------------------------------

ChatMessageModel toolMessage(QString content, bool pending, bool hasResult, std::optional<QString> label = QStringLiteral("Bash ls"))
{
    // Each message gets a fresh identifier. The label defaults to "Bash ls", and std::nullopt
    // leaves it unset.
    ChatMessageModel message;
    message.id = QUuid::createUuid();
    message.role = ChatMessageRole::tool;
    message.content = std::move(content);
    message.isPending = pending;
    message.toolHasResult = hasResult;
    message.toolLabel = std::move(label);
    return message;
}

TEST(ToolBubble, StatusMarkAndBody)
{
    const struct {
        bool pending;
        bool hasResult;
        const char* status;
    } cases[] = {{true, false, "Pending"}, {true, true, "Pending"}, {false, true, "Completed"}, {false, false, "No result"}};
    for (const auto& c : cases) {
        quillora::chat::ChatMessageRowView row(toolMessage(QStringLiteral("x"), c.pending, c.hasResult));
        auto* bubble = static_cast<quillora::chat::ToolMessageBubbleView*>(row.bubble());
        EXPECT_EQ(bubble->statusName(), QString::fromLatin1(c.status));
    }
    // Content of only whitespace is shown as "(empty)", and a missing label falls back to "Tool".
    quillora::chat::ChatMessageRowView unlabeled(toolMessage(QStringLiteral(" \n\n "), false, false, std::nullopt));
    auto* bubble = static_cast<quillora::chat::ToolMessageBubbleView*>(unlabeled.bubble());
    EXPECT_EQ(bubble->label(), QStringLiteral("Tool"));
    EXPECT_EQ(bubble->displayedBody(), QStringLiteral("(empty)"));
    // The new content loses its surrounding blank lines and indentation before display. A width of
    // 2000 is capped at maxWidth.
    bubble->setMessage(toolMessage(QStringLiteral("\n  total 0\n\n"), false, true));
    EXPECT_EQ(bubble->displayedBody(), QStringLiteral("total 0"));
    EXPECT_EQ(bubble->sizeFor(2000).width(), quillora::chat::ToolMessageBubbleView::maxWidth);
}

TEST(ToolBubble, AHugeOutputIsNotLaidOutUntilOpened)
{
    // Each line is 32 characters, repeated 131072 times, for 4194304 characters in all.
    const QString output = QStringLiteral("a line of a very long build log\n").repeated(128 * 1024); // 4 MiB
    quillora::chat::ChatMessageRowView row(toolMessage(output, false, true));
    row.resize(500, 100);
    row.show();
    auto* bubble = static_cast<quillora::chat::ToolMessageBubbleView*>(row.bubble());
    QElapsedTimer clock;
    clock.start();
    // The collapsed height stays under 60 pixels, and no body widget exists. Replacing the message
    // while collapsed still builds none.
    const int collapsed = row.heightForWidth(500);
    EXPECT_LT(collapsed, 60);
    EXPECT_EQ(bubble->body(), nullptr) << "nothing is built for the body while collapsed";
    bubble->setMessage(toolMessage(output + QStringLiteral("more\n"), false, true));
    EXPECT_EQ(bubble->body(), nullptr);

    // Opening builds the body from the latest message, ending in "more". It adds 6 pixels plus
    // maxBodyHeight to the row's height, whatever the output's length.
    bubble->setExpanded(true);
    ASSERT_NE(bubble->body(), nullptr);
    EXPECT_TRUE(bubble->body()->toPlainText().endsWith(QStringLiteral("more")));
    EXPECT_EQ(row.heightForWidth(500) - collapsed, 6 + quillora::chat::ToolMessageBubbleView::maxBodyHeight)
        << "the open body scrolls within a bounded height";
}

TEST(ThinkingBubble, OnlyPendingThinkingPulses)
{
    ChatMessageModel thinking;
    thinking.id = QUuid::createUuid();
    thinking.role = ChatMessageRole::system;
    thinking.isThinking = true;
    thinking.isPending = true;
    thinking.content = QStringLiteral("Let me *see*");
    quillora::chat::ChatMessageRowView row(thinking);
    row.resize(300, 80);
    row.show();
    auto* bubble = static_cast<quillora::chat::ThinkingMessageBubbleView*>(row.bubble());
    EXPECT_EQ(row.kind(), quillora::chat::ChatMessageRowView::Kind::thinking);
    EXPECT_TRUE(bubble->isPulsing());
    // Once the thinking message is no longer pending, the pulse stops and the opacity is back at
    // 1.
    thinking.isPending = false;
    row.setMessage(thinking);
    EXPECT_FALSE(bubble->isPulsing());
    EXPECT_EQ(bubble->opacity(), 1.0);

    // The pulse follows the wall clock: 0.35 to 1 with a period of 1.1 s.
    const QDateTime start = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The expected values go from 0.35 to 1, so the midpoint is 0.675. The fixed UTC instant gives
    // the midpoint, a quarter period (275 ms) gives 1, and three quarters (825 ms) give 0.35.
    EXPECT_NEAR(quillora::chat::ThinkingMessageBubbleView::pulseOpacity(start), 0.675, 1e-9);
    EXPECT_NEAR(quillora::chat::ThinkingMessageBubbleView::pulseOpacity(start.addMSecs(275)), 1.0, 1e-9);
    EXPECT_NEAR(quillora::chat::ThinkingMessageBubbleView::pulseOpacity(start.addMSecs(825)), 0.35, 1e-9);
    // 1,100,275 ms is 1000 whole periods plus a quarter, so the peak of 1 again. The tolerance is
    // wider because of the large time offset.
    EXPECT_NEAR(quillora::chat::ThinkingMessageBubbleView::pulseOpacity(start.addMSecs(1100 * 1000 + 275)), 1.0, 1e-6);
}

TEST(MessageRows, KindsFollowRoleThenFlags)
{
    using Kind = quillora::chat::ChatMessageRowView::Kind;
    // The role decides the kind first. For system messages the flags then decide: parsingError
    // first, then processing, then thinking, else notice. For the other roles the flags are
    // ignored.
    const struct {
        ChatMessageRole role;
        bool parsingError, processing, thinking;
        Kind kind;
    } cases[] = {
        {ChatMessageRole::system, true, true, true, Kind::parsingError},
        {ChatMessageRole::system, false, true, true, Kind::processing},
        {ChatMessageRole::system, false, false, true, Kind::thinking},
        {ChatMessageRole::system, false, false, false, Kind::notice},
        {ChatMessageRole::user, true, true, true, Kind::user},
        {ChatMessageRole::assistant, false, true, false, Kind::assistant},
        {ChatMessageRole::tool, false, false, true, Kind::tool},
    };
    for (const auto& c : cases) {
        ChatMessageModel message;
        message.role = c.role;
        message.isParsingError = c.parsingError;
        message.isProcessing = c.processing;
        message.isThinking = c.thinking;
        EXPECT_EQ(quillora::chat::ChatMessageRowView::kindOf(message), c.kind);
    }
}

TEST(MessageRows, SystemTextsArePlain)
{
    ChatMessageModel notice;
    notice.role = ChatMessageRole::system;
    // The notice text contains HTML tags. Every label must use plain text format, and one of them
    // must show the content exactly, tags included.
    notice.content = QStringLiteral("<b>New</b> Chat");
    for (const bool parsingError : {false, true}) {
        notice.isParsingError = parsingError;
        quillora::chat::ChatMessageRowView row(notice);
        const QList<QLabel*> labels = row.findChildren<QLabel*>();
        ASSERT_FALSE(labels.isEmpty());
        bool shown = false;
        for (const QLabel* label : labels) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            shown |= label->text() == notice.content;
        }
        EXPECT_TRUE(shown);
    }
}

// Inline code in a bubble is drawn from a monospaced face at 0.95 of the size of the text around
// it, in user and assistant bubbles, light and dark, as in the file viewer.
TEST(MarkdownBubble, InlineCodeIsMonospacedAndSlightlySmaller)
{
    const QString text = QStringLiteral("Inline `code span` and **bold**");
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    for (const ChatMessageRole role : {ChatMessageRole::user, ChatMessageRole::assistant}) {
        for (const QPalette& palette : {light, dark}) {
            // The case name says which role and palette failed, told apart by the Window colour.
            const std::string name = std::string(role == ChatMessageRole::user ? "user" : "assistant")
                + (palette.color(QPalette::Window) == light.color(QPalette::Window) ? ", light" : ", dark");
            ChatMessageModel message;
            message.id = QUuid::createUuid();
            message.role = role;
            message.content = text;
            ChatMessageRowView row(message);
            row.setPalette(palette);
            row.resize(600, 200);
            row.show();
            QCoreApplication::processEvents();
            auto* bubble = static_cast<ChatMarkdownBubbleView*>(row.bubble());
            mdview::ViewHost& host = bubble->markdown()->host();
            ASSERT_TRUE(host.root()) << name;
            const std::vector<mdview::TextNode*> texts = mdview::collectTextNodes(*host.root());
            ASSERT_EQ(texts.size(), 1u) << name;
            mdview::TextNode& node = *texts.front();
            // The backticks and asterisks are gone, so "Inline " covers characters 0 to 6 and
            // "code span" covers 7 to 15. faces(0, 6) and faces(7, 16) therefore read the fonts of
            // the plain word and of the code.
            ASSERT_EQ(node.text(), QStringLiteral("Inline code span and bold")) << name;
            const auto faces = [&](int start, int end) {
                std::vector<QRawFont> fonts;
                for (const QGlyphRun& run : node.glyphRuns(start, end))
                    fonts.push_back(run.rawFont());
                return fonts;
            };
            const std::vector<QRawFont> plain = faces(0, 6), code = faces(7, 16);
            ASSERT_FALSE(plain.empty()) << name;
            ASSERT_FALSE(code.empty()) << name;
            // A face is monospaced when a narrow letter takes the room of a wide one.
            const auto monospaced = [](const QRawFont& font) {
                // In a monospaced face, 'i' and 'm' have the same advance, within 0.01 pixels.
                const QList<QPointF> advances = font.advancesForGlyphIndexes(font.glyphIndexesForString(QStringLiteral("im")));
                return advances.size() == 2 && std::abs(advances[0].x() - advances[1].x()) < 0.01;
            };
            EXPECT_FALSE(monospaced(plain.front())) << name;
            for (const QRawFont& font : code) {
                EXPECT_TRUE(monospaced(font)) << name << ": " << richtext::familyOf(font).toStdString();
                // The code face must be at 0.95 of the plain face's pixel size, within half a
                // pixel: text at 16 px, for example, needs code at 15.2 ± 0.5.
                EXPECT_NEAR(font.pixelSize(), 0.95 * plain.front().pixelSize(), 0.5) << name;
            }
        }
    }
}

// A reply steered by a file in the project must not send data to any host through an image URL.
TEST(MarkdownBubble, ImagesAreShownAsLinksAndNeverFetched)
{
    testsupport::HttpServer server;
    ASSERT_TRUE(server.listen());
    // The image URL points at a local test server, so any fetch would show up as a recorded
    // request.
    const QString image = server.url(QStringLiteral("/secret.png?data=token")).toString();
    ChatMessageModel answer;
    answer.id = QUuid::createUuid();
    answer.role = ChatMessageRole::assistant;
    // Five forms of image: inline with alt text, inline without alt text, an image inside a link,
    // an HTML img tag, and a reference-style image.
    answer.content = QStringLiteral("Look: ![the chart](%1)\n\n![](%1)\n\n[![badge](%1)](https://example.com/ci)\n\n"
                                    "<img src=\"%1\">\n\n![ref][r]\n\n[r]: %1\n")
                         .arg(image);
    quillora::chat::ChatMessageRowView row(answer);
    row.resize(600, 400);
    row.show();
    // After half a second of rendering the server must have had no request. The alt texts appear
    // in the dump, and no image node does.
    testsupport::spin(500);
    EXPECT_EQ(server.requests().size(), 0);
    auto* bubble = static_cast<quillora::chat::ChatMarkdownBubbleView*>(row.bubble());
    const QString dump = bubble->markdown()->dump();
    EXPECT_TRUE(dump.contains(QStringLiteral("the chart"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("badge")));
    EXPECT_FALSE(dump.contains(QStringLiteral("Image"))) << dump.toStdString();

    // With dark false, an image marked for dark mode only is dropped, which leaves two spaces. An
    // image inside a link becomes that link with the image's alt text.
    const auto content = quillora::chat::imagesAsLinks(
        markdown::MarkdownContent(std::string_view("![a](x.png) ![](y.png#gh-dark-mode-only) [![b](z.png)](https://ci)")), false);
    EXPECT_EQ(content.renderMarkdown(), "[a](x.png)  [b](https://ci)");
    // With dark true, the same image is kept as a link. Having no alt text, it uses its URL as the
    // link text, with '#' escaped.
    const auto dark = quillora::chat::imagesAsLinks(markdown::MarkdownContent(std::string_view("![](y.png#gh-dark-mode-only)")), true);
    EXPECT_EQ(dark.renderMarkdown(), "[y.png\\#gh-dark-mode-only](y.png#gh-dark-mode-only)");
}

} // namespace
