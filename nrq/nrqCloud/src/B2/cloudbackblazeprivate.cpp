/*
 * Authorizes the B2 account and sends the JSON interface calls. ensureAuthorized runs
 * authorizeAccount when no token is held, which fills the token, the interface and download
 * addresses and the capability set. requireCapability and callApi only read that state, so an
 * operation must call ensureAuthorized before either of them. Clearing the token is enough to make
 * the next operation authorize again.
 */
#include "B2/cloudbackblazeprivate.h"

#include "B2/b2constants.h"
#include "B2/b2exceptions.h"
#include "Foundation/cloudconfignames.h"
#include "Core/version.h"
#include "Foundation/Http/logmask.h"
#include "Info/useragent.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QByteArray& userAgent()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QByteArray agent =
        Info::versionedUserAgent(QStringLiteral("Quillmarsh Backup B2/%1.%2.%3"), Core::Version::number(), 3)
            .toUtf8();
    return agent;
}

} // namespace

const QHash<QString, CloudBackBlazePrivate::Capabilities>& CloudBackBlazePrivate::capabilityNames()
{
    static const QHash<QString, Capabilities> names{
        {QStringLiteral("listKeys"), listKeys},       {QStringLiteral("writeKeys"), writeKeys},
        {QStringLiteral("deleteKeys"), deleteKeys},   {QStringLiteral("listBuckets"), listBuckets},
        {QStringLiteral("writeBuckets"), writeBuckets}, {QStringLiteral("deleteBuckets"), deleteBuckets},
        {QStringLiteral("listFiles"), listFiles},     {QStringLiteral("readFiles"), readFiles},
        {QStringLiteral("shareFiles"), shareFiles},   {QStringLiteral("writeFiles"), writeFiles},
        {QStringLiteral("deleteFiles"), deleteFiles},
    };
    return names;
}

CloudBackBlazePrivate::CloudBackBlazePrivate()
{
    // A file id names one stored version of a name.
    setVersionHeader(QByteArrayLiteral("x-bz-file-id"));
}

CloudBackBlazePrivate::~CloudBackBlazePrivate() = default;

bool CloudBackBlazePrivate::setConfig(const QMap<QString, QVariant>& config)
{
    // Tested before any member changes, so a refused map leaves the earlier key in place.
    if (!config.contains(Config::BackBlaze::AccountId) || !config.contains(Config::BackBlaze::ApplicationKey))
        return false;
    m_keyId = config.value(Config::BackBlaze::AccountId).toByteArray();
    m_applicationKey = config.value(Config::BackBlaze::ApplicationKey).toByteArray();
    return CloudHttpPrivate::setConfig(config);
}

bool CloudBackBlazePrivate::checkCapabilities(Capabilities capability) const
{
    // The set is empty until an authorization has filled it, so the answer before that is false
    // for every capability.
    return m_capabilities.contains(capability);
}

CloudBackBlazePrivate::Headers CloudBackBlazePrivate::header() const
{
    return Headers{{QByteArrayLiteral("User-Agent"), userAgent()}};
}

void CloudBackBlazePrivate::setAccountId(const QByteArray& accountId)
{
    m_keyId = accountId;
}

void CloudBackBlazePrivate::setApplicationKey(const QByteArray& applicationKey)
{
    m_applicationKey = applicationKey;
}

const QByteArray& CloudBackBlazePrivate::accountId() const
{
    // setAccountId changes only the key id, so an id taken from an authorization reply still comes
    // first here.
    return m_accountId.isEmpty() ? m_keyId : m_accountId;
}

bool CloudBackBlazePrivate::isAuthorizeAccount() const
{
    // Tests only that a token is held, not that B2 still accepts it. A rejected token counts as
    // held until resetAuthorizeAccount clears it.
    return !m_authorizationToken.isEmpty();
}

const QByteArray& CloudBackBlazePrivate::authorizationToken() const
{
    return m_authorizationToken;
}

const QUrl& CloudBackBlazePrivate::apiUrl() const
{
    return m_apiUrl;
}

const QUrl& CloudBackBlazePrivate::downloadUrl() const
{
    return m_downloadUrl;
}

void CloudBackBlazePrivate::resetAuthorizeAccount()
{
    m_authorizationToken.clear();
}

