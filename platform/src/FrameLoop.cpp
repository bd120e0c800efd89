#include "platform/FrameLoop.h"

#include <QPointer>

#include <chrono>
#include <cmath>

namespace platform {

namespace {

std::vector<FrameLoop*>& runningLoops()
{
    thread_local std::vector<FrameLoop*> loops;
    return loops;
}

} // namespace

FrameLoop::FrameLoop(std::vector<double> times, std::function<void(std::size_t)> show, QObject* parent)
    : QObject(parent)
    , m_times(std::move(times))
    , m_show(std::move(show))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameLoop::tick);
}

FrameLoop::~FrameLoop()
{
    setState(State::stopped);
}

void FrameLoop::setState(State state)
{
    std::vector<FrameLoop*>& running = runningLoops();
    if (m_state == State::running && state != State::running)
        std::erase(running, this);
    else if (m_state != State::running && state == State::running)
        running.push_back(this);
    m_state = state;
}

double FrameLoop::nowMs() const
{
    if (m_now)
        return m_now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void FrameLoop::start()
{
    static const bool keptStill = qEnvironmentVariable("QUILLORA_STILL") == u"1";
    if (keptStill)
        return;
    setState(State::running);
    m_periodStartMs = nowMs();
    m_next = 0;
    schedule();
}

void FrameLoop::stop()
{
    setState(State::stopped);
    m_timer.stop();
}

void FrameLoop::pause()
{
    if (m_state != State::running)
        return;
    setState(State::paused);
    m_pausedAtMs = nowMs() - m_periodStartMs;
    m_timer.stop();
}

void FrameLoop::resume()
{
    if (m_state != State::paused)
        return;
    setState(State::running);
    m_periodStartMs = nowMs() - m_pausedAtMs;
    schedule();
}

void FrameLoop::schedule()
{
    if (m_times.empty())
        return;
    // A frame due on a tick, give or take rounding, is shown at that tick.
    const double due = m_periodStartMs + m_times[m_next];
    m_tick = std::ceil(due / slotMs - 1e-9) * slotMs;
    m_timer.start(std::max(0, int(std::ceil(m_tick - nowMs()))));
}

std::size_t FrameLoop::advance()
{
    const double period = m_times.back();
    const double into = nowMs() - m_periodStartMs;
    if (into >= 2 * period) {
        m_periodStartMs += std::floor(into / period) * period;
        m_next = 0;
    }
    // Frames whose successor is due already are skipped.
    while (m_next + 1 < m_times.size() && m_periodStartMs + m_times[m_next + 1] <= nowMs())
        ++m_next;
    const std::size_t shown = m_next;
    if (++m_next == m_times.size()) {
        m_next = 0;
        m_periodStartMs += period;
    }
    schedule();
    return shown;
}

void FrameLoop::tick()
{
    // Every loop due by this tick is moved on before any frame is shown: showing one may start or
    // stop loops. Their timers, set for the same tick, are set again for their next frames.
    const double tick = m_tick;
    std::vector<std::pair<QPointer<FrameLoop>, std::size_t>> due{{this, advance()}};
    for (FrameLoop* loop : runningLoops())
        if (loop != this && loop->m_tick <= tick)
            due.emplace_back(loop, loop->advance());
    for (const auto& [loop, frame] : due)
        if (loop && loop->m_state == State::running)
            loop->m_show(frame);
}

} // namespace platform
