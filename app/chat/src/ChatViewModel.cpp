/*
 * Implements the chat pane's model: it starts sessions, routes a turn's events into the
 * transcript, and derives the flags and status text the views draw. A start first checks installed
 * tools on a worker thread through `offThread`, then `continueStart` keeps or replaces the service
 * and starts it, and `applyStartResult` may hand over to `fallBack` for one automatic move to
 * another provider. The start generation and the session generation make every late callback check
 * that it still belongs to the current request or session. All transcript edits go through append,
 * replace, remove and clear, which keep the pending-tool and pending-thinking counters in step and
 * refresh the update token. Setters emit only on a real change and call `refreshDerived`, which
 * re-emits `canSend` and `statusText` when their computed values moved.
 */
#include "chat/ChatViewModel.h"

#include "JsonSupport.h"

#include <core/DefaultsKeys.h>
#include <platform/FilePath.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

namespace quillora::chat {

namespace {

// Read by `storedProvider` and written by `applyProvider` whenever `persist` is true.
const QString providerKey = QString::fromLatin1(defaults_keys::chatProvider);

// Empty once white space and line breaks are trimmed off both ends.
bool isBlank(const QString& text)
{
    // An empty string is blank too; `QChar::isSpace` also covers line breaks, so "\n \t" counts as
    // blank.
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// Every message gets a fresh identifier; `indexOf` finds messages by it, so copies made for
// replacement keep theirs.
ChatMessageModel makeMessage(ChatMessageRole role, QString content)
{
    ChatMessageModel message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.content = std::move(content);
    message.timestamp = QDateTime::currentDateTime();
    return message;
}

// The call itself, finished: the input kept, every flag off.
ChatMessageModel finishedToolCall(const ChatMessageModel& call, bool hasResult)
{
    // The copy keeps the identifier and tool fields, so `replaceMessage` swaps it in place and
    // updates the pending counters from the dropped `isPending`.
    ChatMessageModel done = call;
    done.isThinking = done.isPending = done.isParsingError = done.isProcessing = false;
    done.toolHasResult = hasResult;
    return done;
}

// The last component of a path, as a file URL made of it names it ("src/" gives "src").
QString lastPathComponent(const QString& path)
{
    // Trailing slashes are dropped first: "/a/b/" gives end 4 and "b"; "/" and "///" give "/"; a
    // path without any slash, such as "notes.md", is returned whole.
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString notFoundText(ChatProvider provider)
{
    return displayName(provider) + QStringLiteral(" CLI not found. Install it and ensure it's on your PATH.");
}

QString failedToLaunchText(ChatProvider provider)
{
    return QStringLiteral("Failed to launch ") + displayName(provider) + QLatin1Char('.');
}

} // namespace

// What a start learned off the GUI thread: whether the current service's tool is still there,
// or else which provider to use.
struct ChatViewModel::EnsureResult {
    // True when the existing service's tool is still installed; `found` then holds that same
    // provider.
    bool currentFound = false;
    std::optional<ChatProvider> found;
};

ChatViewModelServices ChatViewModelServices::standard(std::shared_ptr<platform::UserDefaults> defaults,
                                                      ChatProviderResolverService resolvers)
{
    // Both lambdas capture their own copy of the resolvers; the factory is built once and reused
    // for every new service.
    ChatViewModelServices services;
    services.defaults = std::move(defaults);
    services.isInstalled = [resolvers](ChatProvider provider) { return resolvers.isInstalled(provider); };
    services.makeService = [factory = ChatServiceFactory{std::move(resolvers)}](ChatProvider provider) {
        return factory.makeService(provider);
    };
    return services;
}

ChatViewModel::ChatViewModel(ChatViewModelServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Which tool is installed is found out when a session starts, off this thread; until then
    // the stored choice is shown.
    m_selectedProvider = storedProvider().value_or(ChatProvider::codex);
    // Single-shot with a 250 ms default: each event restarts it, so "Processing..." appears only
    // after that long a silence.
    m_processingTimer.setSingleShot(true);
    m_processingTimer.setInterval(std::chrono::milliseconds(250));
    connect(&m_processingTimer, &QTimer::timeout, this, &ChatViewModel::showProcessingMessage);
    // The service is stopped on quit as well as in the destructor; both paths call `stop`.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_chatService)
                m_chatService->stop();
        });
    // Cached so that `refreshDerived` emits only when a value actually differs from these.
    m_lastCanSend = canSend();
    m_lastStatusText = statusText();
}

ChatViewModel::~ChatViewModel()
{
    if (m_chatService)
        m_chatService->stop();
}

std::optional<ChatProvider> ChatViewModel::storedProvider() const
{
    // A missing key, or a value `chatProviderFromRawValue` does not map, gives nullopt.
    const std::optional<QString> stored = m_services.defaults->string(providerKey);
    return stored ? chatProviderFromRawValue(*stored) : std::nullopt;
}

template <typename Result>
void ChatViewModel::offThread(std::function<Result()> work, std::function<void(Result)> done)
{
    // Shared so that the pool task and the future both keep the promise alive, whichever finishes
    // last.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    // `work` runs on the global pool; it must not touch this object, so callers pass copies of
    // what it needs.
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
    // A continuation of a future that is done already runs inside `then`: go round the event
    // loop, so that the caller finishes first.
    future.then(this, [this, generation = m_startGeneration, done = std::move(done)](Result result) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, done, result = std::move(result)] {
                // The generation was captured when `offThread` was called; any later start, stop,
                // reset or switch moves it, and the result is then dropped.
                if (generation == m_startGeneration)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

// Session lifecycle ---------------------------------------------------------------------------

void ChatViewModel::startSession()
{
    startSession(false);
}

void ChatViewModel::startSession(bool automatic)
{
    // Moved first, so a start still waiting on the worker thread loses its result.
    ++m_startGeneration;
    // An automatic start, made by `fallBack`, keeps the chain so that its `fallbackUsed` holds; a
    // start the user asked for begins a new chain.
    if (!automatic)
        m_chain = {};
    const ChatProvider provider = m_selectedProvider;
    // Snapshotted by value: the worker thread sees these, never the members.
    const bool hasService = m_chatService != nullptr;
    const ChatProvider preferred = storedProvider().value_or(provider);
    offThread<EnsureResult>(
        [installed = m_services.isInstalled, provider, hasService, preferred] {
            // An existing service whose tool is still installed is kept as it is.
            if (hasService && installed(provider))
                return EnsureResult{true, provider};
            // Otherwise `resolveProvider` picks from the stored preference, or the current
            // provider when none is stored.
            return EnsureResult{false, resolveProvider(preferred, installed)};
        },
        [this, generation = m_startGeneration](EnsureResult result) { continueStart(generation, result); });
}

void ChatViewModel::continueStart(quint64 startGeneration, const EnsureResult& result)
{
    // The old service is dropped and the session generation moved, so whatever it still delivers
    // is ignored.
    if (!result.currentFound) {
        if (m_chatService) {
            m_chatService->stop();
            m_chatService.reset();
            ++m_sessionGeneration;
        }
        // No installed tool at all: the error is shown and no service remains.
        if (!result.found) {
            setIsProcessReady(false);
            setLastError(QStringLiteral("No supported CLI found. Install Codex or Claude and ensure one is available."));
            setErrorDetails(std::nullopt);
            return;
        }
        // Creates, persists and connects the new service; `m_chatService` is non-null from here
        // on.
        applyProvider(*result.found, true);
    }
    // A service that already runs needs no start; flags and errors stay as they are.
    if (m_chatService->isRunning())
        return;
    setLastError(std::nullopt);
    setErrorDetails(std::nullopt);
    setIsProcessReady(false);
    // Events and the exit are checked against the session generation, the start outcome against
    // the start generation, so each is dropped once its session or request is left.
    const quint64 session = m_sessionGeneration;
    m_chatService->start(
        [this, session](const ChatProviderEvent& event) {
            if (session == m_sessionGeneration)
                handle(event);
        },
        [this, session](int status) {
            if (session == m_sessionGeneration)
                handleProcessExit(status);
        },
        [this, startGeneration](ChatSessionStartResult startResult) {
            if (startGeneration == m_startGeneration)
                applyStartResult(startResult);
        });
}

void ChatViewModel::applyStartResult(const ChatSessionStartResult& result)
{
    // `isProcessReady` was set false in `continueStart`; only the two success kinds set it true
    // again.
    const QString name = displayName(m_selectedProvider);
    switch (result.kind) {
    case ChatSessionStartResult::Kind::started:
        m_logger.info(QStringLiteral("Session started successfully for ") + name);
        setIsProcessReady(true);
        break;
    case ChatSessionStartResult::Kind::alreadyRunning:
        setIsProcessReady(true);
        break;
    case ChatSessionStartResult::Kind::executableNotFound:
        m_logger.warning(name + QStringLiteral(" executable not found"));
        // The tool vanished between the check and the start: another installed provider is tried,
        // at most once per chain.
        fallBack();
        break;
    case ChatSessionStartResult::Kind::unavailable:
        m_logger.error(QStringLiteral("Session launch failed: ") + failedToLaunchText(m_selectedProvider));
        // Logged and shown with the generic launch text; the session stays not ready until Retry.
        setLastError(failedToLaunchText(m_selectedProvider));
        break;
    case ChatSessionStartResult::Kind::failed:
        m_logger.error(QStringLiteral("Session launch failed: ") + result.message);
        setLastError(result.message);
        break;
    }
}

// One automatic move to the other provider per start the user asked for: two tools that each
// fail to start must not hand the session back and forth.
void ChatViewModel::fallBack()
{
    // A second failure in one chain ends it with an error. Example: the user starts provider A, A
    // is missing so B is chosen automatically; if B is then missing too, the error names B and
    // nothing more is tried.
    if (m_chain.fallbackUsed) {
        setLastError(notFoundText(m_selectedProvider));
        return;
    }
    m_chain.fallbackUsed = true;
    // `fallbackProvider` is asked with the provider that just failed; nullopt means no other tool
    // is installed.
    offThread<std::optional<ChatProvider>>(
        [installed = m_services.isInstalled, failed = m_selectedProvider] { return fallbackProvider(failed, installed); },
        [this](std::optional<ChatProvider> provider) {
            if (!provider) {
                setLastError(notFoundText(m_selectedProvider));
                return;
            }
            m_logger.info(QStringLiteral("Falling back to ") + displayName(*provider));
            // The new choice is stored, then started as automatic so the same chain, with
            // `fallbackUsed` set, goes on.
            applyProvider(*provider, true);
            startSession(true);
        });
}

void ChatViewModel::applyProvider(ChatProvider provider, bool persist)
{
    // A session identifier belongs to the tool that gave it.
    if (provider != m_selectedProvider)
        setCurrentSessionMode(ChatSessionMode::newSession());
    // A new service is made on every call, even for the same provider, and the session generation
    // moves so the previous service's callbacks are ignored.
    setSelectedProvider(provider);
    m_chatService = m_services.makeService(provider);
    ++m_sessionGeneration;
    // `canSend` and `isStopping` read the service's running state, so its changes must refresh the
    // derived values.
    connect(m_chatService.get(), &ChatServiceProvider::runningChanged, this, &ChatViewModel::refreshDerived);
    if (persist)
        m_services.defaults->setString(providerKey, rawValue(provider));
    // The notice of a switch names the provider that is actually used.
    if (m_chain.switchNotice) {
        // Example: the user switches to B, the notice reads "Switched to B"; B then fails to start
        // and the fallback picks C, so the same message is rewritten to name C.
        const int index = indexOf(*m_chain.switchNotice);
        const QString text = QStringLiteral("Switched to ") + displayName(provider);
        if (index >= 0 && m_messages.at(index).content != text) {
            ChatMessageModel notice = m_messages.at(index);
            notice.content = text;
            replaceMessage(index, std::move(notice));
        }
    }
    refreshDerived();
}

// Whatever the service still delivers for the session left behind, and the outcome of any
// start still under way, are dropped from here on.
void ChatViewModel::abandonSession()
{
    // Both generations move: pending start results and the old session's events are both dropped.
    ++m_startGeneration;
    ++m_sessionGeneration;
    m_chain = {};
}

void ChatViewModel::stopSession()
{
    m_logger.info(QStringLiteral("Stopping session"));
    // Generations move before the service is stopped, so anything it delivers from then on for the
    // old session is ignored.
    abandonSession();
    if (m_chatService)
        m_chatService->stop();
    setIsProcessReady(false);
    resetTurnState();
    // A new session starts fresh instead of resuming the identifier of the one just left.
    setCurrentSessionMode(ChatSessionMode::newSession());
}

void ChatViewModel::resetChat()
{
    m_logger.info(QStringLiteral("Resetting chat \u2014 starting new session"));
    abandonSession();
    // Clearing first drops the processing and thinking identifiers; `resetTurnState` then still
    // stops the timer and clears the turn flags.
    clearMessages();
    resetTurnState();
    if (m_chatService)
        m_chatService->stop();
    setCurrentSessionMode(ChatSessionMode::newSession());
    // A user start: a new chain, with no fallback used yet.
    startSession();
    // Appended after the start request, which only queues work, so the notice is the newest
    // message.
    appendSystemMessage(QStringLiteral("New Chat"), false);
}

void ChatViewModel::switchProvider(ChatProvider provider)
{
    // Choosing the current provider is a no-op only while a service exists; without one it retries
    // that provider.
    if (provider == m_selectedProvider && m_chatService)
        return;
    m_logger.info(QStringLiteral("Switching provider to ") + displayName(provider));
    abandonSession();
    if (m_chatService)
        m_chatService->stop();
    // `abandonSession` has just emptied the chain, so no earlier switch notice is rewritten here.
    applyProvider(provider, true);
    clearMessages();
    resetTurnState();
    setIsProcessReady(false);
    setCurrentSessionMode(ChatSessionMode::newSession());
    setLastError(std::nullopt);
    setErrorDetails(std::nullopt);
    startSession();
    appendSystemMessage(QStringLiteral("Switched to ") + displayName(provider), false);
    // Recorded after `startSession` reset the chain, so a fallback during this start renames this
    // notice.
    m_chain.switchNotice = m_messages.last().id;
}

// A turn left behind ends on screen too: no spinner or pulse keeps running for it.
void ChatViewModel::resetTurnState()
{
    // Order matters: the placeholder goes first, then pending tool calls and thinking are closed
    // before streaming turns off.
    removeProcessingMessage();
    completePendingToolMessages();
    closeThinkingMessage();
    setIsStreaming(false);
    m_activeAssistantMessageID.reset();
    m_didInterrupt = false;
    m_launchFailed = false;
}

// Turns -----------------------------------------------------------------------------------------

void ChatViewModel::sendDraft()
{
    // A draft of only white space sends nothing and stays as it is.
    const QString text = m_draftMessage.trimmed();
    if (text.isEmpty())
        return;
    send(text);
}

void ChatViewModel::send(const QString& text)
{
    // No service yet: no tool was found, or the start has not finished.
    if (!m_chatService) {
        setLastError(QStringLiteral("The chat session is not ready. Press Retry to start it."));
        return;
    }
    removeProcessingMessage();
    setLastError(std::nullopt);
    setErrorDetails(std::nullopt);
    // The working folder is passed as a local path; without a URL the service gets nullopt.
    const std::optional<QString> folder = m_workingDirectoryURL ? std::optional(platform::localPath(*m_workingDirectoryURL))
                                                                : std::nullopt;
    // The prompt is sent with a trailing newline.
    switch (m_chatService->send(text + QLatin1Char('\n'), folder, m_currentSessionMode)) {
    case ChatLaunchResult::launched:
        break;
    case ChatLaunchResult::notStarted:
        setLastError(QStringLiteral("The chat session is not ready. Press Retry to start it."));
        return;
    case ChatLaunchResult::busy:
        setLastError(QStringLiteral("The previous reply is still ending. Send again once it has stopped."));
        return;
    case ChatLaunchResult::failed:
        // The reason arrives as error details, then the turn's end.
        m_launchFailed = true;
        setLastError(failedToLaunchText(m_selectedProvider));
        return;
    }
    // Reached only on `launched`: every failure case above returned and kept the draft.
    setDraftMessage(QString());
    // A new turn: an earlier Stop or turn end must not affect how this one's events and exit are
    // treated.
    m_didInterrupt = false;
    m_turnCompleted = false;
    closeThinkingMessage();
    appendMessage(makeMessage(ChatMessageRole::user, text));
    // The next assistant text starts a new message rather than joining an earlier one.
    m_activeAssistantMessageID.reset();
    setIsStreaming(true);
    refresh();
    scheduleProcessingMessage();
}

void ChatViewModel::interrupt()
{
    // Set first: from now on `handle` drops the turn's output, and `handleProcessExit` takes the
    // exit as expected.
    m_didInterrupt = true;
    if (m_chatService)
        m_chatService->interrupt();
    setIsStreaming(false);
    m_activeAssistantMessageID.reset();
    removeProcessingMessage();
    completePendingToolMessages();
    closeThinkingMessage();
    // `isStopping` now depends on the new flag, so the status can turn to "Stopping…".
    refreshDerived();
}

bool ChatViewModel::isStopping() const
{
    // Ends once the tool has exited, so the status goes back to "Ready" or an error.
    return m_didInterrupt && m_chatService && m_chatService->isRunning();
}

void ChatViewModel::handle(const ChatProviderEvent& event)
{
    using E = ChatProviderEvent;
    // After Stop the turn has ended on screen: what the tool still prints until it exits is
    // not shown (its session and its error output are still taken).
    if (m_didInterrupt && !event.as<E::ThreadStarted>() && !event.as<E::ErrorDetails>())
        return;
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::Thinking>) {
                removeProcessingMessage();
                // Thinking ends the current assistant message: later text opens a new one.
                m_activeAssistantMessageID.reset();
                appendThinkingMessage(e.text);
            } else if constexpr (std::is_same_v<T, E::AssistantMessage>) {
                removeProcessingMessage();
                // Assistant text means the tools it waited on have finished, without a result of
                // their own.
                completePendingToolMessages();
                closeThinkingMessage();
                appendAssistantMessage(e.text);
            } else if constexpr (std::is_same_v<T, E::ToolUse> || std::is_same_v<T, E::ServerToolUse>) {
                removeProcessingMessage();
                closeThinkingMessage();
                m_activeAssistantMessageID.reset();
                appendToolUseMessage(e.id, e.name, e.input);
            } else if constexpr (std::is_same_v<T, E::ToolResult>) {
                removeProcessingMessage();
                closeThinkingMessage();
                m_activeAssistantMessageID.reset();
                applyToolResult(e.toolUseID, e.content);
            } else if constexpr (std::is_same_v<T, E::ThreadStarted>) {
                m_logger.info(QStringLiteral("Thread started with session ID: ") + e.sessionID);
                // Later prompts resume this session; the status shows the identifier when
                // `isSafeSessionID` accepts it.
                setCurrentSessionMode(ChatSessionMode::resume(e.sessionID));
            } else if constexpr (std::is_same_v<T, E::ErrorDetails>) {
                appendErrorDetails(e);
            } else if constexpr (std::is_same_v<T, E::UnparsedOutput>) {
                removeProcessingMessage();
                // Output the interpreter could not read is shown as a parsing-error system
                // message.
                appendSystemMessage(e.text, true);
            } else if constexpr (std::is_same_v<T, E::TurnCompleted>) {
                removeProcessingMessage();
                completePendingToolMessages();
                closeThinkingMessage();
                // Lets `handleProcessExit` log a later failure status instead of showing it as an
                // error.
                m_turnCompleted = true;
                setIsStreaming(false);
                m_activeAssistantMessageID.reset();
                refresh();
                // Returns before rescheduling: streaming is off, so "Processing..." must not be
                // queued for this turn.
                return;
            }
            // Every other event restarts the silence timer; `shouldShowProcessingMessage` decides
            // whether it runs at all.
            scheduleProcessingMessage();
        },
        event.value);
}

