#pragma once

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
// The running loops of a thread share one frame clock that ticks every slotMs of the steady
// clock: a frame is shown at the first tick at or after it falls due, together with the frames
// of every other loop due by that tick, so that the event loop wakes once for them all and at
// most 1000 / slotMs times a second however many loops run. Waking costs far more than drawing
// a small frame does.
class FrameLoop : public QObject {
    Q_OBJECT
public:
    // `times`: when each frame is due, in milliseconds into the period, ascending; the last one
    // is the period's length. `show` is called with the frame's index.
    FrameLoop(std::vector<double> times, std::function<void(std::size_t)> show, QObject* parent = nullptr);
    ~FrameLoop() override;

    // The frame clock's period: ten frames a second at most.
    static constexpr double slotMs = 100;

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

    std::vector<double> m_times;
    std::function<void(std::size_t)> m_show;
    std::function<double()> m_now; // when set, in place of the steady clock
    QTimer m_timer;
    State m_state = State::stopped;
    double m_periodStartMs = 0;
    double m_pausedAtMs = 0; // into the period
    std::size_t m_next = 0;
    double m_tick = 0; // the frame clock's tick at which the next frame is shown
};

} // namespace platform
