// Swift and Keystone error replies (HTML pages or Keystone JSON errors) mapped to the
// library's exceptions; a 204 to a login carries the version 1 result out.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/autorizationresult.h"
#include "Swift/swiftauthreply.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Headers = CloudOpenStackPrivate::Headers;
using Fields = QMap<QString, QString>;

// Keys of the parsed fields. They are HTML tag names, and JSON errors are stored under the same
// keys, so the handlers below need not know which format came.
const QString H1 = QStringLiteral("h1");
const QString P = QStringLiteral("p");
const QString Body = QStringLiteral("body");

// A login carries no token; its replies are never logged.
bool isLogin(const Headers& requestHeaders)
{
    // signature() puts this header on each request it signs, so its absence marks a request sent
    // outside that frame.
    return !requestHeaders.contains("X-Auth-Token");
}

void logBody(const QByteArray& body, bool login)
{
    if (!login)
        NrqDebug("NRC").debug() << LogMask::body(body);
}

// Reduces an error body to heading and message. An empty map means that nothing could be read; the
// handlers then fall back to the raw body or a general text.
Fields parseErrorBody(const QByteArray& body, const Headers& responseHeaders, bool login)
{
    Fields fields;
    // HEAD replies and bare statuses have nothing to read.
    if (body.isEmpty())
        return fields;
    if (responseHeaders.value("content-type") == "application/json") {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (document.isEmpty() || error.error != QJsonParseError::NoError) {
            NrqDebug("NRC").warning() << "Error on parce error message content:" << error.errorString();
            logBody(body, login);
            return fields;
        }
        // JSON without an "error" object still yields both keys with empty values, so the map is
        // not empty and the handlers treat it as an unrecognised page.
        const QJsonObject object = document.object().value(QStringLiteral("error")).toObject();
        fields.insert(H1, object.value(QStringLiteral("title")).toString());
        fields.insert(P, object.value(QStringLiteral("message")).toString());
        return fields;
    }

    QDomDocument document;
    QString message;
    // This is an XML parser, so a page that is not well-formed gives no fields at all.
    if (!document.setContent(body, false, &message)) {
        NrqDebug("NRC").warning() << "Error on parce error message content:" << message;
        logBody(body, login);
        return fields;
    }
    // Only direct children of the html element are read. A page with an h1 "Not Found" and a p "No
    // such object" there gives exactly these two entries.
    const QDomElement html = document.firstChildElement(QStringLiteral("html"));
    for (QDomElement child = html.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // Takes the text only when it comes first in the element; one that opens with a nested tag
        // is stored with an empty value. When a tag occurs twice, the later one replaces the
        // earlier.
        const QDomNode first = child.firstChild();
        fields.insert(child.tagName(), first.isText() ? first.nodeValue() : QString());
    }
    return fields;
}

QString bodyMessage(const QByteArray& body)
{
    if (body.isEmpty())
        return QObject::tr("Unhandled runtime exception, please contact Support");
    return SwiftAuthReply::text(body);
}

// For a body that was parsed but lacks the heading its status calls for. The message is the
// paragraph, else the text of the body element, else a general one.
[[noreturn]] void unrecognisedPage(const char* name, const Fields& fields, int status, const QByteArray& body,
                                   bool login)
{
    NrqDebug("NRC").warning() << name << "Unhandled runtime exception, please contact Support";
    if (!login)
        NrqDebug("NRC").debug() << LogMask::body(body);
    QString message = fields.value(P);
    if (message.isEmpty())
        message = fields.value(Body);
    if (message.isEmpty())
        message = QObject::tr("Unhandled runtime exception, please contact Support");
    throw Exception::Operation(status, body, message, false);
}

} // namespace

