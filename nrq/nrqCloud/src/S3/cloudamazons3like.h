#pragma once

#include "Foundation/Connection/cloudhttp.h"
#include "Foundation/Connection/iunfinisheduploads.h"
#include "Info/amazons3like.h"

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

#include <memory>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudAmazonS3LikePrivate;

/// Storage connection of every account that speaks the S3 interface: buckets, listing,
/// single and multipart transfers and the unfinished uploads, deletes and signed links;
/// requests go through the private request engine, which signs and addresses them.
class CloudAmazonS3Like : public CloudHttp, public IUnfinishedUploads
{
public:
    /// Takes the private part from the private-part factory (or the provider plug-in).
    explicit CloudAmazonS3Like(Type type);
    /// Takes ownership of the given private part; throws InternalError when it is null.
    CloudAmazonS3Like(Type type, CloudAmazonS3LikePrivate* d);

    bool setConfig(const QVariantMap& config) override;
    ~CloudAmazonS3Like() override;

    /// Under version 4 without "Region", discovers the bucket's region and writes it into
    /// config; then re-applies config and returns what setConfig returns.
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
    /// Refused with UnsupportedOperation; providers with a batch delete answer it with
    /// deleteMultiple.
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;
    QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                    const QVariantMap& metadata) override;
    QJsonObject endMultipartUpload(const QString& container, const QString& path,
                                   const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override;
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               const QByteArray& data, const QUuid& id) override;
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               QSharedPointer<QIODevice> device, qint64 size,
                               const QUuid& id) override;
    void abortMultipartUpload(const QString& container, const QString& path,
                              const QByteArray& uploadId) override;
    /// One page of the parts of an upload; marker is 0 on return when no page follows.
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
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    QString signUrl(const QString& container, const QString& path, bool useSsl,
                    const QDateTime& expires) override;

    bool createContainers(const QJsonObject& params) override;
    bool removeContainers(const QString& name) override;
    QJsonDocument containers() override;

    const QUrl& endpoint() const override;
    void setEndpoint(const QUrl& endpoint) override;
    QUrl defaultEndpoint() const override;

    /// The signature versions the provider accepts.
    virtual QList<Info::AmazonS3Like::Signature> supportSignature() const;
    /// Multi-object delete of every given entry in one request; the entries the provider
    /// kept come back with its error.
    virtual QJsonArray deleteMultiple(const QString& container, const QJsonArray& objects);

    /// The provider's multipart upload listing with the key as prefix, page after page,
    /// keeping the uploads of exactly that key; throws InvalidData on a reply it cannot read.
    QList<Upload> unfinishedUploads(const QString& container, const QString& path) override;

    /// The region id of a bucket, asked of the service.
    QString checkBucketRegion(const QString& bucket);

    /// The quoted lower-case hex MD5 of everything the device holds from its position on;
    /// the position is restored. Empty for a null or one-way device (which is not read);
    /// throws InvalidArgument when the position cannot be restored.
    static QByteArray calculateETag(QSharedPointer<QIODevice> device);

protected:
    CloudAmazonS3LikePrivate* d_func() const { return m_d; }

private:
    CloudAmazonS3Like(Type type, std::unique_ptr<CloudAmazonS3LikePrivate>&& d);

    CloudAmazonS3LikePrivate* m_d;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
