#pragma once

#include "Foundation/Connection/iarchive.h"
#include "Foundation/Connection/ilifecyclepolicy.h"
#include "Info/amazons3like.h"
#include "S3/cloudamazons3like.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudAmazonS3Private;

/// Amazon S3 connection: the generic S3 client with storage classes, server-side
/// encryption, transfer acceleration, Amazon's regional hosts, batch deletes, archive
/// restore and bucket lifecycle policies.
class CloudAmazonS3 : public CloudAmazonS3Like, public IArchive, public ILifecyclePolicy
{
public:
    /// Storage class of new objects; the numbers are stored in account settings.
    enum StorageClass : int {
        Standard = 0,
        StandardIA = 1,
        RRS = 2,
        OneZoneIa = 3,
        Glacier = 4,
        IntelligentTiering = 5,
        GlacierDeepArchive = 6
    };

    CloudAmazonS3();
    explicit CloudAmazonS3(Type type);
    /// Takes ownership of the given private part.
    CloudAmazonS3(Type type, CloudAmazonS3Private* d);

    bool setConfig(const QVariantMap& config) override;
    ~CloudAmazonS3() override;

    /// Completes "Region" (version 4) and checks "UseAccelerate" against the bucket.
    bool checkConfig(const QString& container, QVariantMap& config) override;

    bool delete_(const QString& container, const QJsonObject& object) override;
    /// The multi-object delete of every given entry; returns the entries left in place.
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;

    /// Creates a bucket in the region of the parameters ("name" and "region" required).
    bool createContainers(const QJsonObject& params) override;

    QUrl defaultEndpoint() const override;

    /// Most objects in one batch delete: none under signature version 2.
    virtual qint64 maxDeleteCount() const;

    void prepareForDownload(const QString& container, const QString& path,
                            const QJsonObject& options) override;
    bool checkReadyForDownload(const QString& container, const QString& path) override;
    void finalizeDownloaded(const QString& container, const QString& path) override;

    /// Whether transfer acceleration is enabled on the bucket.
    bool checkAccelerate(const QString& container);

    /// The bucket's lifecycle configuration document; empty when it has none.
    QByteArray loadLifecyclePolicy(const QString& container) override;
    bool saveLifecyclePolicy(const QString& container, const QByteArray& policy) override;
    bool deleteLifecyclePolicy(const QString& container) override;

    /// Region id to (display name, host label).
    const Info::AmazonS3Like::RegionTable& regions() const;

protected:
    /// The Amazon private part; null only for a foreign private part.
    CloudAmazonS3Private* amazonPrivate() const;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
