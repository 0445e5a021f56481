// Google Cloud Storage error replies to library exceptions: by HTTP status, then by the
// code of the XML error document.

#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Google/googleheaders.h"
#include "Google/googlexml.h"
#include "Google/resumeincomplete.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Fields = QMap<QString, QString>;

// Keys into the map that parseErrorBody returns. Other fields, such as ArgumentName or Endpoint,
// are looked up by the one handler that needs them.
const QString CodeField = QStringLiteral("Code");
const QString MessageField = QStringLiteral("Message");

// Translated at each call rather than once at load, so the text follows the translator installed
// at that moment.
QString unhandledText()
{
    return QCoreApplication::translate("QObject", "Unhandled runtime exception, please contact Support");
}

// The comparison is exact and case-sensitive, so an empty code matches none of the lists used
// below.
bool isOneOf(const QString& code, std::initializer_list<const char*> codes)
{
    for (const char* candidate : codes)
        if (code == QLatin1String(candidate))
            return true;
    return false;
}

// The fields of a reply, or the generic refusal when it has none.
Fields requireFields(int status, const QByteArray& body)
{
    // Each status handler starts here, so it works with at least one field. Code itself may still
    // be absent; value() then gives an empty string, no row matches and the handler ends in
    // throwUnhandled.
    const Fields fields = GoogleXml::parseErrorBody(body);
    if (fields.isEmpty())
        throw Exception::Operation(status, body, unhandledText(), false);
    return fields;
}

// A readable error body whose code no row of the handler knows.
[[noreturn]] void throwUnhandled(const char* label, int status, const QByteArray& body, const Fields& fields)
{
    NrqDebug("NRC").warning() << label << unhandledText();
    // The log gets the body through LogMask, while the exception below carries it as received.
    NrqDebug("NRC").debug() << LogMask::body(body);
    // The service's own message is preferred; the generic text stands in only when the reply has
    // none.
    const QString message = fields.value(MessageField);
    throw Exception::Operation(status, body, message.isEmpty() ? unhandledText() : message, false);
}

} // namespace

// Picks a handler by status, and the handler picks the exception by the error code. A 404 with
// code NoSuchBucket goes through exceptionNotFound and leaves as ContainerDoesNotExist; a 500 has
// no row here and goes to the engine's mapping.
void CloudGoogleStoragePrivate::exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                                 int status, const QByteArray& body)
{
    switch (status) {
    case 204:
        // An answer without content is reported by exception as well, so a caller for whom 204 is
        // success has to catch it, as removeContainers does.
        throw Exception::NoContent();
    case 307:
        exceptionRedirect(requestHeaders, responseHeaders, status, body);
        break; // a replacement from the plug-in that returns falls to the default
    case 308:
        // Tells the uploader how much of a resumable upload has arrived. The lookups use
        // lower-case names because reply headers are keyed that way; a missing header gives an
        // empty value, not an error.
        throw Exception::ResumeIncomplete(responseHeaders.value(GoogleHeader::ReplyRange),
                                          responseHeaders.value(GoogleHeader::ReplyRangeMd5));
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
    default:
        break;
    }
    // Reached by a status without a row above and by an overridden handler that returned instead
    // of throwing.
    CloudHttpPrivate::exceptionFactory(requestHeaders, responseHeaders, status, body);
    // The engine's mapping always throws; this keeps the promise of never returning.
    throw Exception::Operation(status, body, unhandledText(), true);
}