// Whole messages (error events, a launch failure) stand on lines of their own; chunks of
// standard error run on as they were read. Only the newest `maxErrorDetails` characters are
// kept, from the start of a line.
void ChatViewModel::appendErrorDetails(const ChatProviderEvent::ErrorDetails& details)
{
    // An empty event neither adds a separator nor changes the chunk flag.
    if (details.text.isEmpty())
        return;
    QString text = m_errorDetails.value_or(QString());
    // A standard-error chunk after another one continues it; any other pair of pieces is separated
    // by a newline unless the text already ends with one.
    const bool continuesChunk = details.standardError && m_errorDetailsEndsAChunk;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !continuesChunk)
        text += QLatin1Char('\n');
    text += details.text;
    m_errorDetailsEndsAChunk = details.standardError;
    // Example with the limit 65536: 70000 characters give cut 4464; if character 4463 is a newline
    // the cut stays, else it moves past the next newline, say at 4500, to 4501. Without a later
    // newline, or with one as the last character, the raw cut stays, moved by one if it would
    // split a surrogate pair.
    if (text.size() > maxErrorDetails) {
        qsizetype cut = text.size() - maxErrorDetails;
        const qsizetype lineEnd = text.at(cut - 1) == QLatin1Char('\n') ? cut - 1 : text.indexOf(QLatin1Char('\n'), cut);
        if (lineEnd >= 0 && lineEnd + 1 < text.size())
            cut = lineEnd + 1;
        else if (text.at(cut).isLowSurrogate())
            ++cut;
        text.remove(0, cut);
    }
    setErrorDetails(text);
}

