// Azure Blob error replies to library exceptions: by HTTP status, then by the error
// code of the XML error document (or of an HTML error page).

#include "Azure/cloudazureblobprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Fields = QMap<QString, QString>;

const QString CodeField = QStringLiteral("Code");
const QString MessageField = QStringLiteral("Message");

QString acceptedText()
{
    return QCoreApplication::translate("QObject", "Accept");
}

QString unhandledText()
{
    return QCoreApplication::translate("QObject", "Unhandled runtime exception, please contact Support");
}

QString tierText()
{
    return QCoreApplication::translate("QObject",
                                       "This blob access tier not supported for this Blob Storage accounts");
}

// A refused signature comes back quoted in the error details; it is as good as the
// request's authorization while the request's date lasts.
QString bodyForLog(const QByteArray& body)
{
    static const QRegularExpression signature(QStringLiteral("(SharedKey [^:\\s]*:)[A-Za-z0-9+/=]+"));
    static const QRegularExpression quoted(QStringLiteral("(signature found in the HTTP request ')[^']*"));
    QString text = LogMask::body(body);
    text.replace(signature, QStringLiteral("\\1") + QString::fromLatin1(LogMask::Mask));
    text.replace(quoted, QStringLiteral("\\1") + QString::fromLatin1(LogMask::Mask));
    return text;
}

// The text between the first start marker and the first end marker; empty when either
// is missing or they stand the wrong way round.
QString between(const QString& text, const QString& start, const QString& end)
{
    const int from = text.indexOf(start);
    const int to = text.indexOf(end);
    if (from < 0 || to < 0 || to < from + start.size())
        return QString();
    return text.mid(from + start.size(), to - from - start.size());
}

Fields parseErrorBody(const QByteArray& body)
{
    Fields fields;
    QDomDocument document;
    QString error;
    if (document.setContent(body, false, &error)) {
        const QDomElement root = document.firstChildElement(QStringLiteral("Error"));
        for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            fields.insert(child.tagName(), child.firstChild().nodeValue());
        return fields;
    }

    const int zero = body.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? body : body.left(zero));
    const QString code = between(text, QStringLiteral("<TITLE>"), QStringLiteral("</TITLE>"));
    if (code.isEmpty()) {
        NrqDebug("NRC").warning() << "Error on parce error message content:" << error;
        NrqDebug("NRC").debug() << bodyForLog(body);
        return Fields();
    }
    fields.insert(CodeField, code);
    fields.insert(MessageField, between(text, QStringLiteral("<p>"), QStringLiteral("</p>")));
    return fields;
}

// A reply whose body says nothing the mapping can read.
[[noreturn]] void throwUnreadable(int status, const QByteArray& body)
{
    throw Exception::Operation(status, body, unhandledText(), false);
}

// A readable error body whose code no row of the handler knows.
[[noreturn]] void throwUnhandled(const char* label, int status, const QByteArray& body, const Fields& fields)
{
    NrqDebug("NRC").warning() << label << unhandledText();
    NrqDebug("NRC").debug() << bodyForLog(body);
    const QString message = fields.value(MessageField);
    throw Exception::Operation(status, body, message.isEmpty() ? unhandledText() : message, false);
}

// The fields of a reply, or the generic refusal when it has none.
Fields requireFields(int status, const QByteArray& body)
{
    const Fields fields = parseErrorBody(body);
    if (fields.isEmpty())
        throwUnreadable(status, body);
    return fields;
}

} // namespace

void CloudAzureBlobPrivate::exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                             int status, const QByteArray& body)
{
    switch (status) {
    case 202:
        throw Exception::Operation(202, body, acceptedText(), false);
    case 204:
        throw Exception::NoContent();
    case 400:
        exceptionBadRequest(requestHeaders, responseHeaders, status, body);
        break; // a replacement from the plug-in that returns falls to the default
    case 403:
        exceptionForbidden(requestHeaders, responseHeaders, status, body);
        break;
    case 404:
        exceptionNotFound(requestHeaders, responseHeaders, status, body);
        break;
    case 409:
        exceptionConflict(requestHeaders, responseHeaders, status, body);
        break;
    case 413:
        exceptionPayloadTooLarge(requestHeaders, responseHeaders, status, body);
        break;
    default:
        break;
    }
    CloudHttpPrivate::exceptionFactory(requestHeaders, responseHeaders, status, body);
    // The engine's mapping always throws; this keeps the promise of never returning.
    throw Exception::Operation(status, body, unhandledText(), false);
}

void CloudAzureBlobPrivate::exceptionBadRequest(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    const QString code = fields.value(CodeField);
    if (code == QLatin1String("BlobAccessTierNotSupportedForAccountType"))
        throw Exception::NotSupportedStorageClass(body, tierText());
    if (code == QLatin1String("InvalidResourceName") || code == QLatin1String("InvalidUri"))
        throw Exception::InvalidResourceName(body, fields.value(MessageField));
    throwUnhandled("CloudAzureBlobPrivate::exceptionBadRequest", status, body, fields);
}

void CloudAzureBlobPrivate::exceptionForbidden(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    const QString code = fields.value(CodeField);
    if (code == QLatin1String("AuthenticationFailed"))
        throw Exception::SignatureDoesNotMatch(body, fields.value(MessageField));
    if (code == QLatin1String("InsufficientAccountPermissions"))
        throw Exception::InvalidAutorizationAccount(body, fields.value(MessageField));
    throwUnhandled("CloudAzureBlobPrivate::exceptionForbidden", status, body, fields);
}

void CloudAzureBlobPrivate::exceptionNotFound(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    if (fields.value(CodeField) == QLatin1String("BlobNotFound"))
        throw Exception::NoContent(status, body, fields.value(MessageField));
    throwUnhandled("CloudAzureBlobPrivate::exceptionNotFound", status, body, fields);
}

void CloudAzureBlobPrivate::exceptionConflict(const Headers&, const Headers&, int status, const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    if (fields.value(CodeField) == QLatin1String("BlobArchived"))
        throw Exception::InvalidObjectState(body, fields.value(MessageField));
    throwUnhandled("CloudAzureBlobPrivate::exceptionConflict", status, body, fields);
}

void CloudAzureBlobPrivate::exceptionPayloadTooLarge(const Headers&, const Headers&, int status,
                                                     const QByteArray& body)
{
    const Fields fields = requireFields(status, body);
    if (fields.value(CodeField) == QLatin1String("RequestBodyTooLarge"))
        throw Exception::InvalidRequest(body, fields.value(MessageField));
    throwUnhandled("CloudAzureBlobPrivate::exceptionPayloadTooLarge", status, body, fields);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
