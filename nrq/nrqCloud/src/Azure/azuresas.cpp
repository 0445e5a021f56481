// Service shared-access-signature links: read-only, time-limited links to one blob,
// computed from the account key without a request.

#include "Azure/cloudazureblobprivate.h"

#include "Log/nrqdebug.h"

#include <QMessageAuthenticationCode>
#include <QUrlQuery>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString SignedVersion = QStringLiteral("2015-04-05");

// The string to sign of a blob SAS of that version: permissions, start, expiry,
// resource, identifier, IP range, protocol, version and the five header overrides.
QByteArray sasStringToSign(const QUrlQuery& query, const QString& resource)
{
    const auto item = [&query](const char* name) {
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    const QStringList fields{item("sp"),   QString(),   item("se"),   resource,     item("si"),
                             item("sip"),  item("spr"), item("sv"),   item("rscc"), item("rscd"),
                             item("rsce"), item("rscl"), item("rsct")};
    return fields.join(QLatin1Char('\n')).toUtf8();
}

} // namespace

QString CloudAzureBlobPrivate::signUrl(const QString& container, const QString& path, bool ssl,
                                       const QDateTime& expires)
{
    if (container.isEmpty() || path.isEmpty())
        return QString();
    if (!expires.isValid() || now() >= expires)
        return QString();

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sv"), SignedVersion);
    query.addQueryItem(QStringLiteral("sr"), QStringLiteral("b"));
    query.addQueryItem(QStringLiteral("sp"), QStringLiteral("r"));
    // The service reads the expiry as UTC; a local time written without its zone would
    // move it by the user's offset.
    query.addQueryItem(QStringLiteral("se"), expires.toUTC().toString(Qt::ISODate));
    // A link meant for https must not be usable over plain http.
    if (ssl)
        query.addQueryItem(QStringLiteral("spr"), QStringLiteral("https"));

    const QString resource = QStringLiteral("/blob/") + QString::fromUtf8(username()) + QLatin1Char('/')
                             + container + path;
    const QByteArray text = sasStringToSign(query, resource);
    NrqDebug("NRC").debug() << "begin of string to sign";
    NrqDebug("NRC").debug() << QString::fromUtf8(text);
    NrqDebug("NRC").debug() << "end of string to sign";
    query.addQueryItem(QStringLiteral("sig"), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(sign(text)))));

    QUrl url;
    url.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(accountHost());
    url.setPath(QLatin1Char('/') + container + path, QUrl::DecodedMode);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