void ChatViewModel::handleProcessExit(int status)
{
    // The same closing steps as a completed turn, in case the tool exited without reporting its
    // end.
    removeProcessingMessage();
    completePendingToolMessages();
    closeThinkingMessage();
    setIsStreaming(false);
    m_activeAssistantMessageID.reset();
    // A launch failure was shown by `send` already.
    if (std::exchange(m_launchFailed, false))
        return;
    // A tool that was stopped on request often exits with a failure status; that is not an error.
    if (std::exchange(m_didInterrupt, false))
        return;
    if (status == 0)
        return;
    // A failed tool may have left its session unusable, so the next prompt starts a new one.
    if (m_currentSessionMode.isResume())
        setCurrentSessionMode(ChatSessionMode::newSession());
    const QString name = displayName(m_selectedProvider);
    // A tool that finished its answer and then exits with a failure status (claude does after
    // "Not logged in") has said what went wrong in the answer itself.
    if (m_turnCompleted) {
        // The turn's answer already explains the failure, so it is only logged.
        m_logger.warning(name + QStringLiteral(" exited with status ") + QString::number(status)
                         + QStringLiteral(" after finishing its turn"));
        return;
    }
    // The status is logged with the message but only the message is shown.
    const QString message = name + QStringLiteral(" exited unexpectedly.");
    m_logger.error(message + QStringLiteral(" (exit code: ") + QString::number(status) + QLatin1Char(')'));
    setLastError(message);
}

