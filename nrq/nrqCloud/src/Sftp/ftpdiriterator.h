#pragma once

#include "Sftp/fsftpinfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

class StorageFtpPrivate;

/// Walks the entries of a folder on an SFTP server and, without a delimiter, of every
/// folder below it (level by level), handing them out one at a time; a folder is listed
/// only when the walk reaches it. Its key names the walk and the next entry, so that a
/// paged listing can park it and continue where it stopped.
class FTPDirIterator
{
public:
    /// "|", the URL text, "|", prefix, "|", delimiter, "|", marker.
    static QString makeKey(const QUrl& url, const QString& prefix, const QString& delimiter, const QString& marker);

    /// Lists the start folder at once when a storage is given (may throw). A start folder
    /// that does not exist lists as empty.
    FTPDirIterator(StorageFtpPrivate* storage, const QUrl& url, const QString& prefix, const QString& delimiter,
                   const QString& marker);
    ~FTPDirIterator();

    const QString& key() const;
    void regenerateKey(const QString& marker);
    /// With the path of the next entry as marker; the queue must not be empty.
    void regenerateKey();
    /// Full server path of the next entry; only after hasNext() returned true.
    QString marker() const;
    bool isEmptyFolder() const;
    bool hasNext();
    /// The next entry; without a delimiter a folder is listed before it is returned.
    FSFtpInfo next();
    void setStorageObject(StorageFtpPrivate* storage);
    void parsePaths(const QString& folderPath, const QByteArray& listing);

    /// Walks on until the marker is the next entry (a listing continued without its parked
    /// walk); false, with the walk used up, when the marker never comes.
    bool skipTo(const QString& marker);

    FTPDirIterator(const FTPDirIterator&) = delete;
    FTPDirIterator& operator=(const FTPDirIterator&) = delete;

private:
    void listCurrent();

    StorageFtpPrivate* m_storage;
    bool m_emptyFolder = false;
    QUrl m_baseUrl;
    QUrl m_currentUrl;
    QString m_prefix;
    QString m_delimiter;
    QString m_prefixPath;
    QString m_key;
    FSFtpInfo m_current;
    QList<FSFtpInfo> m_queue;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
