#include "S3/Amazon/cloudamazons3.h"

#include "S3/Amazon/cloudamazons3private.h"
#include "S3/s3records.h"

#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/containerparams.h"
#include "Foundation/cloudconfignames.h"
#include "Info/amazons3.h"
#include "Log/nrqdebug.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const char DefaultRegionWithoutConstraint[] = "us-east-1";

// Restores the acceleration switch of the private part when the scope ends.
class AccelerateOff
{
public:
    explicit AccelerateOff(CloudAmazonS3Private* d)
        : m_d(d)
        , m_previous(d ? d->useAccelerate() : false)
    {
        if (m_d)
            m_d->setUseAccelerate(false);
    }
    ~AccelerateOff()
    {
        if (m_d)
            m_d->setUseAccelerate(m_previous);
    }
    AccelerateOff(const AccelerateOff&) = delete;
    AccelerateOff& operator=(const AccelerateOff&) = delete;

private:
    CloudAmazonS3Private* m_d;
    bool m_previous;
};

} // namespace

CloudAmazonS3::CloudAmazonS3()
    : CloudAmazonS3(TypeAmazonS3)
{
}

// https is already the start value of every HTTP connection; "UseSsl" still replaces it.
CloudAmazonS3::CloudAmazonS3(Type type)
    : CloudAmazonS3Like(type, CloudPrivateFactory::instance().createAmazonS3(type))
{
}

CloudAmazonS3::CloudAmazonS3(Type type, CloudAmazonS3Private* d)
    : CloudAmazonS3Like(type, d)
{
}

CloudAmazonS3::~CloudAmazonS3() = default;

CloudAmazonS3Private* CloudAmazonS3::amazonPrivate() const
{
    return dynamic_cast<CloudAmazonS3Private*>(d_func());
}

bool CloudAmazonS3::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    CloudAmazonS3Private* d = amazonPrivate();
    if (!d)
        return false;
    if (!d->setConfig(config))
        return false;
    return CloudHttp::setConfig(config);
}

bool CloudAmazonS3::checkConfig(const QString& container, QVariantMap& config)
{
    CloudAmazonS3Like::checkConfig(container, config);

    CloudAmazonS3Private* d = amazonPrivate();
    if (d && d->signature() == Info::AmazonS3Like::V4
        && config.value(Config::AmazonS3::UseAccelerate).toBool()) {
        const bool accelerate = d->checkS3AccelerateConfig() ? checkAccelerate(container) : true;
        config.insert(Config::AmazonS3::UseAccelerate, accelerate);
    }
    return setConfig(config);
}

bool CloudAmazonS3::checkAccelerate(const QString& container)
{
    CloudAmazonS3Private* d = amazonPrivate();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("accelerate"), QString());
    CloudAmazonS3LikePrivate::Headers headers;
    QByteArray body;
    {
        // The acceleration host refuses buckets without acceleration, which is what is
        // being asked; the regional host answers for every bucket.
        const AccelerateOff regional(d);
        d_func()->get(container, QStringLiteral("/"), query, headers, true, body, QUuid());
    }

    const QDomDocument document = S3Xml::requireDocument(body, "Error on parce content:");
    const QDomElement configuration =
        document.firstChildElement(QStringLiteral("AccelerateConfiguration"));
    if (configuration.isNull() || !configuration.hasChildNodes())
        return false;
    return S3Xml::childText(configuration, QStringLiteral("Status")) == QLatin1String("Enabled");
}

bool CloudAmazonS3::createContainers(const QJsonObject& params)
{
    const ContainerParams::AmazonS3 bucket(params);
    // A "/" would move the bucket out of the host name into the request path.
    if (!bucket.isValid() || bucket.name().isEmpty() || bucket.name().contains(QLatin1Char('/'))) {
        NrqDebug("NRC").warning() << "Don't valide input params";
        NrqDebug("NRC").debug() << "params:"
                                << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented));
        return false;
    }

    CloudAmazonS3LikePrivate* d = d_func();
    const QString region = bucket.region();
    if (region.isEmpty() || !(regions().contains(region) || region == d->defaultRegion())) {
        NrqDebug("NRC").warning() << "region not valide" << region;
        return false;
    }

    const QByteArray body =
        region == QLatin1String(DefaultRegionWithoutConstraint) ? QByteArray() : S3Xml::createBucketBody(region);
    d->setRegion(region);
    CloudAmazonS3LikePrivate::Headers headers;
    d->put(bucket.name(), QStringLiteral("/"), QUrlQuery(), headers, true, body, QUuid());
    return true;
}

bool CloudAmazonS3::delete_(const QString& container, const QJsonObject& object)
{
    return CloudAmazonS3Like::delete_(container, object);
}

QJsonArray CloudAmazonS3::delete_(const QString& container, const QJsonArray& objects)
{
    return deleteMultiple(container, objects);
}

QUrl CloudAmazonS3::defaultEndpoint() const
{
    const QSharedPointer<Info::AmazonS3> record = info().dynamicCast<Info::AmazonS3>();
    return record ? record->defaultEndpoint() : QUrl();
}

qint64 CloudAmazonS3::maxDeleteCount() const
{
    if (d_func()->signature() == Info::AmazonS3Like::V2)
        return 0;
    return IConnection::maxDeleteCount();
}

const Info::AmazonS3Like::RegionTable& CloudAmazonS3::regions() const
{
    static const Info::AmazonS3Like::RegionTable none;
    const CloudAmazonS3Private* d = amazonPrivate();
    return d ? d->regions() : none;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
