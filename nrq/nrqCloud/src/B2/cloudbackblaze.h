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

class CloudBackBlazePrivate;

/// Storage connection of a Backblaze B2 account (native interface, version 1): buckets,
/// file listing, uploads whole and as large files in parts, downloads by name, deletion
/// and shared links. Containers are "bucket name|bucket id" texts; listed file names
/// carry no leading "/". The account authorizes on first use and again after B2 has
/// rejected its token.
class CloudBackBlaze : public CloudHttp
{
public:
    /// Takes the private part from the private-part factory (or the provider plug-in).
    CloudBackBlaze();

    /// Needs "AccountId", "ApplicationKey" and "CloudId"; reads "TestMode", "Endpoint" and
    /// "UseSsl" (B2 only speaks https: the key is never sent over plain http).
    bool setConfig(const QVariantMap& config) override;
    ~CloudBackBlaze() override;

    /// Does nothing: B2 accounts need no check of their configuration.
    bool checkConfig(const QString& container, QVariantMap& config) override;
    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                          const QString& delimiter, ushort maxCount) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       const QByteArray& data, const QUuid& id) override;
    /// Sends size bytes of the device from its position; the device must be able to seek,
    /// since the SHA-1 B2 asks for is read before the body.
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override;
    void download(const QString& container, const QString& path, QIODevice& device,
                  QVariantMap& metadata, const QUuid& id) override;
    /// Deletes the file the record names: the version of its "fileId" and every other
    /// version of that name, so that no older content shows up in its place. False when
    /// the retries ran out.
    bool delete_(const QString& container, const QJsonObject& object) override;
    /// B2 has no batch delete: UnsupportedOperation.
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;
    /// Starts a large file; its B2 file id is the upload id.
    QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                    const QVariantMap& metadata) override;
    QJsonObject endMultipartUpload(const QString& container, const QString& path,
                                   const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override;
    /// The part's tag: its part record (number, SHA-1, size) as indented JSON text.
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               const QByteArray& data, const QUuid& id) override;
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               QSharedPointer<QIODevice> device, qint64 size,
                               const QUuid& id) override;
    /// Cancels the large file; once it is cancelled its part addresses are forgotten. Retries
    /// that run out throw (Operation, code 0) and the large file stays at B2.
    void abortMultipartUpload(const QString& container, const QString& path,
                              const QByteArray& uploadId) override;
    /// One page of the parts B2 holds; marker 0 on return when no page follows, also when
    /// a later page failed (the failure then passes out).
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
    /// Always empty: B2 has no object header calls here.
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    /// A download link carrying a B2 download authorization. B2 scopes it to a file-name
    /// prefix: the link's token also opens every file whose name begins with this file's
    /// name (for example "a.txt.old" beside "a.txt"). Empty when there is nothing to
    /// sign or the retries ran out.
    QString signUrl(const QString& container, const QString& path, bool useSsl,
                    const QDateTime& expires) override;

    bool createContainers(const QJsonObject& params) override;
    /// Buckets are not removed through this connection: false.
    bool removeContainers(const QString& name) override;
    /// One {"Name": "bucket name|bucket id"} per bucket, snapshot buckets left out.
    QJsonDocument containers() override;

    const QUrl& endpoint() const override;
    void setEndpoint(const QUrl& endpoint) override;
    QUrl defaultEndpoint() const override;

    /// Identifies this connection object in the process-wide part-address cache.
    const QUuid& instanceId() const;
    bool testMode() const;

protected:
    CloudBackBlazePrivate* d_func() const { return d; }

private:
    QByteArray startLargeFile(const QString& container, const QString& path, const QVariantMap& metadata);
    QJsonObject partUploadRecord(const QString& container, const QByteArray& fileId, bool renew);
    void cancelQuietly(const QString& container, const QByteArray& fileId);
    void deleteVersion(const QString& fileName, const QByteArray& fileId);
    void deleteEveryVersion(const QString& bucketId, const QString& fileName);
    /// The reply headers of a download written into the device; with a file id, of that
    /// version of the file only.
    QMap<QByteArray, QByteArray> downloadInto(const QString& container, const QString& path,
                                              const QByteArray& range, const QString& fileId, QIODevice& device,
                                              const QUuid& id);

    CloudBackBlazePrivate* d;
    QUuid m_instanceId;
    bool m_testMode = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
