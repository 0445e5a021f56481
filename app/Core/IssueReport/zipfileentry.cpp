/*
 * Reads a file's modification time and permission flags once at construction and then serves those
 * copies, so the setters change what this object reports and leave the file on disk alone.
 */
#include "Core/IssueReport/zipfileentry.h"

namespace QMiniZip {

// The later initialisers read m_info, so it must stay declared before them in the class.
FileEntry::FileEntry(const QString& path)
    : m_info(path)
    , m_dateTime(m_info.lastModified().toLocalTime())
    , m_permissions(static_cast<int>(m_info.permissions()))
{
}

QString FileEntry::absoluteFilePath() const
{
    return m_info.absoluteFilePath();
}

bool FileEntry::isDir() const
{
    return m_info.isDir();
}

const QFileInfo& FileEntry::fileInfo() const
{
    return m_info;
}

QDateTime FileEntry::dateTime() const
{
    return m_dateTime;
}

void FileEntry::setDateTime(const QDateTime& dateTime)
{
    m_dateTime = dateTime;
}

int FileEntry::permissions() const
{
    return m_permissions;
}

void FileEntry::setPermissions(int permissions)
{
    m_permissions = permissions;
}

} // namespace QMiniZip
