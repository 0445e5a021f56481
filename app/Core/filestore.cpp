#include "Core/filestore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace NRQ {
namespace Skovel {
namespace Core {

bool FileStore::replace(const QString& path, const QByteArray& data, int mode, QString* error)
{
    QSaveFile file(path);
    // Unbuffered: a buffered write that the disk cuts short fails only in the flush inside
    // commit(), which QSaveFile does not check, and would replace the file with the part.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The temporary file gets its mode before any byte is in it.
    if (::fchmod(file.handle(), static_cast<mode_t>(mode)) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString FileStore::keepAside(const QString& path, const QByteArray& data, QString* error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    QString aside = QStringLiteral("%1.unreadable-%2").arg(path, stamp);
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = QStringLiteral("%1.unreadable-%2-%3").arg(path, stamp).arg(n);
    return replace(aside, data, 0600, error) ? aside : QString();
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