// Transcript --------------------------------------------------------------------------------------

void ChatViewModel::appendMessage(ChatMessageModel message)
{
    // The counters follow every add, replace and remove, so checks of pending messages need no
    // scan; a bool adds 0 or 1.
    m_pendingToolMessages += message.role == ChatMessageRole::tool && message.isPending;
    m_pendingThinkingMessages += message.isThinking && message.isPending;
    m_messages.append(std::move(message));
    emit messageInserted(int(m_messages.size() - 1));
    refresh();
}

void ChatViewModel::replaceMessage(int index, ChatMessageModel message)
{
    const ChatMessageModel& old = m_messages.at(index);
    // The difference of new and old: replacing a pending tool call with a finished one lowers the
    // count by one.
    m_pendingToolMessages += int(message.role == ChatMessageRole::tool && message.isPending)
        - int(old.role == ChatMessageRole::tool && old.isPending);
    m_pendingThinkingMessages += int(message.isThinking && message.isPending) - int(old.isThinking && old.isPending);
    // `old` refers into the list, so it is read before this assignment overwrites it.
    m_messages[index] = std::move(message);
    emit messageChanged(index);
    refresh();
}

void ChatViewModel::removeMessage(int index)
{
    const ChatMessageModel& old = m_messages.at(index);
    m_pendingToolMessages -= old.role == ChatMessageRole::tool && old.isPending;
    m_pendingThinkingMessages -= old.isThinking && old.isPending;
    m_messages.removeAt(index);
    emit messageRemoved(index);
    refresh();
}

