#include "S3/cloudamazons3like.h"

#include "S3/cloudamazons3likeprivate.h"
#include "S3/s3records.h"

#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QObject>
#include <QUrlQuery>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The private part is kept without later tests, so a missing one is refused at once.
CloudAmazonS3LikePrivate* requirePrivate(CloudAmazonS3LikePrivate* d, Type type)
{
    if (!d)
        throw Exception::InternalError(QObject::tr("S3 connection without request engine, type:")
                                       + QLatin1Char(' ') + cloudTypeName(type));
    return d;
}

} // namespace

CloudAmazonS3Like::CloudAmazonS3Like(Type type)
    : CloudAmazonS3Like(type, CloudPrivateFactory::instance().createAmazonS3Like(type))
{
}

CloudAmazonS3Like::CloudAmazonS3Like(Type type, CloudAmazonS3LikePrivate* d)
    : CloudAmazonS3Like(type, std::unique_ptr<CloudAmazonS3LikePrivate>(d))
{
}

CloudAmazonS3Like::CloudAmazonS3Like(Type type, std::unique_ptr<CloudAmazonS3LikePrivate>&& d)
    : CloudHttp(type)
    , m_d(requirePrivate(d.get(), type))
{
    const QSharedPointer<Info::AmazonS3Like> record = info().dynamicCast<Info::AmazonS3Like>();
    if (!record)
        throw Exception::InternalError(QObject::tr("Not an S3 cloud type:") + QLatin1Char(' ')
                                       + cloudTypeName(type));
    m_d->setSignature(record->defaultSignature());
    // Owned from here on; until now the holder frees it on every failure.
    d.release();
}

CloudAmazonS3Like::~CloudAmazonS3Like()
{
    delete m_d;
}

bool CloudAmazonS3Like::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    if (!m_d->setConfig(config))
        return false;
    return CloudHttp::setConfig(config);
}

bool CloudAmazonS3Like::checkConfig(const QString& container, QVariantMap& config)
{
    if (m_d->signature() == Info::AmazonS3Like::V4 && !config.contains(Config::S3::Region)) {
        const QString region = checkBucketRegion(container);
        config.insert(Config::S3::Region, QVariant(region));
    }
    return setConfig(config);
}

QList<Info::AmazonS3Like::Signature> CloudAmazonS3Like::supportSignature() const
{
    const QSharedPointer<Info::AmazonS3Like> record = info().dynamicCast<Info::AmazonS3Like>();
    return record ? record->supportSignature() : QList<Info::AmazonS3Like::Signature>();
}

const QUrl& CloudAmazonS3Like::endpoint() const
{
    return m_d->endpoint();
}

void CloudAmazonS3Like::setEndpoint(const QUrl& endpoint)
{
    m_d->setEndpoint(endpoint);
}

QUrl CloudAmazonS3Like::defaultEndpoint() const
{
    const QSharedPointer<Info::AmazonS3Like> record = info().dynamicCast<Info::AmazonS3Like>();
    return record ? record->defaultEndpoint() : QUrl();
}

QString CloudAmazonS3Like::checkBucketRegion(const QString& bucket)
{
    NrqFullDebug trace("NRC", QStringLiteral("QString NRQ::Cloud::Api::CloudAmazonS3Like::"
                                             "checkBucketRegion(const QString)"));
    try {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("location"), QString());
        CloudAmazonS3LikePrivate::Headers headers;
        QByteArray body;
        m_d->get(bucket, QStringLiteral("/"), query, headers, false, body, QUuid());

        const QDomDocument document = S3Xml::requireDocument(body, "Error on parce content:");
        const QDomElement constraint = document.firstChildElement(QStringLiteral("LocationConstraint"));
        if (constraint.isNull() || constraint.firstChild().isNull())
            return QStringLiteral("us-east-1");
        const QString region = constraint.firstChild().nodeValue();
        return region == QLatin1String("EU") ? QStringLiteral("eu-west-1") : region;
    } catch (const Exception::WrongRegion& error) {
        if (error.region().isEmpty())
            throw;
        return error.region();
    } catch (const Exception::TemporaryRedirect& error) {
        const QString region =
            QString::fromUtf8(error.headers().value(QByteArrayLiteral("x-amz-bucket-region")));
        if (region.isEmpty())
            throw;
        return region;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
