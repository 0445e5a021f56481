// S3 error replies to library exceptions: by HTTP status, then by the error code
// of the XML error body; messages are the service's own or the code's default text.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"
#include "S3/errordescription.h"
#include "S3/nosuchlifecycleconfiguration.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Fields = QMap<QString, QString>;

const QHash<QString, QString>& s3ErrorTexts()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("InvalidArgument"), QObject::tr("Invalid Argument")},
        {QStringLiteral("InvalidBucketName"), QObject::tr("The specified bucket is not valid.")},
        {QStringLiteral("RequestTimeout"),
         QObject::tr("Your socket connection to the server was not read from or written to "
                     "within the timeout period.")},
        {QStringLiteral("AccessDenied"), QObject::tr("Access Denied")},
        {QStringLiteral("SignatureDoesNotMatch"),
         QObject::tr("The request signature we calculated does not match the signature you "
                     "provided. Check your AWS secret access key and signing method. For more "
                     "information, see REST Authentication and SOAP Authentication for details.")},
        {QStringLiteral("InvalidAccessKeyId"),
         QObject::tr("The AWS access key Id you provided does not exist in our records.")},
        {QStringLiteral("InvalidObjectState"),
         QObject::tr("The operation is not valid for the current state of the object.")},
        {QStringLiteral("NoSuchBucket"), QObject::tr("The specified bucket does not exist.")},
        {QStringLiteral("NoSuchKey"), QObject::tr("The specified key does not exist.")},
        {QStringLiteral("TemporaryRedirect"),
         QObject::tr("You are being redirected to the bucket while DNS updates.")},
        {QStringLiteral("RestoreAlreadyInProgress"),
         QObject::tr("Object restore is already in progress.")},
        {QStringLiteral("NoSuchLifecycleConfiguration"),
         QObject::tr("The lifecycle configuration does not exist")},
        {QStringLiteral("InvalidPart"),
         QObject::tr("One or more of the specified parts could not be found. The part might not "
                     "have been uploaded, or the specified entity tag might not have matched the "
                     "part's entity tag.")},
        {QStringLiteral("InvalidPartOrder"),
         QObject::tr("The list of parts was not in ascending order. The parts list must be "
                     "specified in order by part number.")},
        {QStringLiteral("NoSuchUpload"),
         QObject::tr("The specified multipart upload does not exist. The upload ID might be "
                     "invalid, or the multipart upload might have been aborted or completed.")},
        {QStringLiteral("RequestTimeTooSkewed"),
         QObject::tr("Your computer clock is not synchronized. For security reasons, Amazon "
                     "generates errors when your clock is not synchronized. Check out") +
             QStringLiteral(" https://time.is") + QObject::tr(" to synchronize your clock.")},
        {QStringLiteral("TemporarilyUnavailable"),
         QObject::tr("Resources for this operation are temporarily unavailable. Please try "
                     "again later.")},
        {QStringLiteral("AuthMethodNotRecognized"),
         QObject::tr("Cloud storage unsupported this auth method")},
        {QStringLiteral("InternalError"),
         QObject::tr("We encountered an internal error. Please try again.")},
        {QStringLiteral("EntityTooSmall"),
         QObject::tr("Your proposed upload is smaller than the minimum allowed object size.")},
        {QStringLiteral("ServiceUnavailable"), QObject::tr("Reduce your request rate.")},
    };
    return texts;
}

