/*
 * Sends each message of a category to the system log, when that log takes its type, and in every
 * case to the shared log store; messages from the platform layer go to the store alone. Warnings
 * and errors share the system log's Error type but keep their own levels in the store.
 */
#include "core/AppLogger.h"

#include "core/LogStore.h"

#include <platform/Log.h>
#include <platform/SystemLog.h>

namespace quillora {

namespace {

void log(const QString& category, LogLevel level, platform::SystemLog::Type type, const QString& message)
{
    if (platform::SystemLog::isEnabled(type))
        platform::SystemLog::write(type, category, message);
    LogStore::shared().append(level, category, message);
}

// Error, and any value the switch does not name, reads as error.
LogLevel levelOf(platform::SystemLog::Type type)
{
    switch (type) {
    case platform::SystemLog::Type::Debug:
        return LogLevel::debug;
    case platform::SystemLog::Type::Info:
        return LogLevel::info;
    case platform::SystemLog::Type::Error:
        break;
    }
    return LogLevel::error;
}

} // namespace

void AppLogger::takeInPlatformMessages()
{
    // This sink appends to the store only, never to the system log.
    platform::setLogSink([](platform::SystemLog::Type type, const QString& category, const QString& message) {
        LogStore::shared().append(levelOf(type), category, message);
    });
}

AppLogger::AppLogger(QString category)
    : m_category(std::move(category))
{
}

void AppLogger::debug(const QString& message) const
{
    log(m_category, LogLevel::debug, platform::SystemLog::Type::Debug, message);
}

void AppLogger::info(const QString& message) const
{
    log(m_category, LogLevel::info, platform::SystemLog::Type::Info, message);
}

void AppLogger::warning(const QString& message) const
{
    log(m_category, LogLevel::warning, platform::SystemLog::Type::Error, message);
}

void AppLogger::error(const QString& message) const
{
    log(m_category, LogLevel::error, platform::SystemLog::Type::Error, message);
}

} // namespace quillora