void ChatViewModel::clearMessages()
{
    m_messages.clear();
    // With no messages left nothing is pending, and the stored identifiers would name nothing.
    m_pendingToolMessages = m_pendingThinkingMessages = 0;
    m_processingMessageID.reset();
    m_lastThinkingMessageID.reset();
    emit messagesReset();
    refresh();
}

void ChatViewModel::refresh()
{
    // A fresh value after every transcript change, so views can notice any edit, even within one
    // message.
    m_streamingUpdateToken = QUuid::createUuid();
    emit streamingUpdateTokenChanged();
}

// From the end, where the message looked for usually is.
int ChatViewModel::indexOf(const QUuid& id) const
{
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
        if (m_messages.at(i).id == id)
            return int(i);
    // Callers check for -1: the message may have been removed, for example by a reset.
    return -1;
}

void ChatViewModel::appendSystemMessage(const QString& text, bool isParsingError)
{
    ChatMessageModel message = makeMessage(ChatMessageRole::system, text);
    message.isParsingError = isParsingError;
    appendMessage(std::move(message));
}

void ChatViewModel::appendThinkingMessage(const QString& text)
{
    // Only the newest thinking message stays pending; an earlier one is closed first.
    closeThinkingMessage();
    ChatMessageModel message = makeMessage(ChatMessageRole::system, text);
    message.isThinking = true;
    message.isPending = true;
    m_lastThinkingMessageID = message.id;
    appendMessage(std::move(message));
}

