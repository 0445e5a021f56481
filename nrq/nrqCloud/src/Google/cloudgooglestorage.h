#pragma once

#include "Foundation/Connection/cloudhttp.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudGoogleStoragePrivate;

/// Storage connection of a Google Cloud Storage account over the XML interface: requests
/// signed with an HMAC key or carrying an OAuth2 token of a service account or of an
/// installed application; large files go up as one resumable upload.
class CloudGoogleStorage : public CloudHttp
{
public:
    /// Takes the private part from the private-part factory (or the provider plug-in).
    CloudGoogleStorage();
    /// Takes ownership of the given private part; throws InternalError when it is null.
    explicit CloudGoogleStorage(CloudGoogleStoragePrivate* part);
    ~CloudGoogleStorage() override;

    bool setConfig(const QVariantMap& config) override;
    /// Checks nothing and sends nothing: the configuration stays as it is.
    bool checkConfig(const QString& container, QVariantMap& config) override;

    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                          const QString& delimiter, ushort maxCount) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       const QByteArray& data, const QUuid& id) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override;
    /// Throws DataWritingError, sending nothing, when the device is not writable.
    void download(const QString& container, const QString& path, QIODevice& device, QVariantMap& metadata,
                  const QUuid& id) override;
    /// A missing object counts as deleted.
    bool delete_(const QString& container, const QJsonObject& object) override;
    /// Refused with UnsupportedOperation: the service has no batch delete here.
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;

    /// Opens a resumable upload; its id is the service's upload id.
    QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                    const QVariantMap& metadata) override;
    /// Sends the bytes still held back and the total size; the part list is not read.
    QJsonObject endMultipartUpload(const QString& container, const QString& path, const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override;
    /// Appends the part to the upload: parts must come in order, one at a time. Only
    /// whole 256 KiB granules are sent before the end; the rest is held back.
    QByteArray uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                               quint64 partNumber, const QByteArray& data, const QUuid& id) override;
    QByteArray uploadMultipart(const QString& container, const QString& path, const QByteArray& uploadId,
                               quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size,
                               const QUuid& id) override;
    /// Forgets the upload; nothing is sent (the service drops unfinished uploads itself).
    void abortMultipartUpload(const QString& container, const QString& path, const QByteArray& uploadId) override;
    /// Always empty with marker 0: a resumable upload has no parts to list, so a resume
    /// begins a new upload.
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
    /// Both refused with UnsupportedOperation.
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    /// A signed GET link; empty when none can be made (installed applications make none).
    QString signUrl(const QString& container, const QString& path, bool useSsl, const QDateTime& expires) override;

    /// Needs "Name", "Region" and "StorageType"; false, sending nothing, without them.
    bool createContainers(const QJsonObject& params) override;
    /// An empty bucket's removal; true once the service accepted it.
    bool removeContainers(const QString& name) override;
    /// The buckets of the account (of its project for the token types).
    QJsonDocument containers() override;

    const QUrl& endpoint() const override;
    void setEndpoint(const QUrl& endpoint) override;
    QUrl defaultEndpoint() const override;

    /// The request engine, which holds the credentials and the token state.
    CloudGoogleStoragePrivate* privatePart() const { return d; }

    CloudGoogleStorage(const CloudGoogleStorage&) = delete;
    CloudGoogleStorage& operator=(const CloudGoogleStorage&) = delete;

private:
    /// Sends one chunk of a resumable upload from the upload's offset and records what the
    /// service kept; the bytes it did not keep are held back with the remainder.
    QByteArray sendChunk(const QString& container, const QString& path, const QByteArray& uploadId,
                         quint64 offset, QSharedPointer<QIODevice> body, qint64 size, const QByteArray& remainder,
                         const QUuid& id);

    CloudGoogleStoragePrivate* d;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
