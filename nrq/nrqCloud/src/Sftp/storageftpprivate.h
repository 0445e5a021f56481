#pragma once

#include "Sftp/sftpknownhosts.h"
#include "Sftp/storagenetworkprivate.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

class QBuffer;
class QIODevice;

namespace curlpp {
class Easy;
}

namespace NRQ {
namespace Cloud {
namespace Api {

struct SftpCall;

/// The libcurl request layer of the SFTP storage: the login settings (root folder, user,
/// password, keep-alive), one libcurl handle per request, and every request the storage
/// makes (the reachability check, quote commands, listings, downloads, uploads, folder
/// creation and deletion), each run in one frame of retries, failure mapping, logged
/// traces and rewinding of the caller's device. Every server's host key is checked.
class StorageFtpPrivate : public StorageNetwork::StorageNetworkPrivate
{
public:
    StorageFtpPrivate();
    ~StorageFtpPrivate() override;

    virtual bool setConfig(const QVariantMap& config) = 0;
    /// A hook before the login; returns true.
    virtual bool authUserPwd(const QString& path);
    /// Sets the login on a handle: user name and password, each as given.
    virtual bool auth(const QSharedPointer<curlpp::Easy>& handle);

    /// Stores the root folder with a trailing "/" (an empty path becomes "/").
    void setPath(const QString& path);
    QString path() const;
    void setUserName(const QString& name);
    QString userName() const;
    void setUserPass(const QString& password);
    QString userPass() const;
    void setKeepAlive(bool keepAlive);
    bool keepAlive() const;

    SftpKnownHosts& knownHosts();
    const SftpKnownHosts& knownHosts() const;

    /// Logs in and runs "PWD" at the root; throws InternalError with the failure's message,
    /// or the SslProblem of a host key that is not trusted.
    void checkConfig(const QString& container);
    /// Whether the login and "PWD" at the root succeed; the failure's message otherwise.
    bool isHostReachable(QString& error);

    /// The handle of one request with URL, port, reuse rule, host-key check and login set.
    QSharedPointer<curlpp::Easy> createRequest(const QUrl& url, QIODevice* body, QIODevice* header, QIODevice* trace,
                                               const QUuid& id);

    /// Runs quote commands at the folder of the URL; an empty list sends nothing.
    void quote(const QUrl& url, const QStringList& commands, QIODevice* output, const QUuid& id);
    void quote(const QUrl& url, const QStringList& commands, QByteArray& output, const QUuid& id);
    /// Names of a folder's entries, one a line.
    void dirListOnly(const QUrl& url, QIODevice* output, const QUuid& id);
    void dirListOnly(const QUrl& url, QByteArray& output, const QUuid& id);
    /// The file, or for a URL ending with "/" the folder's long-format listing; the file's
    /// modification time as the read found it into modified, when given.
    void get(const QUrl& url, QIODevice* output, const QUuid& id, qint64* modified = nullptr);
    void get(const QUrl& url, QByteArray& output, const QUuid& id);
    /// Bytes first to last of the file, both included; modified as above.
    void get(const QUrl& url, qint64 first, qint64 last, QIODevice* output, const QUuid& id,
             qint64* modified = nullptr);

    /// A file's size and modification time (seconds; -1 when the server tells none).
    struct FileState
    {
        qint64 size = 0;
        qint64 modified = -1;
    };
    /// The file's state as the server tells it now; throws as a download would for a
    /// file that is not there.
    FileState stat(const QUrl& url, const QUuid& id);
    /// Writes size bytes of the source to the URL and sets the permissions of the
    /// metadata; a failed upload leaves no partial file behind when it can remove it.
    void upload(const QUrl& url, QSharedPointer<QIODevice> source, qint64 size, const QVariantMap& metadata,
                const QUuid& id);

    /// Creates every missing folder of path below the base URL, one level at a time.
    void mkpath(const QUrl& base, const QString& path, const QString& separator = QStringLiteral("/"));
    /// Removes a file, or an empty folder (path ending with "/"), below the base URL and
    /// then the folders above it that it left empty, never the first level below the base.
    void delete_(const QUrl& base, const QString& path);

    /// The host key the server offers, fetched without logging in.
    SftpHostKey serverHostKey();

    /// The quoted, escaped path argument of a quote command.
    static QString quotedPath(const QString& path);

protected:
    /// Runs after every attempt, however it ended (the key file goes here).
    virtual void endOfTransfer();
    /// The text that explains a refused login (libcurl's code 67) better than libcurl's.
    void setLoginRefusalHint(const QString& hint);

private:
    /// The URL as libcurl is given it: with the server's port.
    QUrl withPort(const QUrl& url) const;
    void perform(SftpCall& call);
    void attempt(SftpCall& call, QBuffer& trace);
    bool folderExists(const QUrl& folder);
    QUrl cacheKey(const QUrl& folder) const;
    void removePartialUpload(const QUrl& url);

    QString m_path;
    QString m_userName;
    QString m_userPass;
    bool m_keepAlive = false;
    SftpKnownHosts m_knownHosts;
    QString m_loginHint;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
