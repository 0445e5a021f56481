// B2 error replies to library exceptions: by status first, then by B2's error code.

#include "B2/cloudbackblazeprivate.h"

#include "B2/b2exceptions.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Turns a failed B2 reply into an exception. exceptionFactory chooses by HTTP status and hands 400
// and 403 to helpers that read the JSON error body, with only the 400 helper also choosing by B2's
// error code. Statuses 401, 429 and 503 become the exception types meant for the B2 retry loop,
// the last two with the wait the service asked for. Whatever is left goes to the base class. Every
// path ends in a throw, so callers need no return value to check.
struct ErrorReply
{
    // Separates a body that is not JSON from valid JSON that merely lacks the fields, where both
    // texts stay empty.
    bool readable = false;
    QString message;
    QString code;
};

ErrorReply readErrorReply(const QByteArray& body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    ErrorReply reply;
    if (parseError.error != QJsonParseError::NoError) {
        NrqDebug("NRC").error() << "On parce content data" << parseError.errorString();
        NrqDebug("NRC").debug() << body;
        return reply;
    }
    // JSON that is not an object, such as an array, gives an empty object here and so counts as
    // readable with empty texts.
    const QJsonObject object = document.object();
    reply.readable = true;
    reply.message = object.value(QStringLiteral("message")).toString();
    reply.code = object.value(QStringLiteral("code")).toString();
    return reply;
}

// "Retry-After" in seconds or as an HTTP date; -1 when absent or unreadable.
qint64 retryAfterMs(const QMap<QByteArray, QByteArray>& headers)
{
    const QByteArray value = headers.value(QByteArrayLiteral("retry-after")).trimmed();
    if (value.isEmpty())
        return -1;
    bool number = false;
    const qint64 seconds = value.toLongLong(&number);
    // "30" gives 30000 and "0" gives 0, a valid request for no wait; a negative number is treated
    // as absent.
    if (number)
        return seconds >= 0 ? seconds * 1000 : -1;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!at.isValid())
        return -1;
    // A date already past gives 0, since a negative result could be mistaken for the -1 that means
    // no value.
    return qMax<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(at));
}

QString unhandledText()
{
    return QCoreApplication::translate("QObject", "Unhandled runtime exception, please contact Support");
}

} // namespace

void CloudBackBlazePrivate::exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                             int status, const QByteArray& body)
{
    // Both helpers throw on all their paths, which is why no return follows. One that returned
    // would let the reply fall through to the base class mapping.
    if (status == 400)
        exceptionBadRequest(requestHeaders, responseHeaders, status, body);
    if (status == 403)
        exceptionForbidden(requestHeaders, responseHeaders, status, body);
    // NoContent as the mapping asks, but with the status the service gave.
    if (status == 404)
        throw Exception::NoContent(404, body, QCoreApplication::translate("QObject", "No Content"));
    // For these three an unreadable body is no error of its own: message and code just stay empty.
    if (status == 401 || status == 429 || status == 503) {
        // The status alone says what to do: a proxy's page without B2's JSON is still busy.
        const ErrorReply reply = readErrorReply(body);
        if (status == 401)
            throw Exception::BackBlaze::UnAuthorized(body, reply.message, reply.code);
        if (status == 429)
            throw Exception::BackBlaze::TooManyRequests(body, reply.message, retryAfterMs(responseHeaders));
        throw Exception::BackBlaze::ServiceUnavailable(body, reply.message, retryAfterMs(responseHeaders));
    }
    CloudHttpPrivate::exceptionFactory(requestHeaders, responseHeaders, status, body);
    // The base factory always throws; this keeps the promise should it ever return.
    throw Exception::Operation(status, body, unhandledText(), false);
}

// Unlike the busy statuses, a 400 says too little by itself, so a body that is not JSON becomes
// InvalidData. Known codes get their own exception, and other codes end in a general Operation.
void CloudBackBlazePrivate::exceptionBadRequest(const Headers& requestHeaders, const Headers& responseHeaders,
                                                int status, const QByteArray& body)
{
    Q_UNUSED(requestHeaders)
    Q_UNUSED(responseHeaders)
    Q_UNUSED(status)
    const ErrorReply reply = readErrorReply(body);
    if (!reply.readable)
        throw Exception::InvalidData(body);
    if (reply.code == QLatin1String("invalid_bucket_name"))
        throw Exception::InvalidContainerName(body, reply.message, QString());
    if (reply.code == QLatin1String("bad_request"))
        throw Exception::BadRequest(body, reply.message);
    // The argument is the text after the last colon, leading space included: "Bad value: size"
    // gives " size". Without a colon it is the whole message.
    if (reply.code == QLatin1String("bad_json"))
        throw Exception::InvalidArgument(body, reply.message, reply.message.split(QLatin1Char(':')).last());
    NrqDebug("NRC").warning() << "CloudBackBlazePrivate::exceptionBadRequest" << unhandledText();
    NrqDebug("NRC").debug() << body;
    throw Exception::Operation(400, body, reply.message.isEmpty() ? unhandledText() : reply.message, false);
}

// The error code is not consulted here: every readable 403 becomes an Operation carrying B2's
// message, or the general text when that is empty.
void CloudBackBlazePrivate::exceptionForbidden(const Headers& requestHeaders, const Headers& responseHeaders,
                                               int status, const QByteArray& body)
{
    Q_UNUSED(requestHeaders)
    Q_UNUSED(responseHeaders)
    Q_UNUSED(status)
    const ErrorReply reply = readErrorReply(body);
    if (!reply.readable)
        throw Exception::InvalidData(body);
    NrqDebug("NRC").warning() << "CloudBackBlazePrivate::exceptionForbidden" << unhandledText();
    NrqDebug("NRC").debug() << body;
    throw Exception::Operation(403, body, reply.message.isEmpty() ? unhandledText() : reply.message, false);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
