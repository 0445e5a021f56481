#pragma once

#include "S3/Amazon/cloudamazons3.h"
#include "S3/cloudamazons3likeprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Request engine of the Amazon S3 connection: adds the storage class, server-side
/// encryption and acceleration settings, Amazon's host rules and its variant of
/// version-4 request signing to the generic S3 engine.
class CloudAmazonS3Private : public CloudAmazonS3LikePrivate
{
public:
    explicit CloudAmazonS3Private(Type type);
    ~CloudAmazonS3Private() override;

    /// "UseAccelerate", "UseSSE" and "StorageClass", then the generic S3 settings.
    bool setConfig(const QMap<QString, QVariant>& config) override;
    /// The metadata headers plus the storage class and encryption of new objects.
    Headers header(const QMap<QString, QVariant>& metaData) const override;
    /// Version 4 with the RFC 1123 "x-amz-date" and, for bodies, "Content-MD5" (a one-way
    /// body is not read ahead: it goes as "UNSIGNED-PAYLOAD" without a digest of ours).
    SignedRequest signatureAws4(RequestType type, const QUrl& endpoint, const QString& container,
                                const QString& path, const QUrlQuery& query, Headers& headers,
                                bool useRegion, QSharedPointer<QIODevice> body,
                                qint64 size) override;
    QUrl requestEndpoint(const QString& container, bool useRegion) const override;
    bool usePathStyle(const QString& container) const override;
    using CloudAmazonS3LikePrivate::usePathStyle;

    /// Whether the account check asks the bucket for its acceleration status.
    virtual bool checkS3AccelerateConfig() const;
    /// Region id to (display name, host label) of the provider record.
    virtual const Info::AmazonS3Like::RegionTable& regions() const;

    bool useAccelerate() const { return m_useAccelerate; }
    void setUseAccelerate(bool use) { m_useAccelerate = use; }
    CloudAmazonS3::StorageClass storageClass() const { return m_storageClass; }
    void setStorageClass(CloudAmazonS3::StorageClass storageClass) { m_storageClass = storageClass; }
    bool useSSE() const { return m_useSSE; }
    void setUseSSE(bool use) { m_useSSE = use; }

private:
    bool m_useAccelerate;
    CloudAmazonS3::StorageClass m_storageClass;
    bool m_useSSE;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
