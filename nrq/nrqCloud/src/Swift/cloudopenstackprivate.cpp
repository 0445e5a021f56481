// Account settings of a Swift connection and the request frame every Swift request
// goes through: token, request URL and the one repeat after a refused token.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/swiftpath.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Log/nrqdebug.h"

#include <QIODevice>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// "Bytes" settings: the variant's byte-array form.
QByteArray bytesOf(const QVariantMap& config, const QString& key)
{
    return config.value(key).toByteArray();
}

} // namespace

CloudOpenStackPrivate::CloudOpenStackPrivate() = default;

CloudOpenStackPrivate::~CloudOpenStackPrivate() = default;

// Checks only the settings that the chosen login type needs and hands the map to the base class
// last, so the base does not see a map refused here. Every refusal made here, other than for an
// empty map, logs its reason.
bool CloudOpenStackPrivate::setConfig(const QVariantMap& config)
{
    namespace Key = Config::OpenStack;
    if (config.isEmpty())
        return false;
    if (!config.contains(Key::Username) || !config.contains(Key::ApiKey)) {
        NrqDebug("NRC").error() << "Init OpenStack cloud, don't set:" << Key::Username << "or" << Key::ApiKey;
        return false;
    }
    m_username = bytesOf(config, Key::Username);
    m_apiKey = bytesOf(config, Key::ApiKey);
    // Without the key the member keeps its value, which is false on a new object.
    if (config.contains(Key::UseInternalUrl))
        m_useInternalUrl = config.value(Key::UseInternalUrl).toBool();
    if (config.contains(Key::CreateTempUrlKey))
        m_createTempUrlKey = config.value(Key::CreateTempUrlKey).toBool();

    m_authType = AuthV1;
    // A value that cannot be read as a number becomes 0, which matches no login type below and so
    // ends in the unknown-version refusal.
    const int type = config.contains(Key::AuthType) ? config.value(Key::AuthType).toInt() : int(AuthV1);
    if (type == AuthKeystoneV2) {
        m_authType = AuthKeystoneV2;
        const char* const invalid = "Init OpenStack cloud: invalid Keystone V2 conig, don't set:";
        // The id wins when both are given, and the name is then not stored.
        if (config.contains(Key::TenantId)) {
            m_tenantId = bytesOf(config, Key::TenantId);
        } else if (config.contains(Key::TenantName)) {
            m_tenantName = bytesOf(config, Key::TenantName);
        } else {
            NrqDebug("NRC").error() << invalid << Key::TenantName << Key::TenantId;
            return false;
        }
        // An empty region would leave the connection without a storage address.
        if (config.value(Key::Region).toString().isEmpty()) {
            NrqDebug("NRC").error() << invalid << Key::Region;
            return false;
        }
        m_region = config.value(Key::Region).toString();
    } else if (type == AuthKeystoneV3) {
        m_authType = AuthKeystoneV3;
        const char* const invalid = "Init OpenStack cloud: invalid Keystone V3 conig, don't set:";
        if (config.contains(Key::DomainId)) {
            m_domainId = bytesOf(config, Key::DomainId);
        } else if (config.contains(Key::DomainName)) {
            m_domainName = bytesOf(config, Key::DomainName);
        } else {
            NrqDebug("NRC").error() << invalid << Key::DomainId << Key::DomainName;
            return false;
        }
        // Version 3 reads its region from a key of its own, yet both versions fill m_region, so
        // later code need not know which login was configured.
        if (config.value(Key::RegionV3).toString().isEmpty()) {
            NrqDebug("NRC").error() << invalid << Key::RegionV3;
            return false;
        }
        m_region = config.value(Key::RegionV3).toString();
        // A missing key reads as false, and then no project is demanded. With scope on, a project
        // id or name becomes mandatory, the id again winning.
        if (config.value(Key::UseScope).toBool()) {
            m_useScope = true;
            if (config.contains(Key::ProjectId)) {
                m_projectId = bytesOf(config, Key::ProjectId);
            } else if (config.contains(Key::ProjectName)) {
                m_projectName = bytesOf(config, Key::ProjectName);
            } else {
                NrqDebug("NRC").error() << "Init OpenStack cloud: invalid Keystone V3 conig, UseScope, don't set:"
                                        << Key::ProjectId << Key::ProjectName;
                return false;
            }
        }
    } else if (type != AuthV1) {
        NrqDebug("NRC").error() << "Init OpenStack cloud: unknown Keystone version:" << type;
        return false;
    }
    return CloudHttpPrivate::setConfig(config);
}