void ChatViewModel::appendAssistantMessage(const QString& text)
{
    // Empty text adds no message and leaves the active assistant message as it is.
    if (text.isEmpty())
        return;
    ChatMessageModel message = makeMessage(ChatMessageRole::assistant, text);
    m_activeAssistantMessageID = message.id;
    appendMessage(std::move(message));
}

void ChatViewModel::appendToolUseMessage(const QString& id, const QString& name, const QString& input)
{
    ChatMessageModel message = makeMessage(ChatMessageRole::tool, input);
    message.isPending = true;
    message.toolInvocationID = id;
    message.toolLabel = toolLabel(name, input);
    appendMessage(std::move(message));
}

void ChatViewModel::applyToolResult(const QString& toolUseID, const QString& content)
{
    const QString fallbackLabel = QStringLiteral("Tool result");
    // With nothing to match, the result stands alone under the generic label.
    if (m_messages.isEmpty()) {
        appendToolResultMessage(toolUseID, content, fallbackLabel);
        return;
    }
    int match = -1;
    // The newest tool message with this identifier, a call or an earlier result, supplies the
    // label.
    for (qsizetype i = m_messages.size() - 1; i >= 0 && match < 0; --i) {
        const ChatMessageModel& message = m_messages.at(i);
        if (message.role == ChatMessageRole::tool && message.toolInvocationID == toolUseID)
            match = int(i);
    }
    const QString label = match >= 0 && m_messages.at(match).toolLabel ? *m_messages.at(match).toolLabel : fallbackLabel;
    const ChatMessageModel& last = m_messages.last();
    // The call was the last message and still pending: the result is merged into it through
    // `updatingToolResult`.
    if (last.role == ChatMessageRole::tool && last.isPending && last.toolInvocationID == toolUseID) {
        replaceMessage(int(m_messages.size() - 1), last.updatingToolResult(content));
        return;
    }
    // Otherwise a pending call is finished with a result flag, and the result follows as its own
    // message. Example: a call labelled "Read notes.md" followed by thinking gets a result message
    // labelled "Read notes.md (Result)".
    if (match >= 0 && m_messages.at(match).isPending)
        replaceMessage(match, finishedToolCall(m_messages.at(match), true));
    appendToolResultMessage(toolUseID, content, label + QStringLiteral(" (Result)"));
}

