/*
 * Builds the failure texts shown to the user. A reported cause is used when it says something;
 * otherwise the local functions look for one in the state of the file's folder, and the provider
 * function falls back to the error code. The functions keep no state, and an empty text between
 * them means that no cause was found.
 */
#include "Core/Operation/failuretext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <sys/statvfs.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// Below this a file system counts as full: no part of a transfer fits any more.
constexpr unsigned long long FullBelow = 1024 * 1024;

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Skovel::Core::Operation::FailureText", text);
}

} // namespace

QString folderCause(const QString& path)
{
    // The checks run from the most basic cause on: a missing folder would also fail the later
    // tests and be given the wrong reason.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return tr("the folder %1 no longer exists").arg(folder.filePath());
    if (!folder.isWritable())
        return tr("the folder %1 is read-only (permission denied)").arg(folder.filePath());
    // Counts the blocks open to ordinary users: 200 blocks of 4096 bytes are 819200 and count as
    // full, 256 such blocks are exactly the limit and do not. If the call fails, no cause is
    // given.
    struct statvfs space;
    if (::statvfs(QFile::encodeName(folder.filePath()).constData(), &space) == 0
        && static_cast<unsigned long long>(space.f_bavail) * space.f_frsize < FullBelow)
        return tr("no space left on the device, the disk is full");
    return QString();
}

bool saysNothing(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || trimmed.compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) == 0;
}

QString fileFailure(const QString& path, const QString& reported)
{
    QString cause = reported.trimmed();
    if (saysNothing(cause)) {
        const QString found = folderCause(path);
        cause = found.isEmpty() ? tr("the file could not be written") : found;
    }
    // A cause that already names the path is returned alone, so the path does not appear twice.
    if (cause.contains(path))
        return cause;
    return tr("%1: %2").arg(path, cause);
}

QString localFailure(const QString& path, const QString& text, const QString& reason)
{
    QString cause = reason.trimmed();
    if (saysNothing(cause))
        cause = folderCause(path);
    if (cause.isEmpty())
        cause = tr("Unknown error");
    return tr("%1: %2 (%3)").arg(path, text, cause);
}

QString systemReason(int error)
{
    // Zero means no error; the empty text lets localFailure() search for a cause itself.
    if (error == 0)
        return QString();
    char buffer[256];
    // The returned pointer is used, not the buffer, because the GNU strerror_r() may return a
    // constant text and leave the buffer untouched.
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

QString providerFailure(const QString& item, const QString& message, int code)
{
    const QString cause = saysNothing(message)
                              ? tr("the storage provider reported a failure (error code %1)").arg(code)
                              : message.trimmed();
    if (item.isEmpty() || cause.contains(item))
        return cause;
    return tr("%1: %2").arg(item, cause);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
