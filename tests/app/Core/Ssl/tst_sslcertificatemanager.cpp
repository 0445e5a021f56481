// Certificate trust: the built-in CA bundle installed (and re-installed when it differs),
// the trusted store loaded into the cache at start, and the trust question for a server
// with a self-signed certificate: accepted, declined, no certificate, a silent server,
// and the real dialog declining by default.

#include "Config/globalconfig.h"
#include "Core/apppaths.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "GUI/sslcertmaketrustdialog.h"
#include "Ssl/sslcertificatecache.h"

#include "skoveltest.h"
#include "tlsfixture.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::SslCertificateCache;
using NRQ::Skovel::Core::Ssl::SslCertificateManager;

namespace {

// An unreadable file gives the same empty array as an empty one, so a caller comparing two files
// must first know that one of them has content.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the whole array was accepted: a missing folder or a short write gives false. Old
// content is cut off first, and the file is closed on return, so the manager can read it at once.
bool writeBytes(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// The inode tells whether a path still names the same file on disk, which equal bytes cannot show.
// 0 stands for a failed stat().
ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

SslCertificateManager& manager()
{
    return SslCertificateManager::instance();
}

// The fetch and the deadline of a question are gone: nothing is left that could end it again.
bool questionOver()
{
    // The fetch is matched by its class name as text, so no header is needed. The string must
    // follow that class's full name, or a fetch still running would go unnoticed here.
    for (QObject* child : manager().children())
        if (qobject_cast<QTimer*>(child) || child->inherits("NRQ::Core::Ssl::Utility::GetPeerSslCertificate"))
            return false;
    return true;
}

} // namespace

// The tests share the one manager instance, and init() puts the settings, the files and the cache
// back before each of them. The trust tests follow one pattern: set the answer, attach a spy, call
// requestCertificate(), wait for finished(), then check isTrusted() and, in several, the store and
// the cache.
class TestSslCertificateManager : public QObject
{
    Q_OBJECT

private slots:
    // A failure here ends the run before any test. The path of the trusted store must not be
    // empty, because init() removes the file there and the tests write to it.
    void initTestCase()
    {
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        NRQ::Skovel::Core::StartUp::configureLibraries();
        QVERIFY(!GlobalConfig::instance().sslTrustedSertificate().isEmpty());
    }

    // Qt Test calls this before each test function, so no test depends on files or settings that
    // an earlier one left.
    void init()
    {
        QFile::remove(GlobalConfig::instance().sslTrustedSertificate());
        QFile::remove(GlobalConfig::instance().sslCertificateInfo());
        // storeThatCannotBeWrittenTrustsNothing() points this setting at a folder, so the normal
        // path has to be put back.
        GlobalConfig::instance().setSslTrustedCertificate(NRQ::Skovel::Core::AppPaths().trustedCertificatesFile());
        // silentServerEndsAtTheTimeOut() lowers this to 1, which would cut short the slower
        // handshakes of other tests.
        GlobalConfig::instance().setTimeout(60);
        // With no replacement set the real dialog is asked, which dialogDeclinesByDefault() relies
        // on.
        SslCertificateManager::setQuestion(nullptr);
        SslCertificateCache::instance().update({});
    }

