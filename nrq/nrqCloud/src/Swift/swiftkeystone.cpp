// Keystone versions 2 and 3: password credentials posted to the identity service, the
// token and the object-store URL of every region taken from its reply.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/swiftauthreply.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

QString textOf(const QByteArray& bytes)
{
    return SwiftAuthReply::text(bytes);
}

// Logs and throws, so it never returns; the callers use it as the last branch of a choice, before
// any request is built or sent.
[[noreturn]] void missingParameters(const QString& message)
{
    NrqDebug("NRC").error() << message;
    throw Exception::InvalidAutorizationAccount(QByteArray(), message);
}

// The reply as a JSON object. Its body is never logged: a version 2 body holds the token.
QJsonObject replyObject(const QByteArray& body, const char* logText)
{
    // Text that is not JSON, and valid JSON of another kind such as an array, both end in
    // InvalidData. In the array case the logged error string reports no error, because parsing
    // itself succeeded. Members missing from a valid object do not fail here: they read as empty
    // values in the callers.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (document.isEmpty() || error.error != QJsonParseError::NoError || !document.isObject()) {
        NrqDebug("NRC").error() << logText << error.errorString();
        throw Exception::InvalidData(QByteArray());
    }
    return document.object();
}

// Keystone writes UTC with "Z"; a numeric offset is converted, a time without a zone read as UTC.
QDateTime expiryTime(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return time;
    // Qt reads a text without a zone as local time. setTimeSpec only relabels it, so 12:00:00
    // stays 12:00:00 but now means UTC; toUTC() would shift it by this machine's offset. A text
    // such as 12:00:00+02:00 skips this branch and becomes 10:00:00 UTC below.
    if (time.timeSpec() == Qt::LocalTime) {
        time.setTimeSpec(Qt::UTC);
        return time;
    }
    return time.toUTC();
}

const QByteArray ContentType("Content-Type");
const QByteArray Json("application/json");

} // namespace

// Returns the held token while tokenUsable() accepts it, without a request. Otherwise it signs in,
// stores the token, its expiry and the region endpoints in the members, and leaves the choice of
// region and the final checks to finishKeystone.
QByteArray CloudOpenStackPrivate::authTokenKeystoneV2()
{
    if (tokenUsable())
        return m_token;

    QJsonObject auth;
    auth.insert(QStringLiteral("passwordCredentials"),
                QJsonObject{{QStringLiteral("username"), textOf(m_username)},
                            {QStringLiteral("password"), textOf(m_apiKey)}});
    // The tenant id wins when both are set, and only one of the two is sent. With neither, the
    // call throws before anything goes over the network.
    if (!m_tenantId.isEmpty())
        auth.insert(QStringLiteral("tenantId"), textOf(m_tenantId));
    else if (!m_tenantName.isEmpty())
        auth.insert(QStringLiteral("tenantName"), textOf(m_tenantName));
    else
        missingParameters(QObject::tr("OpenStack Auth V2 (keystone V2), don't set params: ") + QStringLiteral("TenantId")
                          + QObject::tr(" or ") + QStringLiteral("TenantName"));

    Headers headers{{ContentType, Json}};
    // Relative resolution replaces whatever follows the last slash of the base: a path /v2.0/
    // gives /v2.0/tokens, while /v2.0 would give /tokens. The base therefore has to end with a
    // slash to keep its last segment.
    const QUrl url = authUrl().resolved(QUrl(QStringLiteral("./tokens")));
    const Reply reply = CloudHttpPrivate::post(
        url, headers, QJsonDocument(QJsonObject{{QStringLiteral("auth"), auth}}).toJson(QJsonDocument::Indented), QUuid());
    // A reply without "access" or "token" yields empty objects rather than an error; it shows up
    // later as an empty token, which finishKeystone rejects.
    const QJsonObject access =
        replyObject(reply.first, "OpenStack Auth V2, error on parce response:").value(QStringLiteral("access")).toObject();
    const QJsonObject token = access.value(QStringLiteral("token")).toObject();

    m_token = token.value(QStringLiteral("id")).toString().toUtf8();
    setTokenExpiry(token.value(QStringLiteral("expires")).toString());

    const QJsonArray services = access.value(QStringLiteral("serviceCatalog")).toArray();
    for (const QJsonValue& serviceValue : services) {
        const QJsonObject service = serviceValue.toObject();
        if (service.value(QStringLiteral("type")).toString() != QLatin1String("object-store"))
            continue;
        for (const QJsonValue& endpointValue : service.value(QStringLiteral("endpoints")).toArray()) {
            const QJsonObject endpoint = endpointValue.toObject();
            QString url;
            // The internal choice falls back to privateURL only when the internalURL member is
            // absent; one that is present but empty is still taken. There is no fallback from
            // internal to public.
            if (m_useInternalUrl) {
                if (endpoint.contains(QStringLiteral("internalURL")))
                    url = endpoint.value(QStringLiteral("internalURL")).toString();
                else if (endpoint.contains(QStringLiteral("privateURL")))
                    url = endpoint.value(QStringLiteral("privateURL")).toString();
            } else {
                url = endpoint.value(QStringLiteral("publicURL")).toString();
            }
            if (!url.endsWith(QLatin1Char('/')))
                url += QLatin1Char('/');
            // Keyed by the region name exactly as the catalogue spells it; finishKeystone looks up
            // m_region in the same spelling, including case.
            m_regionEndpoints.insert(endpoint.value(QStringLiteral("region")).toString(), QUrl(url, QUrl::TolerantMode));
        }
    }
    return finishKeystone(AuthKeystoneV2);
}

