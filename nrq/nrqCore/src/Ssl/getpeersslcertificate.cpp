#include "Ssl/getpeersslcertificate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {

GetPeerSslCertificate::GetPeerSslCertificate(const QString& endpoint, QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_url(endpoint, QUrl::TolerantMode)
{
}

bool GetPeerSslCertificate::exec()
{
    if (m_url.isEmpty())
        return false;
    m_url.setScheme(QStringLiteral("https"));
    connect(m_manager, &QNetworkAccessManager::sslErrors, this, &GetPeerSslCertificate::onResultError);
    connect(m_manager, &QNetworkAccessManager::finished, this, &GetPeerSslCertificate::onResultFinished);
    m_manager->get(QNetworkRequest(m_url));
    return true;
}

QByteArray GetPeerSslCertificate::data() const
{
    return m_certificate;
}

void GetPeerSslCertificate::onResultError(QNetworkReply* reply, const QList<QSslError>& errors)
{
    Q_UNUSED(errors)
    // The errors are not ignored: the request fails, but the certificate is taken now.
    onResultFinished(reply);
}

void GetPeerSslCertificate::onResultFinished(QNetworkReply* reply)
{
    // Only the first answer of a fetch counts; the later finished() of a reply whose
    // TLS errors were handled must not report again.
    disconnect(m_manager, nullptr, this, nullptr);
    m_certificate = reply->sslConfiguration().peerCertificate().toPem();
    emit finished();
}

} // namespace Utility
} // namespace Ssl
} // namespace Core
} // namespace NRQ
