#include "Core/Log/logsrotatemanager.h"

#include "Core/Settings/settingsmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Log {

LogsRotateManager& LogsRotateManager::instance()
{
    static LogsRotateManager manager;
    return manager;
}

void LogsRotateManager::rotate(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.log")});
    if (entries.isEmpty())
        return;
    // Read only when there is something to judge: this may be the settings' first use.
    const int retention = Settings::SettingsManager::instance().logsRotateTimeOut();
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& entry : entries) {
        if (retention <= entry.lastModified().daysTo(now))
            QFile::remove(entry.filePath());
    }
}

} // namespace Log
} // namespace Core
} // namespace Skovel
} // namespace NRQ