// The child elements of the root "Error", by tag name.
Fields readErrorFields(const QDomDocument& document)
{
    Fields fields;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Error"))
        return fields;
    for (QDomElement child = root.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        fields.insert(child.tagName(), child.firstChild().nodeValue());
    return fields;
}

Fields parseErrorBody(const QByteArray& body)
{
    QDomDocument document;
    QString error;
    if (!document.setContent(body, false, &error)) {
        NrqDebug("NRC").warning() << "Error on parce error message content:" << error;
        NrqDebug("NRC").debug() << LogMask::body(body);
        return Fields();
    }
    return readErrorFields(document);
}

QString chosenText(const Fields& fields)
{
    return Info::ErrorDescription::checkErrorMessage(
        s3ErrorTexts(), fields.value(QStringLiteral("Code")), fields.value(QStringLiteral("Message")));
}

QString tableText(const Fields& fields)
{
    return Info::ErrorDescription::checkErrorMessage(s3ErrorTexts(),
                                                     fields.value(QStringLiteral("Code")),
                                                     QString());
}

QString messageField(const Fields& fields)
{
    return fields.value(QStringLiteral("Message"));
}

QString unhandledText()
{
    return QObject::tr("Unhandled runtime exception, please contact Support");
}

// A reply whose body says nothing the mapping can read.
[[noreturn]] void throwUnreadable(int status, const QByteArray& body)
{
    throw Exception::Operation(status, body, unhandledText(), false);
}

// A readable error body whose code no row of the handler knows.
[[noreturn]] void throwUnhandled(const char* label, int status, const QByteArray& body,
                                 const Fields& fields)
{
    NrqDebug("NRC").warning() << label << unhandledText();
    NrqDebug("NRC").debug() << LogMask::body(body);
    const QString message = messageField(fields);
    throw Exception::Operation(status, body, message.isEmpty() ? unhandledText() : message, false);
}

// The status under which a service reports an error code, for error documents
// that arrive with a success status.
int statusOfCode(const QString& code)
{
    static const QHash<QString, int> statuses{
        {QStringLiteral("AuthorizationHeaderMalformed"), 400},
        {QStringLiteral("InvalidRequest"), 400},
        {QStringLiteral("InvalidArgument"), 400},
        {QStringLiteral("XAmzContentSHA256Mismatch"), 400},
        {QStringLiteral("InvalidBucketName"), 400},
        {QStringLiteral("RequestTimeout"), 400},
        {QStringLiteral("EntityTooSmall"), 400},
        {QStringLiteral("InvalidPart"), 400},
        {QStringLiteral("InvalidPartOrder"), 400},
        {QStringLiteral("InvalidObjectName"), 400},
        {QStringLiteral("AccessDenied"), 403},
        {QStringLiteral("SignatureDoesNotMatch"), 403},
        {QStringLiteral("InvalidAccessKeyId"), 403},
        {QStringLiteral("RequestTimeTooSkewed"), 403},
        {QStringLiteral("InvalidObjectState"), 403},
        {QStringLiteral("PoorAccountStanding"), 403},
        {QStringLiteral("AuthMethodNotRecognized"), 403},
        {QStringLiteral("NoSuchBucket"), 404},
        {QStringLiteral("NoSuchKey"), 404},
        {QStringLiteral("NoSuchLifecycleConfiguration"), 404},
        {QStringLiteral("NoSuchUpload"), 404},
        {QStringLiteral("TemporaryRedirect"), 307},
        {QStringLiteral("RestoreAlreadyInProgress"), 409},
        {QStringLiteral("InternalError"), 500},
        {QStringLiteral("GlacierExpeditedRetrievalNotAvailable"), 503},
        {QStringLiteral("TemporarilyUnavailable"), 503},
        {QStringLiteral("ServiceUnavailable"), 503},
    };
    return statuses.value(code, 0);
}

} // namespace

void CloudAmazonS3LikePrivate::exceptionFactory(const Headers& requestHeaders,
                                                const Headers& responseHeaders, int status,
                                                const QByteArray& body)
{
    switch (status) {
    case 204:
        throw Exception::NoContent();
    case 307:
        exceptionRedirect(requestHeaders, responseHeaders, status, body);
        break;
    case 400:
        exceptionBadRequest(requestHeaders, responseHeaders, status, body);
        break;
    case 403:
        exceptionForbidden(requestHeaders, responseHeaders, status, body);
        break;
    case 404:
        exceptionNotFound(requestHeaders, responseHeaders, status, body);
        break;
    case 409:
        exceptionConflict(requestHeaders, responseHeaders, status, body);
        break;
    case 500:
        throw Exception::Operation(
            500, body,
            Info::ErrorDescription::checkErrorMessage(s3ErrorTexts(),
                                                      QStringLiteral("InternalError"), QString()),
            true);
    case 503:
        exceptionServiceUnavailable(requestHeaders, responseHeaders, status, body);
        break;
    default:
        break;
    }
    CloudHttpPrivate::exceptionFactory(requestHeaders, responseHeaders, status, body);
    // The base always throws; this keeps the promise never to return.
    throw Exception::Operation(status, body, QObject::tr("Unknown operation (http) error"), true);
}

void CloudAmazonS3LikePrivate::exceptionBadRequest(const Headers&, const Headers&, int status,
                                                   const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throwUnreadable(status, body);
    const QString code = fields.value(QStringLiteral("Code"));
    const QString message = messageField(fields);
    if (code == QLatin1String("AuthorizationHeaderMalformed")
        && fields.contains(QStringLiteral("Region")))
        throw Exception::WrongRegion(body, message, fields.value(QStringLiteral("Region")));
    if (code == QLatin1String("InvalidRequest")
        && message.contains(QLatin1String("Please use AWS4-HMAC-SHA256")))
        throw Exception::WrongAutorizationType(body, message);
    if (code == QLatin1String("InvalidArgument") && fields.contains(QStringLiteral("ArgumentName")))
        throw Exception::InvalidArgument(body, chosenText(fields),
                                         fields.value(QStringLiteral("ArgumentName")));
    if (code == QLatin1String("XAmzContentSHA256Mismatch"))
        throw Exception::ContentSHA256Mismatch(body, message);
    if (code == QLatin1String("InvalidBucketName"))
        throw Exception::InvalidContainerName(body, chosenText(fields),
                                              fields.value(QStringLiteral("BucketName")));
    if (code == QLatin1String("RequestTimeout"))
        throw Exception::RequestTimeout(body, chosenText(fields));
    if (code == QLatin1String("EntityTooSmall") || code == QLatin1String("InvalidPart")
        || code == QLatin1String("InvalidPartOrder"))
        throw Exception::MultipartUploadError(body, chosenText(fields));
    if (code == QLatin1String("InvalidRequest"))
        throw Exception::InvalidRequest(body, message);
    if (code == QLatin1String("InvalidObjectName"))
        throw Exception::InvalidObjectName(
            body, message.isEmpty() ? QStringLiteral("Invalid Object name") : message);
    throwUnhandled("CloudAmazonS3Like::exceptionBadRequest", status, body, fields);
}

