#pragma once

#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>

class QTimer;

namespace NRQ {
namespace Core {
namespace Ssl {
namespace Utility {
class GetPeerSslCertificate;
}
} // namespace Ssl
} // namespace Core

namespace Skovel {
namespace Core {
namespace Ssl {

/// The server certificates the cloud library accepts beyond the CA bundle: installs the
/// built-in bundle at start, loads the certificates the user trusts into the library's
/// cache, and asks the user whether to trust the certificate of a server that no
/// authority vouches for. GUI thread only.
class SslCertificateManager : public QObject
{
    Q_OBJECT

public:
    /// Answers the trust question in place of the dialog (tests); true trusts.
    using Question = std::function<bool(const QSslCertificate& certificate, const QString& address)>;

    static SslCertificateManager& instance();

    /// Installs the built-in bundle where it is missing or differs, and fills the trusted
    /// cache from the trusted store. Reads the paths of the core library's configuration.
    void init();
    /// Fetches the certificate of the server at the address and asks the user; finished()
    /// follows when the question is over, also when the server cannot be reached (at the
    /// latest after the network time-out).
    void requestCertificate(const QString& address);
    /// Whether the user accepted the last certificate and it was stored.
    bool isTrusted() const;

    /// Replaces the trust dialog; an empty function restores it.
    static void setQuestion(Question question);

    /// Copies the built-in bundle to the path unless the file there holds exactly its bytes.
    static bool installCaBundle(const QString& path);

signals:
    void finished();

private slots:
    void loadCertificateFinished();

private:
    SslCertificateManager();

    void askAbout(const QByteArray& pem);
    void endQuestion();

    bool m_trusted = false;
    QString m_address;
    QPointer<NRQ::Core::Ssl::Utility::GetPeerSslCertificate> m_fetch;
    QPointer<QTimer> m_deadline;
};

} // namespace Ssl
} // namespace Core
} // namespace Skovel
} // namespace NRQ
