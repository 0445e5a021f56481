/*
 * Keeps the certificate bundle file in step with the built-in one and runs one trust question at a
 * time. A request starts a fetch and a deadline timer; whichever ends first leads to
 * endQuestion(), which emits finished(). A received certificate goes through askAbout() first,
 * which sets the answer that isTrusted() returns. That answer holds until the next request clears
 * it, so read it after finished().
 */
#include "Core/Ssl/sslcertificatemanager.h"

#include "Config/globalconfig.h"
#include "Core/filestore.h"
#include "GUI/sslcertmaketrustdialog.h"
#include "Log/nrqdebug.h"
#include "Ssl/getpeersslcertificate.h"
#include "Ssl/sslcertificatecache.h"
#include "Ssl/sslstorage.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Ssl {

namespace {

using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::SslCertificateCache;
using NRQ::Core::Ssl::Utility::GetPeerSslCertificate;
using NRQ::Core::Ssl::Utility::SslStorage;

const QString BundleResource = QStringLiteral(":/Certs/cacerts.pem");

// Holds the replacement question in a function-local static, so setQuestion() and askAbout() share
// one object that is built on first use.
SslCertificateManager::Question& question()
{
    static SslCertificateManager::Question answer;
    return answer;
}

bool askWithDialog(const QSslCertificate& certificate, const QString& address)
{
    // exec() runs its own event loop until the user decides, so timers and signals are still
    // delivered meanwhile. Closing the dialog without accepting counts as a refusal.
    GUI::SslCertMakeTrustDialog dialog(certificate, address, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

SslCertificateManager::SslCertificateManager() = default;

SslCertificateManager& SslCertificateManager::instance()
{
    static SslCertificateManager manager;
    return manager;
}

void SslCertificateManager::setQuestion(Question answer)
{
    question() = std::move(answer);
}

bool SslCertificateManager::installCaBundle(const QString& path)
{
    QFile resource(BundleResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        NrqDebug("SKV").error() << "Source certs file is not open!!! Error: " << resource.errorString();
        return false;
    }
    const QByteArray bundle = resource.readAll();
    resource.close();

    QFile current(path);
    // Equal bytes leave the file untouched; a missing or unreadable file falls through to the
    // replacement, as a differing one does.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bundle)
        return true;
    current.close();

    QString error;
    if (!FileStore::replace(path, bundle, 0644, &error)) {
        NrqDebug("SKV").error() << "CaCerts file is not open!!! Error: " << error;
        return false;
    }
    return true;
}

void SslCertificateManager::init()
{
    GlobalConfig& config = GlobalConfig::instance();
    // The bundle is compared at every start, so an updated build brings its new bundle.
    const QString bundle = config.sslCertificateInfo();
    // A failure here is only logged, so the trusted certificates below are still loaded.
    if (bundle.isEmpty() || !installCaBundle(bundle))
        NrqDebug("SKV").error() << "File '.cacerts.pem' not be created!!!";
    if (config.hasSslUpdateCache())
        SslCertificateCache::instance().update(SslStorage(config.sslTrustedSertificate()).read());
}

bool SslCertificateManager::isTrusted() const
{
    return m_trusted;
}

void SslCertificateManager::requestCertificate(const QString& address)
{
    // A question still open is dropped without a signal: only one caller waits at a time.
    if (m_fetch) {
        disconnect(m_fetch, nullptr, this, nullptr);
        m_fetch->deleteLater();
    }
    if (m_deadline)
        m_deadline->deleteLater();
    // Cleared before the fetch starts, so a request that fails or times out can't report the
    // previous answer.
    m_trusted = false;
    m_address = address;
    auto* fetch = new GetPeerSslCertificate(address, this);
    if (!fetch->exec()) {
        fetch->deleteLater();
        // Queued: the caller starts waiting only after this returns.
        QMetaObject::invokeMethod(this, &SslCertificateManager::finished, Qt::QueuedConnection);
        return;
    }
    m_fetch = fetch;
    connect(fetch, &GetPeerSslCertificate::finished, this, &SslCertificateManager::loadCertificateFinished);

    // A server that accepts the connection and then says nothing must not hold the question open.
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this]() {
        NrqDebug("SKV").warning() << "No certificate received in time from:" << m_address;
        endQuestion();
    });
    // The configured time-out is taken as seconds and QTimer wants milliseconds: 30 becomes 30000.
    deadline->start(GlobalConfig::instance().timeout() * 1000);
    m_deadline = deadline;
}

void SslCertificateManager::loadCertificateFinished()
{
    auto* fetch = qobject_cast<GetPeerSslCertificate*>(sender());
    // Only the fetch of the current request may answer; one replaced by a later request is
    // ignored.
    if (!fetch || fetch != m_fetch)
        return;
    const QByteArray pem = fetch->data();
    // Stopped before the question is asked: the deadline covers the network only, and would
    // otherwise fire inside the dialog's event loop while the user is still reading.
    if (m_deadline)
        m_deadline->stop();
    askAbout(pem);
    endQuestion();
}

void SslCertificateManager::askAbout(const QByteArray& pem)
{
    // Each early return below leaves the answer at false: no data, unreadable PEM, a refusal or a
    // failed store.
    m_trusted = false;
    if (pem.isEmpty())
        return;
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty() || certificates.first().isNull())
        return;
    const bool accepted = question() ? question()(certificates.first(), m_address)
                                     : askWithDialog(certificates.first(), m_address);
    if (!accepted)
        return;
    SslStorage store(GlobalConfig::instance().sslTrustedSertificate());
    // Stored before it is cached, so a certificate that could not be saved is not accepted for
    // this run either.
    if (!store.append(pem)) {
        NrqDebug("SKV").error() << "Trusted certificate not stored, path:"
                                << GlobalConfig::instance().sslTrustedSertificate();
        return;
    }
    SslCertificateCache::instance().insert(pem);
    m_trusted = true;
}

void SslCertificateManager::endQuestion()
{
    if (m_fetch) {
        // After a time-out the fetch may still finish; disconnected, it can't open a question that
        // is already over. deleteLater() is needed because this can run inside a signal of the
        // fetch or the timer itself.
        disconnect(m_fetch, nullptr, this, nullptr);
        m_fetch->deleteLater();
    }
    if (m_deadline)
        m_deadline->deleteLater();
    emit finished();
}

} // namespace Ssl
} // namespace Core
} // namespace Skovel
} // namespace NRQ