void CloudAmazonS3LikePrivate::exceptionForbidden(const Headers&, const Headers&, int status,
                                                  const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throwUnreadable(status, body);
    const QString code = fields.value(QStringLiteral("Code"));
    if (code == QLatin1String("AccessDenied"))
        throw Exception::AccessDenied(body, chosenText(fields));
    if (code == QLatin1String("SignatureDoesNotMatch"))
        throw Exception::SignatureDoesNotMatch(body, chosenText(fields));
    if (code == QLatin1String("InvalidAccessKeyId"))
        throw Exception::InvalidAutorizationAccount(body, chosenText(fields));
    if (code == QLatin1String("RequestTimeTooSkewed"))
        throw Exception::InvalidAutorizationAccount(body, tableText(fields));
    if (code == QLatin1String("InvalidObjectState"))
        throw Exception::InvalidObjectState(body, chosenText(fields));
    if (code == QLatin1String("PoorAccountStanding"))
        throw Exception::AllAccessDisabled(body, chosenText(fields));
    if (code == QLatin1String("AuthMethodNotRecognized"))
        throw Exception::InvalidAutorizationAccount(body, tableText(fields));
    throwUnhandled("CloudAmazonS3Like::exceptionForbidden", status, body, fields);
}

void CloudAmazonS3LikePrivate::exceptionNotFound(const Headers&, const Headers&, int status,
                                                 const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throw Exception::NoContent(status, body, QObject::tr("No Content"));
    const QString code = fields.value(QStringLiteral("Code"));
    if (code == QLatin1String("NoSuchBucket"))
        throw Exception::ContainerDoesNotExist(body, chosenText(fields));
    if (code == QLatin1String("NoSuchKey"))
        throw Exception::NoContent(404, body, chosenText(fields));
    if (code == QLatin1String("NoSuchLifecycleConfiguration"))
        throw Exception::NoSuchLifecycleConfiguration(body, chosenText(fields));
    if (code == QLatin1String("NoSuchUpload"))
        throw Exception::MultipartInvalidUploadId(body, chosenText(fields));
    throwUnhandled("CloudAmazonS3Like::exceptionNotFound", status, body, fields);
}

void CloudAmazonS3LikePrivate::exceptionRedirect(const Headers&, const Headers& responseHeaders,
                                                 int status, const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throwUnreadable(status, body);
    const QString code = fields.value(QStringLiteral("Code"));
    if (code == QLatin1String("TemporaryRedirect") && fields.contains(QStringLiteral("Endpoint")))
        throw Exception::TemporaryRedirect(
            body, chosenText(fields),
            QUrl(QStringLiteral("//") + fields.value(QStringLiteral("Endpoint")), QUrl::TolerantMode),
            responseHeaders);
    throwUnhandled("CloudAmazonS3Like::exceptionRedirect", status, body, fields);
}

void CloudAmazonS3LikePrivate::exceptionConflict(const Headers&, const Headers&, int status,
                                                 const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throwUnreadable(status, body);
    if (fields.value(QStringLiteral("Code")) == QLatin1String("RestoreAlreadyInProgress"))
        throw Exception::ArchiveRestoreAlreadyInProgress(body, chosenText(fields));
    throwUnhandled("CloudAmazonS3Like::exceptionConflict", status, body, fields);
}

void CloudAmazonS3LikePrivate::exceptionServiceUnavailable(const Headers&, const Headers&,
                                                           int status, const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throwUnreadable(status, body);
    const QString code = fields.value(QStringLiteral("Code"));
    if (code == QLatin1String("GlacierExpeditedRetrievalNotAvailable"))
        throw Exception::ArchiveNotAvailable(body, chosenText(fields));
    if (code == QLatin1String("TemporarilyUnavailable")
        || code == QLatin1String("ServiceUnavailable"))
        throw Exception::TemporarilyUnavailable(body, chosenText(fields));
    throwUnhandled("CloudAmazonS3Like::exceptionServiceUnavailable", status, body, fields);
}

void CloudAmazonS3LikePrivate::checkErrorDocument(const Headers& requestHeaders,
                                                  const Headers& responseHeaders,
                                                  const QByteArray& body)
{
    if (body.isEmpty())
        return;
    QDomDocument document;
    if (!document.setContent(body, false))
        return;
    if (document.documentElement().tagName() != QLatin1String("Error"))
        return;
    const Fields fields = readErrorFields(document);
    const int status = statusOfCode(fields.value(QStringLiteral("Code")));
    NrqDebug("NRC").warning() << "Error document in a success reply, code:"
                              << fields.value(QStringLiteral("Code"));
    if (status != 0)
        exceptionFactory(requestHeaders, responseHeaders, status, body);
    throw Exception::Operation(200, body, chosenText(fields), false);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