// Follows the same course as version 2, but the account is named within a domain, the project
// scope is optional, and the token arrives in a response header instead of the body.
QByteArray CloudOpenStackPrivate::authTokenKeystoneV3()
{
    if (tokenUsable())
        return m_token;

    // One domain object serves both the user and the project scope, and the id wins over the name.
    // When both are empty it holds an empty name, but the check below throws before it is used.
    const QJsonObject domain = !m_domainId.isEmpty() ? QJsonObject{{QStringLiteral("id"), textOf(m_domainId)}}
                                                     : QJsonObject{{QStringLiteral("name"), textOf(m_domainName)}};
    if (m_domainId.isEmpty() && m_domainName.isEmpty())
        missingParameters(QObject::tr("OpenStack Auth V3 (keystone V3), don't set params: ") + QStringLiteral("DomainId")
                          + QObject::tr(" or ") + QStringLiteral("DomainName"));

    // The user is given by name, which Keystone keeps unique only within a domain, so the domain
    // has to go along.
    const QJsonObject user{{QStringLiteral("name"), textOf(m_username)},
                           {QStringLiteral("password"), textOf(m_apiKey)},
                           {QStringLiteral("domain"), domain}};
    QJsonObject auth;
    auth.insert(QStringLiteral("identity"),
                QJsonObject{{QStringLiteral("methods"), QJsonArray{QStringLiteral("password")}},
                            {QStringLiteral("password"), QJsonObject{{QStringLiteral("user"), user}}}});
    // Without a scope the service decides what the token covers, and its reply may carry no
    // catalogue. No region is then added below, which matters when m_region is set.
    if (m_useScope) {
        QJsonObject project{{QStringLiteral("domain"), domain}};
        if (!m_projectId.isEmpty())
            project.insert(QStringLiteral("id"), textOf(m_projectId));
        else if (!m_projectName.isEmpty())
            project.insert(QStringLiteral("name"), textOf(m_projectName));
        else
            missingParameters(QObject::tr("OpenStack Auth V3 (keystone V3), don't set params: ")
                              + QStringLiteral("ProjectId") + QObject::tr(" or ") + QStringLiteral("ProjectName"));
        auth.insert(QStringLiteral("scope"), QJsonObject{{QStringLiteral("project"), project}});
    }

    Headers headers{{ContentType, Json}};
    const QUrl url = authUrl().resolved(QUrl(QStringLiteral("./auth/tokens")));
    const Reply reply = CloudHttpPrivate::post(
        url, headers, QJsonDocument(QJsonObject{{QStringLiteral("auth"), auth}}).toJson(QJsonDocument::Indented), QUuid());
    const QJsonObject token =
        replyObject(reply.first, "OpenStack Auth V3, error on parce response:").value(QStringLiteral("token")).toObject();

    // An absent header gives an empty token, which finishKeystone turns into an exception.
    m_token = reply.second.value("x-subject-token");
    setTokenExpiry(token.value(QStringLiteral("expires_at")).toString());

    // Version 3 lists each interface as an endpoint of its own, so one is picked by its
    // "interface" value instead of by member name.
    const QString wanted = m_useInternalUrl ? QStringLiteral("internal") : QStringLiteral("public");
    for (const QJsonValue& serviceValue : token.value(QStringLiteral("catalog")).toArray()) {
        const QJsonObject service = serviceValue.toObject();
        if (service.value(QStringLiteral("type")).toString() != QLatin1String("object-store"))
            continue;
        for (const QJsonValue& endpointValue : service.value(QStringLiteral("endpoints")).toArray()) {
            const QJsonObject endpoint = endpointValue.toObject();
            if (endpoint.value(QStringLiteral("interface")).toString() != wanted)
                continue;
            // An endpoint without a URL is passed over, so its region is not registered on its
            // account.
            const QString url = endpoint.value(QStringLiteral("url")).toString();
            if (!url.isEmpty())
                m_regionEndpoints.insert(endpoint.value(QStringLiteral("region")).toString(),
                                         SwiftAuthReply::urlWithSlash(url));
        }
    }
    return finishKeystone(AuthKeystoneV3);
}

