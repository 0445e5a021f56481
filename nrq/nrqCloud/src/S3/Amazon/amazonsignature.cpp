// Amazon's variant of version-4 request signing.

#include "S3/Amazon/cloudamazons3private.h"

#include "Foundation/Utility/bodydigest.h"

#include <QIODevice>
#include <QLocale>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const char ContentSha256[] = "x-amz-content-sha256";
const char ContentMd5[] = "Content-MD5";

} // namespace

CloudAmazonS3Private::SignedRequest
CloudAmazonS3Private::signatureAws4(RequestType type, const QUrl& endpoint,
                                    const QString& container, const QString& path,
                                    const QUrlQuery& query, Headers& headers, bool useRegion,
                                    QSharedPointer<QIODevice> body, qint64 size)
{
    using Utility::BodyDigest;
    // One instant for the date header, the scope and the signing key.
    const SigningTime scope(this);
    setHeader(headers, QByteArrayLiteral("x-amz-date"),
              QLocale::c()
                  .toString(signingTime().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                  .toLatin1());

    if ((type == PUT || type == POST) && size != 0) {
        // SHA-256 and MD5 in one pass over the body.
        BodyDigest digest(BodyDigest::Sha256 | BodyDigest::Md5);
        if (digestRequestBody(body.data(), size, digest)) {
            setHeader(headers, ContentSha256, digest.result(BodyDigest::Sha256).toHex());
            setHeader(headers, ContentMd5, digest.result(BodyDigest::Md5).toBase64());
        } else {
            // A one-way body is not read ahead; a Content-MD5 the caller made stays.
            setHeader(headers, ContentSha256, UnsignedPayload);
        }
    } else {
        setHeader(headers, ContentSha256,
                  BodyDigest::hash(QByteArray(), BodyDigest::Sha256).toHex());
    }
    return CloudAmazonS3LikePrivate::signatureAws4(type, endpoint, container, path, query, headers,
                                                   useRegion, body, size);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