// Picks the login by m_authType, which is AuthNone until setConfig has chosen a type; a request
// made before that ends in the exception below.
QByteArray CloudOpenStackPrivate::authToken(const QString& container)
{
    Q_UNUSED(container)
    switch (m_authType) {
    case AuthV1:
        return authTokenV1();
    case AuthKeystoneV2:
        return authTokenKeystoneV2();
    case AuthKeystoneV3:
        return authTokenKeystoneV3();
    case AuthNone:
        break;
    }
    NrqDebug("NRC").error() << "Don't set AuthType";
    throw Exception::InvalidAutorizationAccount(QByteArray(), QObject::tr("Don't set AuthType"));
}

// Builds URL and headers for one attempt. The token has to be fetched before m_storageUrl is read,
// because a login is what fills in that URL; the other way round, the first request would be built
// on an empty address.
CloudOpenStackPrivate::SignedRequest CloudOpenStackPrivate::signature(RequestType type, const QString& container,
                                                                      QString path, const QUrlQuery& query,
                                                                      Headers& headers)
{
    Q_UNUSED(type)
    SwiftPath::requireContainerName(container, true);
    // The insert replaces the value under this key, so a repeat with the same map carries the new
    // token instead of the refused one.
    headers.insert(QByteArrayLiteral("X-Auth-Token"), authToken(container));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // Only the container is encoded here, as the path arrives encoded and a second pass would
    // spoil its percent signs. Container "photos" with path "a.jpg" gives "/photos/a.jpg"; an
    // empty container with "/" stays "/", the account itself.
    const QString relative = container.isEmpty() ? path : QLatin1Char('/') + SwiftPath::encodeName(container) + path;
    return SignedRequest(SwiftPath::requestUrl(m_storageUrl, relative, query), headers);
}

// Signs and sends up to twice. When the first attempt is refused, the token is cleared, so
// signature() logs in again for the second; a second refusal goes to the caller. Other exceptions
// pass straight through.
template <typename Send, typename CanRepeat>
CloudOpenStackPrivate::Reply CloudOpenStackPrivate::withFreshToken(RequestType type, const QString& container,
                                                                   const QString& path, const QUrlQuery& query,
                                                                   Headers& headers, Send send, CanRepeat canRepeat)
{
    // The loop has no end condition: it is left only by the return or by an exception.
    for (int attempt = 1;; ++attempt) {
        // Signing stays outside the try block, so a failed login is reported at once and not taken
        // for an expired token. It runs anew for each attempt because both the token and the
        // storage URL may have changed.
        const SignedRequest request = signature(type, container, path, query, headers);
        // The verb gets its own copy, so whatever it does to the headers does not reach the
        // caller's map.
        Headers sent = request.second;
        try {
            return send(request.first, sent);
        } catch (const Exception::InvalidAutorizationAccount&) {
            NrqDebug("NRC").infoH() << "OpenStack: token expired";
            // Cleared before deciding on a repeat, so even when the refusal is passed on, the next
            // request starts with a login.
            m_token.clear();
            // The order matters: canRepeat may move a device, so it is asked only after the first
            // refusal and not once the attempts are used up.
            if (attempt >= 2 || !canRepeat())
                throw;
        }
    }
}