void ChatViewModel::appendToolResultMessage(const QString& toolUseID, const QString& content, const QString& label)
{
    ChatMessageModel message = makeMessage(ChatMessageRole::tool, content);
    message.toolInvocationID = toolUseID;
    message.toolLabel = label;
    // A blank output is shown without a result section.
    message.toolHasResult = !isBlank(content);
    appendMessage(std::move(message));
}

void ChatViewModel::closeThinkingMessage()
{
    // The identifier is cleared even when the message is gone or already closed, so a later call
    // does nothing.
    if (const std::optional<QUuid> id = std::exchange(m_lastThinkingMessageID, std::nullopt)) {
        const int index = indexOf(*id);
        if (index >= 0 && m_messages.at(index).isPending) {
            ChatMessageModel closed = m_messages.at(index);
            closed.isPending = false;
            replaceMessage(index, std::move(closed));
        }
    }
}

void ChatViewModel::completePendingToolMessages()
{
    // Pending calls are counted, and they stand near the end.
    for (qsizetype i = m_messages.size() - 1; i >= 0 && m_pendingToolMessages > 0; --i) {
        const ChatMessageModel& message = m_messages.at(i);
        if (message.role == ChatMessageRole::tool && message.isPending)
            replaceMessage(int(i), finishedToolCall(message, false));
    }
}

void ChatViewModel::removeProcessingMessage()
{
    // The timer stops too, so a placeholder already due is not shown after this.
    m_processingTimer.stop();
    if (const std::optional<QUuid> id = std::exchange(m_processingMessageID, std::nullopt)) {
        const int index = indexOf(*id);
        if (index >= 0)
            removeMessage(index);
    }
}

bool ChatViewModel::shouldShowProcessingMessage() const
{
    // Shown only while streaming, with no placeholder yet, after something other than assistant
    // text, and while no thinking or tool call is pending, since each of those already shows
    // activity.
    return m_isStreaming && !m_processingMessageID
        && (m_messages.isEmpty() || m_messages.last().role != ChatMessageRole::assistant)
        && m_pendingThinkingMessages == 0 && m_pendingToolMessages == 0;
}

void ChatViewModel::scheduleProcessingMessage()
{
    // Restarted rather than left running, so the delay counts from the latest event.
    m_processingTimer.stop();
    if (shouldShowProcessingMessage())
        m_processingTimer.start();
}

void ChatViewModel::showProcessingMessage()
{
    // Checked again: the turn may have ended, or a pending message appeared, during the wait.
    if (!shouldShowProcessingMessage())
        return;
    ChatMessageModel message = makeMessage(ChatMessageRole::system, QStringLiteral("Processing..."));
    message.isProcessing = true;
    m_processingMessageID = message.id;
    appendMessage(std::move(message));
}

QString ChatViewModel::toolLabel(const QString& name, const QString& input)
{
    const QString trimmedName = name.trimmed();
    const QString summary = toolInputSummary(input);
    // Example: "Read" with {"file_path":"/a/b/notes.md"} gives "Read notes.md"; an input with no
    // summary gives the trimmed name alone.
    return summary.isEmpty() ? trimmedName : trimmedName + QLatin1Char(' ') + summary;
}