// An empty or unreadable text gives an invalid time; the token then counts as expiring 1800
// seconds, or 30 minutes, from now.
void CloudOpenStackPrivate::setTokenExpiry(const QString& text)
{
    m_tokenExpires = expiryTime(text);
    if (!m_tokenExpires.isValid()) {
        NrqDebug("NRC").infoH() << "OpenStack token expires is not valid. set default timeout";
        m_tokenExpires = now().addSecs(1800);
    }
}

// Runs after the token and the region endpoints are stored, since it reads both from the members.
// The version only selects the wording of the errors.
QByteArray CloudOpenStackPrivate::finishKeystone(int version)
{
    const bool v2 = version == AuthKeystoneV2;
    // With no region set, the catalogue's endpoints are not consulted and m_storageUrl keeps the
    // value it already had.
    if (!m_region.isEmpty()) {
        const auto found = m_regionEndpoints.constFind(m_region);
        if (found == m_regionEndpoints.constEnd()) {
            const QString message =
                QStringLiteral("%1 %2").arg(v2 ? QObject::tr("OpenStack Auth V2 (keystone V2), don't init RequestEnpoint, for selected region:")
                                               : QObject::tr("OpenStack Auth V3 (keystone V3), don't init RequestEnpoint, for selected region:"),
                                            m_region);
            NrqDebug("NRC").error() << message;
            throw Exception::InvalidAutorizationAccount(QByteArray(), message);
        }
        m_storageUrl = found.value();
    }
    // Comes after the region lookup, so when both the region and the token are missing, the region
    // is the one reported.
    if (m_token.isEmpty()) {
        const QString message =
            v2 ? QObject::tr("OpenStack Auth V2 (keystone V2), don't init AuthToken, please check config")
               : QObject::tr("OpenStack Auth V3 (keystone V3), don't init AuthToken or RequestEnpoint, please check config");
        NrqDebug("NRC").error() << message;
        throw Exception::InvalidAutorizationAccount(QByteArray(), message);
    }
    const QString text = m_storageUrl.toString();
    if (!text.endsWith(QLatin1Char('/')))
        m_storageUrl = QUrl(text + QLatin1Char('/'), QUrl::TolerantMode);
    // Applied to the final URL, whether it was taken from the catalogue or set earlier, and before
    // the token is handed to the caller.
    requireSecureStorage(m_storageUrl, "catalogue");
    return m_token;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
