#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QCoreApplication;

namespace quillora {

// The one thread the file viewer's loads run on, one after another, for the whole run. A load
// makes its buffers and its document in this thread's heap, which the next load reuses: on the
// threads of the shared pool, each load left what it freed in the heap of whichever thread ran
// it. What a load frees while its document lives lies between the document's blocks, where a
// trim gives little back and holds the heap while it looks: the heap is trimmed once a document
// is let go of. What a load made is destroyed here too, wherever its last
// owner lets go of it (dispose): a long document is millions of allocations, whose freeing would
// hold the main thread for hundreds of milliseconds, and whose heap, while it is trimmed, holds
// any thread that frees into it. Nothing waits for a load at quit: it cannot be cut short and can
// take seconds, so its result is dropped once the application object goes, and the process may
// end while it runs.
class DocumentLoadThread {
public:
    static DocumentLoadThread& shared();
    ~DocumentLoadThread();
    DocumentLoadThread(const DocumentLoadThread&) = delete;
    DocumentLoadThread& operator=(const DocumentLoadThread&) = delete;

    // Queues `load` behind those queued before it. The load returns what it delivers last (or
    // nothing), handed to the main thread as deliver() does. Main thread.
    void run(std::function<std::function<void()>()> load);
    // Hands `delivery` to the main thread's event loop now; once the application object is
    // going, drops it instead. From a load.
    void deliver(std::function<void()> delivery);
    // A load is running or waiting to run, or something is being destroyed or trimmed.
    bool isBusy() const;

    // Runs `destroy` on this thread, before the loads queued, then trims the heaps (trimSoon); at
    // once when called here or once the thread has stopped. Any thread.
    static void dispose(std::function<void()> destroy);
    // Trims the heaps on this thread once nothing was let go of for a moment (quietBeforeTrim): a
    // trim holds each heap while it walks it, a long one for a large fraction of a second, and the
    // main thread is still freeing into them right after it let go of a document. Any thread.
    void trimSoon();
    static constexpr std::chrono::milliseconds quietBeforeTrim{200};

private:
    DocumentLoadThread();
    void loop();
    static void forgetApplication();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<std::function<void()>()>> m_queue;
    std::deque<std::function<void()>> m_disposals;
    bool m_working = false;
    bool m_trimDue = false;
    bool m_stopping = false;
    QCoreApplication* m_application = nullptr; // where deliveries go, until it starts going
    std::thread m_thread;
};

} // namespace quillora
