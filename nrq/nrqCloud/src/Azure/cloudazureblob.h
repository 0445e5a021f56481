#pragma once

#include "Foundation/Connection/cloudhttp.h"
#include "Foundation/Connection/iarchive.h"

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

class CloudAzureBlobPrivate;

/// Storage connection of an Azure Blob storage account: block blobs in its containers,
/// every request signed with the account's shared key; large files go up as block lists,
/// archived blobs are brought back to the hot tier before they are read.
class CloudAzureBlob : public CloudHttp, public IArchive
{
public:
    /// The access tier given to uploaded blobs; the names are the "StorageClass" texts.
    enum StorageClass : int {
        Default = 0, // no tier request after an upload
        Hot = 1,
        Cool = 2,
        Archive = 3
    };

    /// Takes the private part from the private-part factory (or the provider plug-in).
    CloudAzureBlob();
    /// Takes ownership of the given private part; throws InternalError when it is null.
    explicit CloudAzureBlob(CloudAzureBlobPrivate* part);
    ~CloudAzureBlob() override;

    bool setConfig(const QVariantMap& config) override;
    /// Checks nothing and sends nothing: the configuration stays as it is.
    bool checkConfig(const QString& container, QVariantMap& config) override;

    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                          const QString& delimiter, ushort maxCount) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       const QByteArray& data, const QUuid& id) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override;
    void download(const QString& container, const QString& path, QIODevice& device,
                  QVariantMap& metadata, const QUuid& id) override;
    bool delete_(const QString& container, const QJsonObject& object) override;
    /// Refused with UnsupportedOperation: the service has no batch delete here.
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;

    /// The upload id (a digest of the path) with the metadata parked until the commit.
    QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                    const QVariantMap& metadata) override;
    /// Commits the blocks in the order of the list, then applies the tier.
    QJsonObject endMultipartUpload(const QString& container, const QString& path,
                                   const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override;
    /// Stores one uncommitted block; returns its block id as the part's tag.
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               const QByteArray& data, const QUuid& id) override;
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               QSharedPointer<QIODevice> device, qint64 size,
                               const QUuid& id) override;
    /// Sends nothing: uncommitted blocks are dropped by the service on its own.
    void abortMultipartUpload(const QString& container, const QString& path,
                              const QByteArray& uploadId) override;
    /// Committed then uncommitted blocks of this system's naming; marker is 0 on return.
    QJsonArray listPartsMultipart(const QString& container, const QString& path,
                                  const QByteArray& uploadId, quint64& marker) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            const QByteArray& data) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            QSharedPointer<QIODevice> device,
                                            qint64 size) override;

    QByteArray download(const QString& container, const QString& path, qint64 position,
                        qint64 extent, QVariantMap& metadata, const QUuid& id) override;
    void download(const QString& container, const QString& path, qint64 position, qint64 extent,
                  QIODevice& device, QVariantMap& metadata, const QUuid& id) override;
    /// Both refused with UnsupportedOperation.
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    /// A read-only service SAS link; empty when none can be made.
    QString signUrl(const QString& container, const QString& path, bool useSsl,
                    const QDateTime& expires) override;

    bool createContainers(const QJsonObject& params) override;
    bool removeContainers(const QString& name) override;
    /// Every container of the account, following the service's pages to the end.
    QJsonDocument containers() override;

    const QUrl& endpoint() const override;
    void setEndpoint(const QUrl& endpoint) override;
    QUrl defaultEndpoint() const override;

    /// Starts bringing an archived blob back to the hot tier; the options are not read.
    void prepareForDownload(const QString& container, const QString& path,
                            const QJsonObject& options) override;
    /// False while the service still reports the blob in the archive tier.
    bool checkReadyForDownload(const QString& container, const QString& path) override;
    /// Puts the blob back into the archive tier.
    void finalizeDownloaded(const QString& container, const QString& path) override;

    /// Sets the blob's access tier; Default sends nothing.
    void setBlobTier(const QString& container, const QString& path, StorageClass tier);

    CloudAzureBlob(const CloudAzureBlob&) = delete;
    CloudAzureBlob& operator=(const CloudAzureBlob&) = delete;

protected:
    CloudAzureBlobPrivate* d_func() const { return d; }

private:
    CloudAzureBlobPrivate* d;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
