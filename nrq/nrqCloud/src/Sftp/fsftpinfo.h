#pragma once

#include <QDateTime>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// One entry of a long-format directory listing line as SFTP servers send it (mode,
/// link count, owner, group, size, date, name): folder and link flags, permissions,
/// size, modification time, name and the entry's full path.
class FSFtpInfo
{
public:
    /// An empty, invalid entry.
    FSFtpInfo();
    /// Parses the trimmed line; folderPath is the decoded path of the listed folder.
    FSFtpInfo(const QString& line, const QString& folderPath);

    /// The line parsed and names neither "." nor "..".
    bool isValid() const;
    bool isLink() const;
    bool isFolder() const;
    quint64 size() const;
    const QString& owner() const;
    const QString& group() const;
    /// Everything after the date, trimmed; a link keeps the arrow and its target.
    const QString& name() const;
    /// The folder path with "/", the name and, for a folder, "/"; empty when invalid.
    const QString& path() const;
    /// Local time; invalid when the date does not parse.
    const QDateTime& lastModified() const;
    /// QFileDevice::Permission flags of the owner, group and other triads.
    const int& permissions() const;

    bool parse(const QString& line);
    /// Reads the ten-character mode field; its type character is taken off the text.
    bool parsePerm(QString& mode);
    bool parseSize(const QString& field);
    /// Always true; an unreadable date leaves the time invalid.
    bool parseModDate(const QString& text);

private:
    bool m_valid = false;
    bool m_link = false;
    bool m_folder = false;
    quint64 m_size = 0;
    QString m_owner;
    QString m_group;
    QString m_name;
    QString m_path;
    QDateTime m_lastModified;
    int m_permissions = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
