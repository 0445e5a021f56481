// Amazon's variant of version-4 request signing.

#include "S3/Amazon/cloudamazons3private.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QLocale>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// SHA-256 (hex) and MD5 (Base64) of the body that will be sent.
QPair<QByteArray, QByteArray> bodyDigests(QIODevice* device, qint64 size)
{
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    QCryptographicHash md5(QCryptographicHash::Md5);
    hashDeviceBody(device, size, {&sha256, &md5});
    return qMakePair(sha256.result().toHex(), md5.result().toBase64());
}

} // namespace

CloudAmazonS3Private::SignedRequest
CloudAmazonS3Private::signatureAws4(RequestType type, const QUrl& endpoint,
                                    const QString& container, const QString& path,
                                    const QUrlQuery& query, Headers& headers, bool useRegion,
                                    QSharedPointer<QIODevice> body, qint64 size)
{
    // One instant for the date header, the scope and the signing key.
    const SigningTime scope(this);
    headers[QByteArrayLiteral("x-amz-date")] =
        QLocale::c()
            .toString(signingTime().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toLatin1();

    if ((type == PUT || type == POST) && size != 0) {
        const QPair<QByteArray, QByteArray> digests = bodyDigests(body.data(), size);
        headers[QByteArrayLiteral("x-amz-content-sha256")] = digests.first;
        headers[QByteArrayLiteral("Content-MD5")] = digests.second;
    } else {
        headers[QByteArrayLiteral("x-amz-content-sha256")] =
            QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex();
    }
    return CloudAmazonS3LikePrivate::signatureAws4(type, endpoint, container, path, query, headers,
                                                   useRegion, body, size);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
