#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace NRQ {
namespace Core {
namespace Ssl {

/// Fetches the certificate a server presents over HTTPS and can add it to the
/// trusted store. Emits finished() once per exec().
class SslGetPeerCertificate : public QObject
{
    Q_OBJECT

public:
    explicit SslGetPeerCertificate(const QUrl& url, QObject* parent = nullptr);

    /// Starts the fetch; false (and no finished()) for an empty URL.
    bool exec();

    QSslCertificate data() const;
    bool isEmpty() const;
    QUrl url() const;
    void setUrl(const QUrl& url);

    /// Appends the fetched certificate to the trusted store and marks the digest
    /// cache for reload; false when nothing has been fetched.
    bool setAsTrusted();

signals:
    void finished();

protected slots:
    void onResultError(QNetworkReply* reply, const QList<QSslError>& errors);
    void onResultFinished(QNetworkReply* reply);

private:
    QNetworkAccessManager* m_manager = nullptr;
    QUrl m_url;
    QSslCertificate m_certificate;
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