namespace {

// For verbs whose body is absent or held in memory, where nothing has to be rewound before a
// repeat.
constexpr auto always = [] { return true; };

} // namespace

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::get(const QString& container, QString path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        QByteArray& body, const QUuid& id)
{
    return withFreshToken(GET, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        // The qualified name is needed: the overloads of this class hide those of the base, and
        // the call must reach the plain HTTP verb, not come back into this frame.
        return CloudHttpPrivate::get(url, sent, body, id);
    }, always);
}

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::get(const QString& container, QString path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        QIODevice* device, const QUuid& id)
{
    // The engine never lets an error reply reach the device, so a repeat adds to
    // nothing the refused attempt wrote.
    return withFreshToken(GET, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        return CloudHttpPrivate::get(url, sent, device, id);
    }, always);
}

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::put(const QString& container, QString path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        const QByteArray& data, const QUuid& id)
{
    return withFreshToken(PUT, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        return CloudHttpPrivate::put(url, sent, data, id);
    }, always);
}

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::put(const QString& container, QString path,
                                                        const QUrlQuery& query, Headers& headers,
                                                        QSharedPointer<QIODevice> device, qint64 size,
                                                        const QUuid& id)
{
    // Opened before the position is taken, so that the start belongs to the open device.
    if (device && !device->isOpen())
        device->open(QIODevice::ReadOnly);
    // The upload begins where the caller left the device, which need not be 0. If it stood at 100
    // and the refused attempt read up to 4196, the repeat seeks back to 100.
    const qint64 start = device ? device->pos() : 0;
    // The refused attempt may have read part of the body; the repeat must send all of it.
    const auto rewind = [&] {
        // Without a device or with size 0 there is no body to send again, so a repeat is possible
        // even on a sequential device.
        if (!device || size == 0)
            return true;
        // A sequential device has no position to go back to.
        if (!device->isSequential() && (device->pos() == start || device->seek(start)))
            return true;
        NrqDebug("NRC").warning() << "Request cannot be repeated: the stream cannot be rewound";
        // Makes withFreshToken pass the refusal on to the caller instead of sending a truncated
        // body.
        return false;
    };
    return withFreshToken(PUT, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        return CloudHttpPrivate::put(url, sent, device, size, id);
    }, rewind);
}

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::post(const QString& container, QString path,
                                                         const QUrlQuery& query, Headers& headers,
                                                         const QByteArray& data, const QUuid& id)
{
    return withFreshToken(POST, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        return CloudHttpPrivate::post(url, sent, data, id);
    }, always);
}

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::delete_(const QString& container, QString path,
                                                            const QUrlQuery& query, Headers& headers)
{
    return withFreshToken(DELETE, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        return CloudHttpPrivate::delete_(url, sent);
    }, always);
}

CloudOpenStackPrivate::Reply CloudOpenStackPrivate::head(const QString& container, QString path,
                                                         const QUrlQuery& query, Headers& headers)
{
    return withFreshToken(HEAD, container, path, query, headers, [&](const QUrl& url, Headers& sent) {
        return CloudHttpPrivate::head(url, sent);
    }, always);
}

void CloudOpenStackPrivate::setClock(const Clock& clock)
{
    m_clock = clock;
}

// Expiry times are set and checked against this one clock, so a replaced clock governs both.
QDateTime CloudOpenStackPrivate::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// A plain-http address is only warned about and still used. The log gets the host alone, not the
// whole URL.
QUrl CloudOpenStackPrivate::authUrl() const
{
    const QUrl url = endpoint();
    if (url.scheme() != QLatin1String("https"))
        NrqDebug("NRC").warning() << "OpenStack: credentials are sent without TLS to" << url.host();
    return url;
}

// The storage URL counts too, since a token without an address cannot serve a request. The expiry
// moment itself is already too late: a token expiring at 12:00:00 is used at 11:59:59 but not at
// 12:00:00.
bool CloudOpenStackPrivate::tokenUsable() const
{
    if (!m_token.isEmpty() && m_tokenExpires.isValid() && now() < m_tokenExpires && !m_storageUrl.isEmpty())
        return true;
    NrqDebug("NRC").infoH() << "Refresh OpenStack token";
    return false;
}

// Compares the login address with the storage address: https followed by http is refused, while a
// login that was itself over http may be given either. Call it after a login has stored its result
// and before the token is handed out.
void CloudOpenStackPrivate::requireSecureStorage(const QUrl& url, const char* source)
{
    if (endpoint().scheme() == QLatin1String("https") && url.scheme() != QLatin1String("https")) {
        NrqDebug("NRC").error() << "OpenStack: refused a storage URL without TLS after a login over https:" << source
                                << url.host();
        // Nothing of this login may serve a later request.
        m_token.clear();
        // With token and URL both gone, tokenUsable() is false and the next request has to log in
        // again.
        m_storageUrl = QUrl();
        throw Exception::InvalidAutorizationAccount(
            QByteArray(), QObject::tr("The service gave a storage address without TLS after a secure login"));
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
