#include "Core/Operation/movetotrash.h"

#include "Log/nrqdebug.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

MoveToTrash::MoveToTrash(const QList<QPair<quint64, QString>>& items, QObject* parent)
    : QObject(parent)
    , m_items(items)
{
}

QFuture<void> MoveToTrash::run()
{
    QStringList paths;
    for (const QPair<quint64, QString>& item : qAsConst(m_items))
        paths.append(item.second);
    return QtConcurrent::run([paths] {
        // Qt finds no trash in a data folder that does not exist yet (a new account's
        // ~/.local/share): make it first, private as the desktop makes it.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (!data.isEmpty() && !QFileInfo::exists(data) && QDir().mkpath(data))
            QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const QString& path : paths) {
            if (!QFile::moveToTrash(path))
                NrqDebug("SKV").warning() << "Could not move to the trash:" << path;
        }
    });
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
