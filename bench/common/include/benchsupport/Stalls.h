#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace benchsupport {

// How a stretch of time went: its largest gap (ms), how many gaps were over a frame (16 ms), and
// how long it was (ms).
struct Settling {
    double largestGap = 0;
    int overFrame = 0;
    double milliseconds = 0;
};

// The machine's own stalls: a thread that only spins, timed until `done`, sees gaps of its own
// when the machine is shared. The peer of the event loop's gaps.
template <typename Done> Settling spinUntil(Done done)
{
    const auto ms = [](qint64 nanoseconds) { return double(nanoseconds) / 1e6; };
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    Settling spun;
    volatile std::uint64_t work = 0;
    while (!done(clock)) {
        for (int i = 0; i < 1000; ++i)
            work = work + std::uint64_t(i);
        const qint64 now = clock.nsecsElapsed();
        spun.largestGap = std::max(spun.largestGap, ms(now - last));
        spun.overFrame += ms(now - last) > 16;
        last = now;
    }
    spun.milliseconds = ms(clock.nsecsElapsed());
    return spun;
}

inline Settling spin(double milliseconds)
{
    return spinUntil([milliseconds](const QElapsedTimer& clock) { return clock.nsecsElapsed() >= qint64(milliseconds * 1e6); });
}

// The same beside what is measured, on a thread of its own for as long as it lives.
class SpinningThread {
public:
    SpinningThread()
        : m_thread([this] { m_spun = spinUntil([this](const QElapsedTimer&) { return m_stop.load(std::memory_order_relaxed); }); })
    {
    }
    ~SpinningThread() { largestGap(); }
    double largestGap()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        return m_spun.largestGap;
    }

private:
    std::atomic<bool> m_stop = false;
    Settling m_spun;
    std::thread m_thread;
};

} // namespace benchsupport
