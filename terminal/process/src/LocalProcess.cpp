/*
 * Runs a child on a pseudo-terminal and ties it to the Qt event loop. startProcess sets up three
 * watches: a read notifier, a write notifier that is off until a write would block, and an exit
 * watch (a pidfd notifier, or a timer when no pidfd is available). Output is read in chunks of up
 * to readSize and goes to the delegate. Sends wait in a deque whose bytes are capped per kind, and
 * text held by sendWhenReading goes ahead of any later send. At the child's end, leftover output
 * is drained before processTerminated, and release passes an unreaped child's descriptors to the
 * reaper.
 */
#include "terminal/process/LocalProcess.h"

#include "ProcessTesting.h"
#include "Reaper.h"
#include "terminal/Log.h"
#include "terminal/process/ShellEnvironment.h"

#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <termios.h>
#include <unistd.h>

namespace terminal {

namespace {

// When false, startProcess skips pidfd_open and watches for the child's end with exitPoll_
// instead; set through testing::setPidfdAllowed.
std::atomic<bool> pidfdAllowed{true};

// Rounds of reading after the child has ended: what it wrote before its end is in the
// terminal's buffer, which holds far less than this.
constexpr int drainRounds = 8;

// Period of the exit timer used without a pidfd, so a child's end is noticed up to 50 ms late.
constexpr int exitPollMs = 50;

void debugLine(const std::string& line)
{
    std::fputs((line + '\n').c_str(), stdout);
    std::fflush(stdout);
}

// Renders bytes as decimal numbers for the debug lines, e.g. "hi" becomes "[104, 105]".
std::string describe(std::span<const std::uint8_t> bytes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ", ";
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

} // namespace

void testing::setPidfdAllowed(bool allowed)
{
    pidfdAllowed = allowed;
}

LocalProcess::LocalProcess(LocalProcessDelegate* delegate, QObject* parent)
    : QObject(parent)
    , delegate_(delegate)
{
}

// An unreaped child goes to the reaper, so destruction never waits for it.
LocalProcess::~LocalProcess()
{
    release();
}

int LocalProcess::pendingReleases()
{
    return reaper::pending();
}

void LocalProcess::startProcess(const std::string& executable, const std::vector<std::string>& args,
                                const std::optional<std::vector<std::string>>& environment,
                                const std::optional<std::string>& execName,
                                const std::optional<std::string>& currentDirectory)
{
    if (running_)
        return;
    release(); // a child whose output ended before it did
    // Without a delegate the child starts with a default-constructed WindowSize.
    const WindowSize size = delegate_ ? delegate_->getWindowSize() : WindowSize{};
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(execName.value_or(executable));
    argv.insert(argv.end(), args.begin(), args.end());
    const auto child = pseudo_terminal::spawn(
        executable, argv, environment ? *environment : terminalEnvironment("xterm-256color", true),
        currentDirectory, size);
    // A failed spawn leaves every member as it was, so running() stays false.
    if (!child)
        return;
    pid_ = child->pid;
    masterFd_ = child->masterFd;
    running_ = true;
    sawOutput_ = false;
    reaped_ = false;

    // The C library's header for this call lacks C linkage in C++; the call is a bare system call.
    pidfd_ = pidfdAllowed ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
    // A readable pidfd means the child has ended; childMayHaveExited still confirms with waitpid,
    // since the timer calls it blindly.
    if (pidfd_ >= 0) {
        exitNotifier_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
        connect(exitNotifier_.get(), &QSocketNotifier::activated, this, &LocalProcess::childMayHaveExited);
    } else {
        exitPoll_ = std::make_unique<QTimer>();
        connect(exitPoll_.get(), &QTimer::timeout, this, &LocalProcess::childMayHaveExited);
        exitPoll_->start(exitPollMs);
    }
    readNotifier_ = std::make_unique<QSocketNotifier>(masterFd_, QSocketNotifier::Read);
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { readAvailable(false); });
    writeNotifier_ = std::make_unique<QSocketNotifier>(masterFd_, QSocketNotifier::Write);
    // Enabled only once a write returns EAGAIN; a writable master would otherwise wake the loop
    // continually.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, &LocalProcess::writePending);
}

void LocalProcess::readAvailable(bool drain)
{
    // The delegate may destroy this object inside dataReceived; once self is null, no member may
    // be touched.
    const QPointer<LocalProcess> self(this);
    readBuffer_.resize(readSize);
    for (int round = 0; masterFd_ >= 0 && round < (drain ? drainRounds : 1); ++round) {
        std::size_t length = 0;
        bool ended = false;
        // Fills the buffer before delivering. With 300 KiB ready, a normal wake-up delivers one
        // 128 KiB chunk and leaves the rest for the next activation, while a drain delivers 128,
        // 128 and 44 KiB in three rounds.
        while (length < readSize) {
            const ssize_t n = ::read(masterFd_, readBuffer_.data() + length, readSize - length);
            if (n > 0) {
                length += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // EAGAIN: all read for now. EIO (or 0): every holder of the other side is gone.
                ended = !(n < 0 && errno == EAGAIN);
                break;
            }
        }
        if (length) {
            deliver(std::span(readBuffer_.data(), length));
            if (!self)
                return;
            // A chunk may come as the child turns line mode off, so held text is checked after
            // each one.
            sendHeldTextWhenReading();
        }
        if (ended) {
            endOutput();
            return;
        }
        // A short read means the terminal is empty for now; only a full buffer warrants another
        // round.
        if (length < readSize)
            return;
    }
}

void LocalProcess::deliver(std::span<const std::uint8_t> chunk)
{
    totalRead_ += chunk.size();
    sawOutput_ = true;
    if (debugIO_) {
        debugLine("[READ] count=" + std::to_string(chunk.size()) + " received from host total="
                  + std::to_string(totalRead_));
    }
    if (loggingDir_)
        dump(chunk);
    if (delegate_)
        delegate_->dataReceived(chunk);
}

void LocalProcess::dump(std::span<const std::uint8_t> chunk)
{
    // Each chunk gets its own file. The counter advances only when the chunk was fully written and
    // closed, so a failed file's name is reused and truncated by the next chunk.
    const std::string path = *loggingDir_ + "/log-" + std::to_string(logFileCounter_);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < chunk.size();) {
        const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    // Captured before close, which could change errno.
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (written)
        ++logFileCounter_;
    else
        logDiagnostic("Got error while logging data dump to " + path + ": " + std::strerror(error));
}

// Output ended, but the child may not yet be reaped: sends now return notRunning, while the exit
// watch stays on to report the end.
void LocalProcess::endOutput()
{
    closeMaster();
    running_ = false;
}

void LocalProcess::closeMaster()
{
    readNotifier_.reset();
    writeNotifier_.reset();
    dropPending();
    if (masterFd_ >= 0)
        ::close(masterFd_);
    masterFd_ = -1;
}

void LocalProcess::childMayHaveExited()
{
    int status = 0;
    pid_t result;
    do
        result = ::waitpid(pid_, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    // WNOHANG gives 0 while the child lives; the timer path lands here every 50 ms until then.
    if (result == 0)
        return;
    exitNotifier_.reset();
    exitPoll_.reset();
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
    reaped_ = true;

    const QPointer<LocalProcess> self(this);
    // Output written before the end reaches dataReceived before processTerminated is called.
    readAvailable(true);
    if (!self)
        return;
    // ECHILD: someone else reaped it, and its status is lost.
    const std::optional<int> code = result == pid_ ? std::optional(pseudo_terminal::decodeWaitStatus(status))
                                                   : std::nullopt;
    if (delegate_)
        delegate_->processTerminated(*this, code);
    // processTerminated may destroy or release this instance.
    if (!self)
        return;
    running_ = false;
    dropPending();
}

void LocalProcess::release()
{
    readNotifier_.reset();
    writeNotifier_.reset();
    exitNotifier_.reset();
    exitPoll_.reset();
    dropPending();
    // The pidfd and master now belong to the reaper and are set to -1, so closeMaster below leaves
    // them open; running_ becomes the reaper's stop flag, so only a live child is told to end.
    if (!reaped_) {
        reaper::release(pid_, pidfd_, masterFd_, running_);
        pidfd_ = -1;
        masterFd_ = -1;
        reaped_ = true;
    }
    closeMaster();
    running_ = false;
    pid_ = 0;
}

void LocalProcess::terminate()
{
    // Only while unreaped: after waitpid the pid may belong to another process.
    if (!reaped_ && pid_ > 0)
        ::kill(pid_, SIGTERM);
}

void LocalProcess::setWindowSize(WindowSize size)
{
    if (running_ && masterFd_ >= 0)
        pseudo_terminal::setWindowSize(masterFd_, size);
}

LocalProcess::SendResult LocalProcess::send(std::string_view text, SendKind kind)
{
    return send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kind);
}

LocalProcess::SendResult LocalProcess::send(std::span<const std::uint8_t> data, SendKind kind)
{
    if (!running_ || masterFd_ < 0)
        return SendResult::notRunning;
    // What was sent first goes first.
    sendHeldText();
    // Each cap counts only its own kind: with 10 bytes short of 1 MiB of input waiting, an 11-byte
    // key is dropped while a paste still queues.
    if (kind == SendKind::input && queuedInput_ + data.size() > maxQueuedInput) {
        logDiagnostic("Dropped " + std::to_string(data.size())
                      + " bytes for the child: it has not read the 1 MiB already waiting");
        return SendResult::dropped;
    }
    if (kind == SendKind::paste && queuedPaste_ + data.size() > maxQueuedPaste) {
        logDiagnostic("Refused a paste of " + std::to_string(data.size())
                      + " bytes: more than 16 MiB would be waiting for the child");
        return SendResult::refused;
    }
    const std::size_t index = sendCount_++;
    if (debugIO_)
        debugLine("[SEND-" + std::to_string(index) + "] Queuing data to client: " + describe(data) + " ");
    // An empty send still counts in sendCount_ and the debug output but queues nothing.
    if (data.empty())
        return SendResult::queued;
    pending_.push_back(Pending{std::vector<std::uint8_t>(data.begin(), data.end()), 0, kind, index});
    (kind == SendKind::input ? queuedInput_ : queuedPaste_) += data.size();
    // Only a new first entry writes at once; otherwise an earlier write is already waiting on the
    // notifier.
    if (pending_.size() == 1)
        writePending();
    return SendResult::queued;
}

void LocalProcess::writePending()
{
    while (!pending_.empty() && masterFd_ >= 0) {
        Pending& front = pending_.front();
        // A partial write advances the offset and keeps the entry at the front, so sends reach the
        // child in order.
        const ssize_t n = ::write(masterFd_, front.bytes.data() + front.offset, front.bytes.size() - front.offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            writeNotifier_->setEnabled(true);
            return;
        }
        if (n < 0) {
            logDiagnostic("Error writing data to the child, errno=" + std::to_string(errno));
            // Any other error discards everything queued and any held text.
            dropPending();
            break;
        }
        front.offset += static_cast<std::size_t>(n);
        total_ += static_cast<std::size_t>(n);
        (front.kind == SendKind::input ? queuedInput_ : queuedPaste_) -= static_cast<std::size_t>(n);
        if (front.offset == front.bytes.size()) {
            if (debugIO_)
                debugLine("[SEND-" + std::to_string(front.index) + "] completed bytes=" + std::to_string(total_));
            pending_.pop_front();
        }
    }
    // Reached with the queue empty or the master closed.
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

void LocalProcess::sendWhenReading(std::string text, std::chrono::milliseconds quiet, std::chrono::milliseconds fallback)
{
    if (!running_)
        return;
    // A later call replaces held text not yet sent and restarts the fallback.
    heldText_ = std::move(text);
    heldQuiet_ = quiet;
    heldDeadline_ = QDeadlineTimer(fallback);
    if (!heldTextTimer_) {
        heldTextTimer_ = std::make_unique<QTimer>();
        heldTextTimer_->setSingleShot(true);
        connect(heldTextTimer_.get(), &QTimer::timeout, this, &LocalProcess::sendHeldText);
    }
    sendHeldTextWhenReading();
}

// Line mode off is the sign of a line editor reading the terminal (the terminal no longer
// echoes); the pseudo-terminal's two sides share their modes.
bool LocalProcess::terminalInLineMode() const
{
    termios modes{};
    // A closed master or a failing tcgetattr counts as line mode off, so held text goes once
    // output has been seen.
    return masterFd_ >= 0 && ::tcgetattr(masterFd_, &modes) == 0 && (modes.c_lflag & ICANON);
}

void LocalProcess::sendHeldTextWhenReading()
{
    if (!heldText_)
        return;
    if (sawOutput_ && !terminalInLineMode()) {
        sendHeldText();
        return;
    }
    // With quiet 300 ms, output seen and 1 s of fallback left, the timer is set to 300 ms; each
    // new chunk restarts it, so the text goes after 300 ms of silence. Before any output only the
    // fallback counts, and a passed deadline gives 0.
    const auto left = heldDeadline_.remainingTimeAsDuration();
    heldTextTimer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(
        sawOutput_ ? std::min<std::chrono::nanoseconds>(heldQuiet_, left) : left));
}

void LocalProcess::sendHeldText()
{
    if (!heldText_)
        return;
    // Cleared before send, which itself calls sendHeldText and would otherwise send the same text
    // again.
    const std::string text = std::move(*heldText_);
    heldText_.reset();
    if (heldTextTimer_)
        heldTextTimer_->stop();
    send(text);
}

void LocalProcess::dropPending()
{
    // Held text is discarded with the queue whenever the child's output or life ends.
    heldText_.reset();
    if (heldTextTimer_)
        heldTextTimer_->stop();
    pending_.clear();
    queuedInput_ = 0;
    queuedPaste_ = 0;
    if (writeNotifier_)
        writeNotifier_->setEnabled(false);
}

} // namespace terminal
