#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {

/// Fetches the certificate a server presents over HTTPS, even one that no
/// trusted authority vouches for, as PEM text. Emits finished() once per exec().
class GetPeerSslCertificate : public QObject
{
    Q_OBJECT

public:
    explicit GetPeerSslCertificate(const QString& endpoint, QObject* parent = nullptr);

    /// Starts the fetch; false (and no finished()) for an empty endpoint.
    bool exec();
    /// The PEM text of the server's certificate; empty when none was obtained.
    QByteArray data() const;

signals:
    void finished();

protected slots:
    void onResultError(QNetworkReply* reply, const QList<QSslError>& errors);
    void onResultFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager;
    QUrl m_url;
    QByteArray m_certificate;
};

} // namespace Utility
} // namespace Ssl
} // namespace Core
} // namespace NRQ
