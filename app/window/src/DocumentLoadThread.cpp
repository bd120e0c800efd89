/*
 * Runs one background worker thread, reached through shared(), that does three jobs: queued loads
 * one at a time, destroy callbacks passed to dispose(), and giving freed memory back once
 * quietBeforeTrim passes with nothing new. A load may return a follow-up, which deliver() posts as
 * a queued call to the QCoreApplication object. One mutex guards the queue, the disposal list, the
 * flags and the application pointer, and one condition variable wakes the loop. The destructor
 * stops and joins the loop, then runs any late disposals inline.
 */
#include "window/DocumentLoadThread.h"

#include <platform/FreedMemory.h>

#include <QCoreApplication>

#include <atomic>

namespace quillora {

namespace {
// Set once the thread has stopped for good (at exit): what is let go of after that is destroyed
// where it is let go of.
std::atomic<bool> stopped = false;
} // namespace

// The function-local static is built on first use and destroyed at exit, and that destruction is
// what sets stopped.
DocumentLoadThread& DocumentLoadThread::shared()
{
    static DocumentLoadThread thread;
    return thread;
}

DocumentLoadThread::DocumentLoadThread()
    : m_thread([this] { loop(); })
{
}

DocumentLoadThread::~DocumentLoadThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_wake.notify_one();
    m_thread.join(); // after what is waiting to be destroyed
    // From here on, dispose() runs each callback at once on its caller's thread.
    stopped = true;
    std::deque<std::function<void()>> late;
    {
        std::lock_guard lock(m_mutex);
        // Disposals pushed by other threads after the loop made its last check are still run here,
        // outside the lock.
        late = std::exchange(m_disposals, {});
    }
    for (std::function<void()>& destroy : late)
        destroy();
}

void DocumentLoadThread::run(std::function<std::function<void()>()> load)
{
    {
        std::lock_guard lock(m_mutex);
        // The first run records the application object and registers forgetApplication, once.
        if (!m_application) {
            m_application = QCoreApplication::instance();
            qAddPostRoutine(&DocumentLoadThread::forgetApplication);
        }
        m_queue.push_back(std::move(load));
    }
    m_wake.notify_one();
}

void DocumentLoadThread::deliver(std::function<void()> delivery)
{
    // Under the lock, so that the application object cannot start going while it is posted to.
    std::lock_guard lock(m_mutex);
    if (m_application)
        QMetaObject::invokeMethod(m_application, std::move(delivery), Qt::QueuedConnection);
}

bool DocumentLoadThread::isBusy() const
{
    std::lock_guard lock(m_mutex);
    // A pending trim counts as busy, even with nothing queued.
    return m_working || m_trimDue || !m_queue.empty() || !m_disposals.empty();
}

void DocumentLoadThread::trimSoon()
{
    {
        std::lock_guard lock(m_mutex);
        m_trimDue = true;
    }
    m_wake.notify_one();
}

void DocumentLoadThread::dispose(std::function<void()> destroy)
{
    if (stopped) {
        destroy();
        return;
    }
    DocumentLoadThread& thread = shared();
    {
        std::unique_lock lock(thread.m_mutex);
        // Callers on other threads hand the destruction to the worker. Inside a load, it runs at
        // once on the worker, and a trim is marked due.
        if (std::this_thread::get_id() != thread.m_thread.get_id()) {
            thread.m_disposals.push_back(std::move(destroy));
            lock.unlock();
            thread.m_wake.notify_one();
            return;
        }
        thread.m_trimDue = true; // once the load is over
    }
    destroy(); // a load's own leftovers
}

// Registered as a post routine, so that after the application object goes, deliveries are dropped
// and pending loads are discarded.
void DocumentLoadThread::forgetApplication()
{
    DocumentLoadThread& thread = shared();
    std::lock_guard lock(thread.m_mutex);
    thread.m_application = nullptr;
    thread.m_queue.clear();
}

void DocumentLoadThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto hasWork = [&] { return m_stopping || !m_queue.empty() || !m_disposals.empty(); };
        m_wake.wait(lock, [&] { return hasWork() || m_trimDue; });
        // New work during the quiet wait restarts the loop with m_trimDue still set, so the trim
        // waits again afterwards.
        if (!hasWork()) {
            // A trim is due: once nothing more comes for a moment.
            if (m_wake.wait_for(lock, quietBeforeTrim, hasWork))
                continue;
            m_trimDue = false;
            m_working = true;
            lock.unlock();
            platform::giveFreedMemoryBack();
        } else if (!m_disposals.empty()) {
            std::deque<std::function<void()>> disposals = std::exchange(m_disposals, {});
            m_trimDue = true;
            m_working = true;
            lock.unlock();
            for (std::function<void()>& destroy : disposals)
                destroy();
        } else if (m_stopping) {
            // Reached only when no disposals are left. The destructor already emptied the queue.
            return;
        } else {
            std::function<std::function<void()>()> load = std::move(m_queue.front());
            m_queue.pop_front();
            m_working = true;
            lock.unlock();
            std::function<void()> last = load();
            // Destroys the job and what it captured on this thread, before the follow-up is
            // posted.
            load = nullptr;
            if (last)
                deliver(std::move(last));
        }
        lock.lock();
        m_working = false;
    }
}

} // namespace quillora
