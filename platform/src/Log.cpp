#include "platform/Log.h"

#include <mutex>

namespace platform {

namespace {

struct Sink {
    std::mutex mutex;
    LogSink sink;
};

// Never destroyed: objects of static lifetime (the standard user defaults) may log while the
// process ends.
Sink& installed()
{
    static auto* const sink = new Sink;
    return *sink;
}

} // namespace

void setLogSink(LogSink sink)
{
    Sink& target = installed();
    const std::lock_guard lock(target.mutex);
    target.sink = std::move(sink);
}

void log(SystemLog::Type type, const QString& category, const QString& message)
{
    SystemLog::write(type, category, message);
    LogSink sink;
    {
        Sink& source = installed();
        const std::lock_guard lock(source.mutex);
        sink = source.sink;
    }
    if (sink)
        sink(type, category, message);
}

} // namespace platform