bool CloudBackBlazePrivate::isSecureUrl(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool CloudBackBlazePrivate::authorizeAccount(const QString& bucketName)
{
    Q_UNUSED(bucketName)
    m_authorizationToken.clear();
    // The old state goes before the request is made, so a failed authorization leaves no token and
    // the next ensureAuthorized tries again.
    m_downloadUrl.clear();
    m_apiUrl.clear();
    m_capabilities.clear();

    QUrl url = endpoint();
    url.setPath(B2::callPath("b2_authorize_account"));
    // The key would travel in clear text: B2 only speaks https, so plain http is a wrong setting.
    if (!isSecureUrl(url)) {
        NrqDebug("NRC").error() << "B2 application key is sent only over https, endpoint:" << LogMask::url(url);
        throw Exception::InvalidAutorizationAccount(
            QByteArray(), QCoreApplication::translate("QObject", "Backblaze B2 accounts need a secure (https) connection"));
    }

    Headers headers = header();
    // HTTP Basic form: key id "id" and key "key" are joined as "id:key" and sent as "Basic
    // aWQ6a2V5". callApi sends the returned token instead of the key.
    headers.insert(QByteArrayLiteral("Authorization"),
                   QByteArrayLiteral("Basic ") + (m_keyId + ':' + m_applicationKey).toBase64());

    QByteArray body;
    try {
        get(url, headers, body, QUuid());
    } catch (const Exception::BackBlaze::UnAuthorized& error) {
        // No token is in use yet, so a rejection here concerns the key itself. It leaves as an
        // account error, with B2's data and message kept.
        throw Exception::InvalidAutorizationAccount(error.data(), error.message());
    }

    // The reply holds the account token: its text never goes to the log.
    QJsonParseError parseError{};
    // Parsed here and not through parseReply, which would log the masked reply and carry it in its
    // exception. This path gives away only the parser's message and the byte count.
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        NrqDebug("NRC").error() << "Error on parce data result:" << parseError.errorString();
        NrqDebug("NRC").debug() << "B2 authorization reply not shown, bytes:" << body.size();
        throw Exception::InvalidData(QByteArray());
    }
    const QJsonObject reply = document.object();
    // An address missing from the reply becomes an empty QUrl and fails the check below.
    const QUrl apiUrl(reply.value(QStringLiteral("apiUrl")).toString(), QUrl::TolerantMode);
    const QUrl downloadUrl(reply.value(QStringLiteral("downloadUrl")).toString(), QUrl::TolerantMode);
    // Every later request carries a token to these addresses.
    if (!isSecureUrl(apiUrl) || !isSecureUrl(downloadUrl)) {
        NrqDebug("NRC").error() << "B2 authorization names an address without https, api:" << LogMask::url(apiUrl)
                                << "download:" << LogMask::url(downloadUrl);
        throw Exception::InvalidData(QByteArray());
    }

    // Members are written only from here on, after both addresses have passed. A reply without an
    // account id keeps the one from an earlier authorization.
    if (reply.contains(QStringLiteral("accountId")))
        m_accountId = reply.value(QStringLiteral("accountId")).toString().toUtf8();
    m_apiUrl = apiUrl;
    m_downloadUrl = downloadUrl;
    const QJsonArray capabilities =
        reply.value(QStringLiteral("allowed")).toObject().value(QStringLiteral("capabilities")).toArray();
    for (const QJsonValue& value : capabilities) {
        // Names that are not in the table are skipped, so a capability B2 adds later does not make
        // the authorization fail. "readFiles" is found and inserted as readFiles.
        const auto it = capabilityNames().constFind(value.toString());
        if (it != capabilityNames().constEnd())
            m_capabilities.insert(it.value());
    }
    // Set last, because a held token is what tells ensureAuthorized that the addresses and
    // capabilities are ready.
    m_authorizationToken = reply.value(QStringLiteral("authorizationToken")).toString().toUtf8();
    return true;
}

void CloudBackBlazePrivate::ensureAuthorized(const QString& bucketName)
{
    if (!isAuthorizeAccount())
        authorizeAccount(bucketName);
}

void CloudBackBlazePrivate::requireCapability(Capabilities capability, const char* name,
                                              Exception::PermissionError::Type type) const
{
    // The enum value alone decides; name only fills the log line and is not compared with
    // anything.
    if (checkCapabilities(capability))
        return;
    NrqDebug("NRC").warning() << QStringLiteral("Unsupported capabilities for this auth token: %1")
                                     .arg(QLatin1String(name));
    throw Exception::PermissionError(type);
}

QJsonDocument CloudBackBlazePrivate::parseReply(const QByteArray& reply, const char* text)
{
    // An empty reply counts as a parse error. An array passes, and a caller that then takes
    // object() from it gets an empty object.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(reply, &parseError);
    if (parseError.error == QJsonParseError::NoError)
        return document;
    NrqDebug("NRC").error() << text << parseError.errorString();
    // Masked once, so the log and the exception carry the same text and neither holds the raw
    // reply.
    const QString masked = LogMask::body(reply);
    NrqDebug("NRC").debug() << masked;
    throw Exception::InvalidData(masked.toUtf8());
}

QJsonDocument CloudBackBlazePrivate::callApi(const char* call, Headers headers, const QJsonObject& body)
{
    // headers is a copy, so the token does not end up in the caller's map. An Authorization entry
    // already there is replaced.
    headers.insert(QByteArrayLiteral("Authorization"), m_authorizationToken);
    if (!headers.contains(B2::ContentTypeHeader))
        headers.insert(B2::ContentTypeHeader, B2::FormContentType);
    // Works on a copy, so m_apiUrl keeps its own path and query for the next call. Scheme, host
    // and port come from the authorization reply, the path is replaced and the null text removes
    // the query.
    QUrl url = m_apiUrl;
    url.setPath(B2::callPath(call));
    url.setQuery(QString());
    const Response response = post(url, headers, QJsonDocument(body).toJson(QJsonDocument::Indented), QUuid());
    return parseReply(response.first, "On parce content data");
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
