// Bucket lifecycle policies, moved as the provider's own documents.

#include "S3/Amazon/cloudamazons3.h"

#include "S3/cloudamazons3likeprivate.h"
#include "S3/nosuchlifecycleconfiguration.h"

#include "Foundation/Utility/bodydigest.h"
#include "Log/nrqdebug.h"

#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

QUrlQuery lifecycleQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lifecycle"), QString());
    return query;
}

} // namespace

QByteArray CloudAmazonS3::loadLifecyclePolicy(const QString& container)
{
    NrqFullDebug trace("NRC", QStringLiteral("QByteArray NRQ::Cloud::Api::CloudAmazonS3::"
                                             "loadLifecyclePolicy(const QString &)"));
    CloudAmazonS3LikePrivate::Headers headers;
    QByteArray policy;
    try {
        d_func()->get(container, QStringLiteral("/"), lifecycleQuery(), headers, true, policy,
                      QUuid());
    } catch (const Exception::NoSuchLifecycleConfiguration& error) {
        NrqDebug("NRC").infoH() << error.message();
        return QByteArray();
    }
    return policy;
}

bool CloudAmazonS3::saveLifecyclePolicy(const QString& container, const QByteArray& policy)
{
    NrqFullDebug trace("NRC", QStringLiteral("bool NRQ::Cloud::Api::CloudAmazonS3::"
                                             "saveLifecyclePolicy(const QString &, const QByteArray &)"));
    // The service refuses a lifecycle document without its digest; the version-4 signer
    // sets the same value again, version 2 signs this one.
    CloudAmazonS3LikePrivate::Headers headers;
    headers.insert(QByteArrayLiteral("Content-MD5"),
                   Utility::BodyDigest::hash(policy, Utility::BodyDigest::Md5).toBase64());
    d_func()->put(container, QStringLiteral("/"), lifecycleQuery(), headers, true, policy, QUuid());
    return true;
}

bool CloudAmazonS3::deleteLifecyclePolicy(const QString& container)
{
    NrqFullDebug trace("NRC", QStringLiteral("bool NRQ::Cloud::Api::CloudAmazonS3::"
                                             "deleteLifecyclePolicy(const QString &)"));
    CloudAmazonS3LikePrivate::Headers headers;
    try {
        d_func()->delete_(container, QStringLiteral("/"), lifecycleQuery(), headers, true);
    } catch (const Exception::NoContent&) {
        // 204 is the service's usual confirmation.
    }
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
