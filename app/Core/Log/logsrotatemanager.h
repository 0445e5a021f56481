#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Log {

/// The start-up clean-up of old log files.
class LogsRotateManager
{
public:
    static LogsRotateManager& instance();

    LogsRotateManager() = default;
    ~LogsRotateManager() = default;

    /// Deletes every "*.log" entry of the folder whose age in calendar days (midnights
    /// passed since its last change) is at least the "LogsRotateTimeOut" setting.
    void rotate(const QString& folder);
};

} // namespace Log
} // namespace Core
} // namespace Skovel
} // namespace NRQ
