#pragma once

#include "Sftp/sftphostkey.h"
#include "Sftp/storagenetwork.h"

namespace NRQ {
namespace Cloud {
namespace Api {

class StorageSftpPrivate;

/// The storage connection of an SFTP server: one storage area, the folder named by the
/// "Path" setting, holding files and folders (the container argument is not used).
/// Listings are resumable page by page; uploads set the file's permissions and explain
/// the server's refusals; downloads bring the permissions back. Every object path is
/// kept inside the storage folder. Multipart uploads, batch deletion and signed links
/// are not offered (UnsupportedOperation).
class StorageSftp : public StorageNetwork
{
public:
    /// The private part comes from the private-part factory (or the provider plug-in).
    explicit StorageSftp(Type type = TypeSftp);
    /// Takes ownership of the private part.
    StorageSftp(Type type, StorageSftpPrivate* part);
    ~StorageSftp() override;

    /// Applies "Path", "User", "Password", "PrivateKey", "Address", "Port", "KeepAlive",
    /// "UseProxy" and "CloudId"; true only when "User", "Address" and "CloudId" are there.
    bool setConfig(const QVariantMap& config) override;
    /// Applies the configuration and checks that the server answers at the storage folder.
    bool checkConfig(const QString& container, QVariantMap& config) override;
    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                          const QString& delimiter, ushort maxCount) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       const QByteArray& data, const QUuid& id) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override;
    void download(const QString& container, const QString& path, QIODevice& device, QVariantMap& metadata,
                  const QUuid& id) override;
    bool delete_(const QString& container, const QJsonObject& object) override;
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;
    QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                    const QVariantMap& metadata) override;
    QJsonObject endMultipartUpload(const QString& container, const QString& path, const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override;
    QByteArray uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                               quint64 partNumber, const QByteArray& data, const QUuid& id) override;
    QByteArray uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                               quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size,
                               const QUuid& id) override;
    void abortMultipartUpload(const QString& container, const QString& path, const QByteArray& uploadId) override;
    QJsonArray listPartsMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                                  quint64& marker) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            const QByteArray& data) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            QSharedPointer<QIODevice> device, qint64 size) override;
    QByteArray download(const QString& container, const QString& path, qint64 position, qint64 extent,
                        QVariantMap& metadata, const QUuid& id) override;
    void download(const QString& container, const QString& path, qint64 position, qint64 extent,
                  QIODevice& device, QVariantMap& metadata, const QUuid& id) override;
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    QString signUrl(const QString& container, const QString& path, bool useSsl, const QDateTime& expires) override;

    void setAddress(const QString& address) override;
    QString address() const override;
    void setPort(unsigned short port) override;
    unsigned short port() const override;
    unsigned short defaultPort() const override;
    void setKeepAlive(bool keepAlive) override;
    bool keepAlive() const override;
    bool defaultKeepAlive() const override;
    void setUseProxy(bool useProxy) override;
    bool useProxy() override;
    bool defaultUseProxy() const override;

    virtual void setPath(const QString& path);
    virtual QString path() const;
    /// Stores the name without blanks at either end.
    virtual void setUser(const QString& user);
    virtual QString user() const;
    virtual void setPassword(const QString& password);
    virtual QString password() const;
    virtual void setPrivateKey(const QByteArray& key);
    virtual QByteArray privateKey() const;

    /// The host key the server offers, fetched without logging in, for the trust question.
    SftpHostKey serverHostKey();
    /// Stores the key as the trusted key of the server in the known-hosts file.
    bool trustHostKey(const SftpHostKey& key);
    /// The known-hosts file the connection checks the server against.
    QString knownHostsFile() const;

    StorageSftpPrivate* part() const;

private:
    QUrl rootUrl() const;
    /// The whole file, or bytes position .. position + extent, into the device; the
    /// file's permissions into the metadata.
    void downloadInto(const QString& path, bool ranged, qint64 position, qint64 extent, QIODevice& device,
                      QVariantMap& metadata, const QUuid& id);
    /// The server path of an object path inside the storage folder; throws when it leaves it.
    QString serverPath(const QString& objectPath) const;

    StorageSftpPrivate* m_private;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
