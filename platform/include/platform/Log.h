#pragma once

#include "platform/SystemLog.h"

#include <QString>

#include <functional>

namespace platform {

// The messages of this layer itself (a settings file that cannot be saved, say). Each goes to the
// system log and to the sink the application installs, its session log, which lies above this
// layer; without a sink, to the system log alone. Any thread.
using LogSink = std::function<void(SystemLog::Type type, const QString& category, const QString& message)>;

void setLogSink(LogSink sink);
void log(SystemLog::Type type, const QString& category, const QString& message);

} // namespace platform
