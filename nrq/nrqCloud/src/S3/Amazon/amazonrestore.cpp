// Restore of archived objects: request, readiness check, end of the cycle.

#include "S3/Amazon/cloudamazons3.h"

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/bodydigest.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Namespace of the restore request document.
const char RestoreNamespace[] = "http://s3.amazonaws.com/doc/2006-3-01";
const char ReadyMarker[] = "ongoing-request=\"false\"";

// The restore options of a request: valid only with both "tier" and "days".
struct RestoreOption
{
    bool valid = false;
    int tier = 0;
    quint64 days = 0;

    explicit RestoreOption(const QJsonObject& options)
    {
        if (!options.contains(QStringLiteral("tier")) || !options.contains(QStringLiteral("days")))
            return;
        valid = true;
        tier = options.value(QStringLiteral("tier")).toInt();
        bool ok = false;
        days = options.value(QStringLiteral("days")).toVariant().toULongLong(&ok);
        if (!ok)
            days = 0;
    }
};

QByteArray tierText(int tier)
{
    switch (tier) {
    case 0: return QByteArrayLiteral("Expedited");
    case 1: return QByteArrayLiteral("Standard");
    case 2: return QByteArrayLiteral("Bulk");
    default: return QByteArray();
    }
}

QByteArray restoreBody(const RestoreOption& option)
{
    QByteArray body;
    body += "<RestoreRequest xmlns=\"";
    body += RestoreNamespace;
    body += "\"><Days>";
    body += QByteArray::number(option.days);
    body += "</Days><GlacierJobParameters><Tier>";
    body += tierText(option.tier);
    body += "</Tier></GlacierJobParameters></RestoreRequest>";
    return body;
}

} // namespace

void CloudAmazonS3::prepareForDownload(const QString& container, const QString& path,
                                       const QJsonObject& options)
{
    const RestoreOption option(options);
    if (!option.valid)
        throw Exception::InvalidData(QJsonDocument(options).toJson(QJsonDocument::Indented));

    const QByteArray body = restoreBody(option);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("restore"), QString());
    CloudAmazonS3LikePrivate::Headers headers;
    headers.insert(QByteArrayLiteral("Content-MD5"),
                   Utility::BodyDigest::hash(body, Utility::BodyDigest::Md5).toBase64());
    headers.insert(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/xml"));
    headers.insert(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    d_func()->post(container, path, query, headers, true, body, QUuid());
}

bool CloudAmazonS3::checkReadyForDownload(const QString& container, const QString& path)
{
    CloudAmazonS3LikePrivate::Headers headers;
    const CloudAmazonS3LikePrivate::Reply reply =
        d_func()->head(container, path, QUrlQuery(), headers, true);
    return reply.second.value(QByteArrayLiteral("x-amz-restore")).contains(ReadyMarker);
}

void CloudAmazonS3::finalizeDownloaded(const QString&, const QString&)
{
    // The restored copy expires by itself.
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
