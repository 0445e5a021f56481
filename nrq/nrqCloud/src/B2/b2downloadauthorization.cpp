// Shared download links: a download authorization for a file-name prefix, carried
// as the "Authorization" query item of a download-by-name address.

#include "B2/cloudbackblazeprivate.h"

#include "B2/backblazebucket.h"
#include "B2/b2filename.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Utility/uriencoding.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

QString CloudBackBlazePrivate::signUrl(const QString& container, const QString& path, bool ssl,
                                       const QDateTime& expires)
{
    const BackBlazeBucket bucket(container);
    const QString fileName = b2FileName(path);
    if (bucket.bucketName.isEmpty() || fileName.isEmpty())
        return QString();
    // B2 takes whole seconds from 1 on; a shorter validity is nothing to sign.
    const qint64 seconds = QDateTime::currentDateTimeUtc().secsTo(expires);
    if (seconds < 1)
        return QString();

    const Headers base = header();
    ensureAuthorized(bucket.bucketName);
    // b2_get_download_authorization asks for shareFiles; readFiles alone is refused by B2.
    requireCapability(shareFiles, "ShareFiles", Exception::PermissionError::Read);

    Headers headers = base;
    headers.insert(QByteArrayLiteral("Authorization"), authorizationToken());
    QUrl call = apiUrl();
    call.setPath(QStringLiteral("/b2api/v1/b2_get_download_authorization"));
    call.setQuery(QString());
    const QJsonObject body{{QStringLiteral("bucketId"), bucket.bucketId},
                           {QStringLiteral("fileNamePrefix"), fileName},
                           {QStringLiteral("validDurationInSeconds"), seconds}};
    const Response response = post(call, headers, QJsonDocument(body).toJson(QJsonDocument::Indented), QUuid());
    const QJsonObject reply = parseReply(response.first, "Error on parce data result:").object();
    const QString token = reply.value(QStringLiteral("authorizationToken")).toString();
    if (token.isEmpty()) {
        NrqDebug("NRC").error() << "Error on parce data result: authorization token absent";
        const QString masked = LogMask::body(response.first);
        NrqDebug("NRC").debug() << masked;
        throw Exception::InvalidData(masked.toUtf8());
    }
    // The token opens every file whose name begins with this one ("a.txt" also opens "a.txt.old").
    NrqDebug("NRC").infoH() << "B2 shared link authorizes every file name beginning with:" << fileName
                            << "bucket:" << bucket.bucketName;

    QUrl link = downloadUrl();
    link.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    // Set as encoded text: resolving would drop "." and ".." segments of the name.
    const QByteArray linkPath = "/file/" + Utility::uriEncode(bucket.bucketName, true) + '/'
                                + Utility::uriEncode(fileName, false);
    link.setPath(QString::fromLatin1(linkPath), QUrl::StrictMode);
    link.setQuery(QStringLiteral("Authorization=") + QString::fromLatin1(Utility::uriEncode(token, true)),
                  QUrl::StrictMode);
    return link.toString(QUrl::FullyEncoded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
