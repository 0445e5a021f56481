// Temporary URLs: a GET link signed with the account's temp-URL key, which is created
// when the account has none and the settings allow it.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/swiftpath.h"

#include "Foundation/Exception/exception.h"
#include "Info/infofactory.h"
#include "Info/openstack.h"
#include "Log/nrqdebug.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Lower case, because these names are looked up in the reply headers, whose keys are lower case.
// HTTP ignores case, so the same spelling also serves for setting the key.
const QByteArray KeyHeader("x-account-meta-temp-url-key");
const QByteArray SecondKeyHeader("x-account-meta-temp-url-key-2");

// 256 bits from the operating system's generator, as hex text.
QByteArray newTempUrlKey()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange counts 32-bit words, so 32 bytes are 8 words; the hex text is 64 characters long.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

bool mayCreateKey()
{
    // The cast gives null if the factory returns another record type, and the answer is then no.
    const QSharedPointer<Info::OpenStack> record =
        Info::InfoFactory::create(TypeOpenstack).dynamicCast<Info::OpenStack>();
    return record && record->needToSetAccountTempUrlKeyIfMissing();
}

} // namespace

// Returns an empty string when there is nothing to sign: no container or path, an expiry already
// reached, a failed login check, or no key where the provider record does not ask for one. A
// container name with a slash throws, as does a missing key that the connection may not create.
// The signature is computed locally; the requests here only read or set the key.
QString CloudOpenStackPrivate::signUrl(const QString& container, const QString& path, bool ssl,
                                       const QDateTime& expires)
{
    if (container.isEmpty() || path.isEmpty())
        return QString();
    SwiftPath::requireContainerName(container);
    if (now() >= expires)
        return QString();
    // Must come before m_token and m_storageUrl are used: a walk over all regions clears the
    // storage URL, and a new login supplies it again.
    if (!checkConfig(container))
        return QString();

    Headers headers{{QByteArrayLiteral("X-Auth-Token"), m_token}};
    const Reply account = CloudHttpPrivate::head(m_storageUrl, headers);
    // The second key counts only if the first header is absent. A first header that is present but
    // empty leads to the creation step.
    QByteArray key = account.second.value(KeyHeader);
    if (!account.second.contains(KeyHeader))
        key = account.second.value(SecondKeyHeader);

    if (key.isEmpty()) {
        if (!mayCreateKey())
            return QString();
        if (!m_createTempUrlKey) {
            NrqDebug("NRC").warning() << "OpenStack: the account has no temp-URL key and the settings do not allow"
                                      << "creating one";
            throw Exception::InvalidRequest(
                QByteArray(), QObject::tr("The account has no key for temporary URLs; allow the connection to create one"));
        }
        key = newTempUrlKey();
        // The map still holds the auth token, which the POST needs as well. Exceptions other than
        // NoContent leave the method, so no link is signed with a key the account did not accept.
        headers.insert(KeyHeader, key);
        try {
            CloudHttpPrivate::post(m_storageUrl, headers, QByteArray(), QUuid());
        } catch (const Exception::NoContent&) {
            // Swift's normal answer to an account POST.
        }
    }

    // Whole seconds, rounded down: 1700000000999 ms gives 1700000000. The signed message and the
    // query must carry the same number.
    const qint64 expiry = expires.toMSecsSinceEpoch() / 1000;
    QString objectPath = path;
    if (!objectPath.startsWith(QLatin1Char('/')))
        objectPath.prepend(QLatin1Char('/'));
    // The signature covers the decoded path. The container is appended without a separator, so the
    // storage URL's path has to end in "/".
    const QString signedPath = m_storageUrl.path(QUrl::FullyDecoded) + container + objectPath;
    // The path is filled in last, so a "%1" within an object name is not taken for a placeholder.
    const QByteArray message = QStringLiteral("%1\n%2\n%3")
                                   .arg(requestType2String(GET))
                                   .arg(expiry)
                                   .arg(signedPath)
                                   .toUtf8();
    const QByteArray signature = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toHex();

    QUrl url = m_storageUrl;
    // The scheme is not part of the signed message, so it can be changed without spoiling the
    // signature.
    url.setScheme(ssl ? QStringLiteral("https") : QStringLiteral("http"));
    // DecodedMode takes a "%" in the name literally and encodes it, so the link decodes to exactly
    // the path that was signed.
    url.setPath(signedPath, QUrl::DecodedMode);
    url.setQuery(QStringLiteral("temp_url_sig=%1&temp_url_expires=%2&inline=")
                     .arg(QString::fromLatin1(signature))
                     .arg(expiry));
    return url.toString(QUrl::FullyEncoded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