// Chooses the exception by status. The handlers do not return, so each test is reached only when
// the ones before it did not match, and every override of a handler must throw as well.
void CloudOpenStackPrivate::exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                             int status, const QByteArray& body)
{
    if (status == 204)
        exceptionNoContent(requestHeaders, responseHeaders, status, body);
    if (status == 400 || status == 404)
        exceptionNotFound(requestHeaders, responseHeaders, status, body);
    if (status == 401)
        exceptionUnauthorized(requestHeaders, responseHeaders, status, body);
    if (status == 403)
        exceptionForbidden(requestHeaders, responseHeaders, status, body);
    // Any status not handled above, such as 500 or 503, gets here: a readable body supplies the
    // message, and otherwise the base class decides.
    const Fields fields = parseErrorBody(body, responseHeaders, isLogin(requestHeaders));
    if (!fields.isEmpty())
        throw Exception::Operation(status, body, fields.value(P), true);
    CloudHttpPrivate::exceptionFactory(requestHeaders, responseHeaders, status, body);
    // The base factory always throws; this keeps the promise of never returning.
    throw Exception::Operation(status, body, QObject::tr("Unknown operation (http) error"), true);
}

void CloudOpenStackPrivate::exceptionNoContent(const Headers& requestHeaders, const Headers& responseHeaders,
                                               int status, const QByteArray& body)
{
    Q_UNUSED(status)
    Q_UNUSED(body)
    if (!isLogin(requestHeaders))
        throw Exception::NoContent();
    // Not a failure: authTokenV1 catches this and takes token and storage address from the reply
    // headers it carries.
    throw Exception::AutorizationResult(responseHeaders);
}

// Serves 400 and 404, which must lead to different exceptions because deletion takes NoContent
// with code 404 as already done.
void CloudOpenStackPrivate::exceptionNotFound(const Headers& requestHeaders, const Headers& responseHeaders,
                                              int status, const QByteArray& body)
{
    const bool login = isLogin(requestHeaders);
    const Fields fields = parseErrorBody(body, responseHeaders, login);
    if (status == 400) {
        // A refused request is not a missing object: callers that take "not found" for
        // "already deleted" must not see it as one.
        QString message = fields.value(P);
        if (message.isEmpty())
            message = fields.value(Body);
        // Last choice after paragraph and body element: the raw reply text, or a general message
        // when the reply is empty.
        if (message.isEmpty())
            message = bodyMessage(body);
        throw Exception::BadRequest(body, message);
    }
    // The usual case for a HEAD, whose 404 has no body to read a heading from.
    if (fields.isEmpty())
        throw Exception::NoContent();
    // The heading has to match exactly; a 404 page with another one, perhaps from a proxy, is
    // reported as a general error and not as a missing object.
    if (fields.value(H1) == QLatin1String("Not Found"))
        throw Exception::NoContent(404, body, fields.value(P));
    unrecognisedPage("CloudOpenStackPrivate::exceptionNotFound", fields, status, body, login);
}

// An unreadable body still gives an error with the raw text as message; AccessDenied is kept for
// replies whose heading is exactly "Forbidden".
void CloudOpenStackPrivate::exceptionForbidden(const Headers& requestHeaders, const Headers& responseHeaders,
                                               int status, const QByteArray& body)
{
    const bool login = isLogin(requestHeaders);
    const Fields fields = parseErrorBody(body, responseHeaders, login);
    if (fields.isEmpty())
        throw Exception::Operation(status, body, bodyMessage(body), false);
    if (fields.value(H1) == QLatin1String("Forbidden"))
        throw Exception::AccessDenied(body, fields.value(P));
    unrecognisedPage("CloudOpenStackPrivate::exceptionForbidden", fields, status, body, login);
}

// InvalidAutorizationAccount is the exception that makes withFreshToken log in again and repeat.
// An empty or unreadable 401 body leads to it as well as the heading "Unauthorized"; a page with
// another heading becomes a general error and is not repeated.
void CloudOpenStackPrivate::exceptionUnauthorized(const Headers& requestHeaders, const Headers& responseHeaders,
                                                  int status, const QByteArray& body)
{
    const bool login = isLogin(requestHeaders);
    const Fields fields = parseErrorBody(body, responseHeaders, login);
    if (fields.isEmpty())
        throw Exception::InvalidAutorizationAccount(body, bodyMessage(body));
    if (fields.value(H1) == QLatin1String("Unauthorized"))
        throw Exception::InvalidAutorizationAccount(body, fields.value(P));
    unrecognisedPage("CloudOpenStackPrivate::exceptionUnauthorized", fields, status, body, login);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