// The rows are tried in order and the first match throws. A row that also asks for a field is
// passed over when the field is missing, so the reply ends in throwUnhandled as an Operation with
// status 400.
void CloudGoogleStoragePrivate::exceptionBadRequest(const Headers&, const Headers&, int status,
                                                    const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    const QString code = fields.value(CodeField);
    const QString message = fields.value(MessageField);
    // The exception names the refused argument, so the code alone is not enough for this row.
    if (code == QLatin1String("InvalidArgument") && fields.contains(QStringLiteral("ArgumentName")))
        throw Exception::InvalidArgument(body, message, fields.value(QStringLiteral("ArgumentName")));
    // The four customer encryption key refusals share one exception type; only the message and
    // body tell them apart.
    if (isOneOf(code, {"CustomerEncryptionKeySha256IsInvalid", "CustomerEncryptionAlgorithmIsInvalid",
                       "CustomerEncryptionKeyFormatIsInvalid", "CustomerEncryptionKeyIsIncorrect"}))
        throw Exception::ContentSHA256Mismatch(body, message);
    if (code == QLatin1String("InvalidBucketName") && fields.contains(QStringLiteral("BucketName")))
        throw Exception::InvalidContainerName(body, message, fields.value(QStringLiteral("BucketName")));
    // This timeout comes with status 400 and is recognised by its code alone.
    if (code == QLatin1String("RequestTimeout"))
        throw Exception::RequestTimeout(body, message);
    if (code == QLatin1String("InvalidObjectName"))
        throw Exception::InvalidObjectName(body, message);
    throwUnhandled("CloudGoogleStoragePrivate::exceptionBadRequest", status, body, fields);
}

// Sorts a 403 into four kinds: no access to the resource, a wrong signature, a problem with the
// account or its credentials, and a bucket that may not be created. Callers see the kind as the
// exception type and the exact code only in the body.
void CloudGoogleStoragePrivate::exceptionForbidden(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    const QString code = fields.value(CodeField);
    const QString message = fields.value(MessageField);
    if (isOneOf(code, {"AccessDenied", "InvalidPayer"}))
        throw Exception::AccessDenied(body, message);
    if (code == QLatin1String("SignatureDoesNotMatch"))
        throw Exception::SignatureDoesNotMatch(body, message);
    // RequestTimeTooSkewed belongs here too, so a wrong local clock is reported as an account
    // problem, not as a signature mismatch.
    if (isOneOf(code, {"AccountProblem", "InsufficientQuota", "InvalidAccessKeyId", "InvalidSecurity",
                       "RequestTimeTooSkewed", "UserProjectAccountProblem"}))
        throw Exception::InvalidAutorizationAccount(body, message);
    if (isOneOf(code, {"AnotherUserOwnsDomain", "BucketAlreadyExists", "DomainVerificationRequired"}))
        throw Exception::CreateContainerError(body, message);
    throwUnhandled("CloudGoogleStoragePrivate::exceptionForbidden", status, body, fields);
}

void CloudGoogleStoragePrivate::exceptionNotFound(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    const QString code = fields.value(CodeField);
    // A missing object becomes NoContent, the type also used for 204. The 404 passed here is what
    // lets a caller tell the two apart.
    if (code == QLatin1String("NoSuchKey"))
        throw Exception::NoContent(404, body, fields.value(MessageField));
    if (code == QLatin1String("NoSuchBucket"))
        throw Exception::ContainerDoesNotExist(body, fields.value(MessageField));
    throwUnhandled("CloudGoogleStoragePrivate::exceptionNotFound", status, body, fields);
}

// Both the code and the Endpoint field are required, since a redirect without a target cannot be
// followed; otherwise the reply is reported as unhandled. The reply headers are handed on with the
// exception.
void CloudGoogleStoragePrivate::exceptionRedirect(const Headers&, const Headers& responseHeaders, int status,
                                                  const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    // Endpoint is put behind "//" so that QUrl reads it as a host; a bare name would be parsed as
    // a relative path. The resulting URL has no scheme, so whoever follows the redirect has to set
    // one.
    if (fields.value(CodeField) == QLatin1String("TemporaryRedirect") && fields.contains(QStringLiteral("Endpoint")))
        throw Exception::TemporaryRedirect(body, fields.value(MessageField),
                                           QUrl(QStringLiteral("//") + fields.value(QStringLiteral("Endpoint"))),
                                           responseHeaders);
    throwUnhandled("CloudGoogleStoragePrivate::exceptionRedirect", status, body, fields);
}

// Only one conflict code has its own exception. Any other, such as one for a bucket that still
// holds objects, leaves as an Operation with status 409 and the service's message.
void CloudGoogleStoragePrivate::exceptionConflict(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    const QString code = fields.value(CodeField);
    if (code == QLatin1String("BucketNameUnavailable"))
        throw Exception::InvalidContainerName(body, fields.value(MessageField), code);
    throwUnhandled("CloudGoogleStoragePrivate::exceptionConflict", status, body, fields);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
