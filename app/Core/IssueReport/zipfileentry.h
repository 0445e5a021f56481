#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>

namespace QMiniZip {

/// One source file of an archive: its information, with the modification time and the
/// permission flags read once when the entry is made (both may be set afterwards).
class FileEntry
{
public:
    explicit FileEntry(const QString& path);

    QString absoluteFilePath() const;
    bool isDir() const;
    const QFileInfo& fileInfo() const;

    /// Local time.
    QDateTime dateTime() const;
    void setDateTime(const QDateTime& dateTime);
    /// QFileDevice::Permissions as an int.
    int permissions() const;
    void setPermissions(int permissions);

private:
    QFileInfo m_info;
    QDateTime m_dateTime;
    int m_permissions = 0;
};

} // namespace QMiniZip