    // Checks two things: the installed bundle equals the resource byte for byte, and a second
    // init() leaves an equal bundle alone.
    void bundleIsInstalledWithTheResourceBytes()
    {
        const QByteArray resource = fileBytes(QStringLiteral(":/Certs/cacerts.pem"));
        // Without this check, two unreadable files would both come back empty and compare as equal
        // below.
        QVERIFY(resource.contains("-----BEGIN CERTIFICATE-----"));
        // Ties the resource to the system's own CA file, so the test needs a machine where that
        // file has the same content as the one built in.
        QCOMPARE(resource, fileBytes(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")));
        manager().init();
        const QString bundle = GlobalConfig::instance().sslCertificateInfo();
        QCOMPARE(fileBytes(bundle), resource);

        // The same inode after the second init() shows that the bundle was not replaced by a new
        // file.
        const ino_t installed = inodeOf(bundle);
        manager().init();
        QCOMPARE(inodeOf(bundle), installed);
    }

    // Unlike a bundle that is only installed when missing, a stale or damaged copy is replaced.
    void differingBundleIsReinstalled()
    {
        const QString bundle = GlobalConfig::instance().sslCertificateInfo();
        QVERIFY(writeBytes(bundle, "stale bundle"));
        manager().init();
        QCOMPARE(fileBytes(bundle), fileBytes(QStringLiteral(":/Certs/cacerts.pem")));
    }

    // Two certificates are joined in one PEM file, so the loader has to go on past the first one.
    // The leaf, which was never stored, shows that isCache() does not simply say yes to
    // everything.
    void trustedStoreFillsTheCache()
    {
        const QByteArray first = m_tls.selfSigned().certificatePem();
        const QByteArray second = m_tls.ca().certificatePem();
        QVERIFY(writeBytes(GlobalConfig::instance().sslTrustedSertificate(), first + second));
        GlobalConfig::instance().setHasSslUpdateCache(true);
        manager().init();
        QVERIFY(SslCertificateCache::instance().isCache(first));
        QVERIFY(SslCertificateCache::instance().isCache(second));
        QVERIFY(!SslCertificateCache::instance().isCache(m_tls.leaf().certificatePem()));
    }

    // The certificate goes straight into the cache while init() has already removed the store
    // file. Loading a missing store must therefore clear what the cache held, not leave it as it
    // was.
    void missingStoreEmptiesTheCache()
    {
        const QByteArray pem = m_tls.selfSigned().certificatePem();
        SslCertificateCache::instance().insert(pem);
        GlobalConfig::instance().setHasSslUpdateCache(true);
        manager().init();
        QVERIFY(!SslCertificateCache::instance().isCache(pem));
    }

    void acceptedCertificateIsStored()
    {
        NrqTest::TlsServer server;
        QVERIFY2(server.start(m_tls.selfSigned(), NrqTest::TlsServer::HttpFile), qPrintable(server.errorString()));
        // The question's own: a request that outlives a failed wait reaches nothing of this frame.
        struct Asked
        {
            QString address;
            QString name;
        };
        const auto asked = std::make_shared<Asked>();
        SslCertificateManager::setQuestion([asked](const QSslCertificate& certificate, const QString& address) {
            asked->address = address;
            asked->name = certificate.subjectInfo(QSslCertificate::CommonName).value(0);
            return true;
        });
        // The spy is attached before the request, so that no signal can be missed.
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        manager().requestCertificate(server.url());
        QVERIFY(finished.wait(30000));
        // The first finished() may come while the fetch or its timer still exists. Waiting until
        // both are gone makes the count below meaningful: a late second signal would show up as 2.
        QTRY_VERIFY_WITH_TIMEOUT(questionOver(), 60000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(asked->address, server.url());
        QCOMPARE(asked->name, QStringLiteral("localhost"));
        QVERIFY(manager().isTrusted());
        const QByteArray pem = m_tls.selfSigned().certificatePem();
        // Trimmed, so that a different line ending after the last PEM line does not matter.
        QVERIFY(fileBytes(GlobalConfig::instance().sslTrustedSertificate()).contains(pem.trimmed()));
        QVERIFY(SslCertificateCache::instance().isCache(pem));
    }

    void declinedCertificateChangesNothing()
    {
        NrqTest::TlsServer server;
        QVERIFY2(server.start(m_tls.selfSigned(), NrqTest::TlsServer::HttpFile), qPrintable(server.errorString()));
        const auto asked = std::make_shared<int>(0);
        SslCertificateManager::setQuestion([asked](const QSslCertificate&, const QString&) {
            ++*asked;
            return false;
        });
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        manager().requestCertificate(server.url());
        QVERIFY(finished.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(questionOver(), 60000);
        QCOMPARE(finished.count(), 1);
        // Proves that the question was really put. A failed fetch would also leave the server
        // untrusted and the store absent.
        QCOMPARE(*asked, 1);
        QVERIFY(!manager().isTrusted());
        QVERIFY(!QFileInfo::exists(GlobalConfig::instance().sslTrustedSertificate()));
        QVERIFY(!SslCertificateCache::instance().isCache(m_tls.selfSigned().certificatePem()));
    }

    void storeThatCannotBeWrittenTrustsNothing()
    {
        NrqTest::TlsServer server;
        QVERIFY2(server.start(m_tls.selfSigned(), NrqTest::TlsServer::HttpFile), qPrintable(server.errorString()));
        QTemporaryDir folder;
        // A folder cannot be opened as a file for writing, so saving must fail although the
        // question is answered with yes. Neither isTrusted() nor the cache may then report the
        // certificate.
        GlobalConfig::instance().setSslTrustedCertificate(folder.path());
        SslCertificateManager::setQuestion([](const QSslCertificate&, const QString&) { return true; });
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        manager().requestCertificate(server.url());
        QVERIFY(finished.wait(30000));
        QVERIFY(!manager().isTrusted());
        QVERIFY(!SslCertificateCache::instance().isCache(m_tls.selfSigned().certificatePem()));
    }

    void serverWithoutCertificateAsksNothing()
    {
        NrqTest::PlainHttpServer plain;
        QVERIFY(plain.start());
        const auto asked = std::make_shared<int>(0);
        // The answer is yes whenever it is called, since the counter is at least 1 by then. A
        // question put by mistake would thus show in the count and could show in isTrusted() too.
        SslCertificateManager::setQuestion([asked](const QSslCertificate&, const QString&) { return ++*asked > 0; });
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        manager().requestCertificate(plain.url());
        QVERIFY(finished.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(questionOver(), 60000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(*asked, 0);
        QVERIFY(!manager().isTrusted());
    }

    void silentServerEndsAtTheTimeOut()
    {
        QTcpServer silent;
        // Port 0 lets the system pick a free one. The connection is taken up by the listening
        // socket, but nobody ever answers the handshake.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        GlobalConfig::instance().setTimeout(1);
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        QElapsedTimer clock;
        clock.start();
        manager().requestCertificate(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
        // Well before the default minute: the one-second time-out ended it.
        QVERIFY(finished.wait(45000));
        QVERIFY(clock.elapsed() < 30000);
        QTRY_VERIFY_WITH_TIMEOUT(questionOver(), 60000);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!manager().isTrusted());
    }

    void emptyAddressStillEnds()
    {
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        manager().requestCertificate(QString());
        // Nothing may be reported from inside the call itself. The end comes later through the
        // event loop, so a caller has the same order of events as with a real address.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(60000));
        QVERIFY(!manager().isTrusted());
    }

    // The real question: it names the server, and Cancel is the default answer.
    void dialogDeclinesByDefault()
    {
        NrqTest::TlsServer server;
        QVERIFY2(server.start(m_tls.selfSigned(), NrqTest::TlsServer::HttpFile), qPrintable(server.errorString()));
        QString shownAddress;
        bool cancelIsDefault = false;
        // The handler works on the locals by reference, so it is declared after them and destroyed
        // before them. It turns down any widget that is not the trust dialog.
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            auto* dialog = qobject_cast<NRQ::Skovel::GUI::SslCertMakeTrustDialog*>(widget);
            if (!dialog)
                return false;
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("serverAddress")))
                shownAddress = label->text();
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            // Only recorded here and checked after the dialog has closed. A missing button box
            // leaves the flag false, so the test fails instead of using a null pointer.
            cancelIsDefault = buttons && buttons->button(QDialogButtonBox::Cancel)->isDefault()
                              && !buttons->button(QDialogButtonBox::Ok)->isDefault();
            // Return presses the default button, so the answer depends on which button is the
            // default, just as for a user who only hits the key.
            QTest::keyClick(dialog, Qt::Key_Return);
            return true;
        });
        QSignalSpy finished(&manager(), &SslCertificateManager::finished);
        manager().requestCertificate(server.url());
        QVERIFY(finished.wait(30000));
        QCOMPARE(answer.answered(), 1);
        QVERIFY2(shownAddress.contains(server.url()), qPrintable(shownAddress));
        QVERIFY(cancelIsDefault);
        QVERIFY(!manager().isTrusted());
    }

private:
    // Created once in initTestCase(). The self-signed, CA and leaf certificates stay the same for
    // the whole run, so a PEM read again later in a test still matches.
    NrqTest::TlsFixture m_tls;
};

SKOVEL_TEST_MAIN(TestSslCertificateManager)

#include "tst_sslcertificatemanager.moc"
