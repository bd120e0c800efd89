#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace platform {

// An endless animation drawn as a fixed set of frames per period: each frame is shown when it
// is due, on a precise single-shot timer, and nothing wakes the event loop in between. After the
// loop stalled for a period or more it goes on from where it should be by now. Paused, it keeps
// its place in the period. With QUILLORA_STILL=1 in the environment no loop starts (screenshots,
// the idle benchmark's baseline).
//
// The running loops of a thread keep one time: when one shows a frame, each other loop whose
// frame falls due within a display refresh (togetherMs) shows its own with it, so that the event
// loop wakes once for them all.
class FrameLoop : public QObject {
    Q_OBJECT
public:
    // `times`: when each frame is due, in milliseconds into the period, ascending; the last one
    // is the period's length. `show` is called with the frame's index.
    FrameLoop(std::vector<double> times, std::function<void(std::size_t)> show, QObject* parent = nullptr);
    ~FrameLoop() override;

    // A display shows a frame at its next refresh, 60 times a second: a frame shown up to one
    // refresh early is seen at the refresh it would have been seen at, or the one before.
    static constexpr double togetherMs = 1000.0 / 60;

    // From the beginning of the period.
    void start();
    void stop();
    void pause();
    void resume();
    enum class State { stopped, paused, running };
    State state() const { return m_state; }
    // Where the loop reads the time (milliseconds from any fixed point) instead of the steady
    // clock: a test's own, so that which frame is due never depends on the machine's load.
    void setClock(std::function<double()> nowMs) { m_now = std::move(nowMs); }

private:
    double nowMs() const;
    void setState(State state);
    void schedule();
    void tick();
    // The frame due now, and the period's place after it: the next frame to show.
    std::size_t advance();
    bool dueWithin(double ms) const;

    std::vector<double> m_times;
    std::function<void(std::size_t)> m_show;
    QElapsedTimer m_clock;
    std::function<double()> m_now; // when set, in place of m_clock
    QTimer m_timer;
    State m_state = State::stopped;
    double m_periodStartMs = 0;
    double m_pausedAtMs = 0; // into the period
    std::size_t m_next = 0;
};

} // namespace platform
