#include "Ssl/sslgetpeercertificate.h"

#include "Config/globalconfig.h"
#include "Log/nrqdebug.h"
#include "Ssl/sslcachestore.h"
#include "Ssl/sslstorage.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QWriteLocker>

namespace NRQ {
namespace Core {
namespace Ssl {

SslGetPeerCertificate::SslGetPeerCertificate(const QUrl& url, QObject* parent)
    : QObject(parent)
    , m_url(url)
{
}

bool SslGetPeerCertificate::exec()
{
    if (m_url.isEmpty())
        return false;
    m_url.setScheme(QStringLiteral("https"));
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &SslGetPeerCertificate::onResultError);
    connect(m_manager, &QNetworkAccessManager::finished, this, &SslGetPeerCertificate::onResultFinished);
    m_manager->get(QNetworkRequest(m_url));
    return true;
}

QSslCertificate SslGetPeerCertificate::data() const
{
    return m_certificate;
}

bool SslGetPeerCertificate::isEmpty() const
{
    return m_certificate.isNull();
}

QUrl SslGetPeerCertificate::url() const
{
    return m_url;
}

void SslGetPeerCertificate::setUrl(const QUrl& url)
{
    m_url = url;
}

void SslGetPeerCertificate::onResultError(QNetworkReply* reply, const QList<QSslError>& errors)
{
    Q_UNUSED(errors)
    // The errors are not ignored: the request fails, but the certificate is taken now.
    onResultFinished(reply);
}

void SslGetPeerCertificate::onResultFinished(QNetworkReply* reply)
{
    disconnect(m_manager, nullptr, this, nullptr);
    m_certificate = reply->sslConfiguration().peerCertificate();
    emit finished();
}

bool SslGetPeerCertificate::setAsTrusted()
{
    if (m_certificate.isNull())
        return false;

    const QString path = GlobalConfig::instance().sslTrustedSertificate();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash > 0 ? path.left(slash) : QString();
    if (!folder.isEmpty() && !QDir(folder).exists() && QDir().mkpath(folder))
        NrqDebug("NRQ").infoH() << "Catalog created:" << QDir(folder).absolutePath();

    bool stored = false;
    {
        QWriteLocker locker(&Utility::SslStorage::rwLock());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QByteArray pem = m_certificate.toPem();
            stored = file.write(pem) == pem.size() && file.flush();
            file.close();
            stored = stored && file.error() == QFileDevice::NoError;
        }
    }
    // The user's decision must not be reported as kept when the store did not take it.
    if (!stored) {
        NrqDebug("NRQ").warning() << "Could not open:" << path;
        return false;
    }

    SslCacheStore::change();
    NrqDebug("NRQ").infoH() << "Trusted certificate save to store.";
    return true;
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