QString ChatViewModel::toolInputSummary(const QString& input)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QByteArray utf8 = trimmed.toUtf8();
    // Only a non-empty JSON object is searched for members; anything else falls through to the
    // first line.
    if (const auto object = json_support::parseObject(std::string_view(utf8.constData(), std::size_t(utf8.size())));
        object && !object->empty()) {
        // A path member wins over all others and is shortened to its last component.
        for (const char* key : {"file_path", "path"})
            if (const auto path = json_support::textMember(*object, key))
                return lastPathComponent(*path);
        // Otherwise the first text member among these keys.
        if (const auto text = json_support::firstTextMember(*object, {"query", "command", "pattern", "url"}))
            return *text;
    }
    // Fallback: the first non-empty line of the trimmed input, so "ls -la\nwc -l" gives "ls -la".
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    for (const QString& piece : trimmed.split(lineBreaks, Qt::SkipEmptyParts))
        return piece;
    return {};
}

// Properties -----------------------------------------------------------------------------------------

bool ChatViewModel::canSend() const
{
    // A running service blocks sending even after streaming has stopped, as during a Stop until
    // the tool exits.
    return m_isProcessReady && !m_isStreaming && !(m_chatService && m_chatService->isRunning()) && !isBlank(m_draftMessage);
}

QString ChatViewModel::statusText() const
{
    // Precedence: an error, then stopping, then ready, then connecting.
    if (m_lastError)
        return *m_lastError;
    if (isStopping())
        return QStringLiteral("Stopping\u2026");
    if (m_isProcessReady) {
        // An identifier that could not be passed on is not the session's.
        if (m_currentSessionMode.resumeSessionID && isSafeSessionID(*m_currentSessionMode.resumeSessionID))
            return QStringLiteral("Ready \u2022 SessionId: ") + *m_currentSessionMode.resumeSessionID;
        // Plain "Ready" when no identifier is held, or the identifier fails `isSafeSessionID`.
        return QStringLiteral("Ready");
    }
    // Shown while no session is ready and no error is set, including before any start.
    return QStringLiteral("Connecting to ") + displayName(m_selectedProvider) + QStringLiteral("...");
}

void ChatViewModel::refreshDerived()
{
    // Compared with the cached values, so the signals fire only when the computed value changed.
    const bool send = canSend();
    if (send != m_lastCanSend) {
        m_lastCanSend = send;
        emit canSendChanged();
    }
    QString status = statusText();
    if (status != m_lastStatusText) {
        m_lastStatusText = std::move(status);
        emit statusTextChanged();
    }
}

void ChatViewModel::setDraftMessage(const QString& text)
{
    if (text == m_draftMessage)
        return;
    m_draftMessage = text;
    emit draftMessageChanged();
    refreshDerived();
}

void ChatViewModel::setWorkingDirectoryURL(const std::optional<QUrl>& url)
{
    if (url == m_workingDirectoryURL)
        return;
    m_workingDirectoryURL = url;
    emit workingDirectoryURLChanged();
}

void ChatViewModel::setIsStreaming(bool streaming)
{
    if (streaming == m_isStreaming)
        return;
    m_isStreaming = streaming;
    emit isStreamingChanged();
    refreshDerived();
}

void ChatViewModel::setIsProcessReady(bool ready)
{
    if (ready == m_isProcessReady)
        return;
    m_isProcessReady = ready;
    emit isProcessReadyChanged();
    refreshDerived();
}

void ChatViewModel::setLastError(const std::optional<QString>& error)
{
    if (error == m_lastError)
        return;
    m_lastError = error;
    emit lastErrorChanged();
    refreshDerived();
}

void ChatViewModel::setErrorDetails(const std::optional<QString>& details)
{
    // Clearing the details also resets the chunk flag, even when they were clear already, so the
    // next chunk starts its own line.
    if (!details)
        m_errorDetailsEndsAChunk = false;
    if (details == m_errorDetails)
        return;
    m_errorDetails = details;
    emit errorDetailsChanged();
}

void ChatViewModel::setSelectedProvider(ChatProvider provider)
{
    if (provider == m_selectedProvider)
        return;
    m_selectedProvider = provider;
    emit selectedProviderChanged();
    refreshDerived();
}

void ChatViewModel::setCurrentSessionMode(const ChatSessionMode& mode)
{
    // Only the resume identifier is compared: a mode carrying the same identifier is not applied.
    if (mode.resumeSessionID == m_currentSessionMode.resumeSessionID)
        return;
    m_currentSessionMode = mode;
    emit currentSessionModeChanged();
    refreshDerived();
}

} // namespace quillora::chat
