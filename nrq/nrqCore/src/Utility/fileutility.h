#pragma once

#include <QDateTime>
#include <QtGlobal>

class QFileInfo;
class QString;

namespace NRQ {
namespace Utility {

// Reserves size bytes of disk space after the current end of the open file
// fd without changing its length. True also where the file system cannot
// reserve space; false with errno set on any other failure.
bool preallocateFile(int fd, quint64 size);

// Hands path and its parent folders up to the first folder with another
// owner to that folder's owner and group.
bool changeOwnershipForPath(const QString& path);

// 2 for a regular file or folder, 1 for another file type (error says why),
// 0 when the path cannot be examined (error gets the system's text).
int validateFileType(const QString& path, QString& error);

// Modification time in local time; invalid when the file cannot be examined.
QDateTime lastModified(const QFileInfo& info, bool noFollow);
// Modification time of a symbolic link itself; invalid for anything else.
QDateTime symlincLastModified(const QFileInfo& info);

} // namespace Utility
} // namespace NRQ
