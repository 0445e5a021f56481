#include <QtTest>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>

#include "Config/globalconfig.h"
#include "Ssl/sslcachestore.h"
#include "Ssl/sslgetpeercertificate.h"
#include "Ssl/sslstorage.h"
#include "tlsfixture.h"

using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::SslCacheStore;
using NRQ::Core::Ssl::SslGetPeerCertificate;
using NRQ::Core::Ssl::Utility::readStorage;

// Every request of the fetcher has ended: no reply is left that could report again.
bool repliesEnded(const SslGetPeerCertificate& fetcher)
{
    return QTest::qWaitFor(
        [&fetcher] {
            for (const QNetworkReply* reply : fetcher.findChildren<QNetworkReply*>())
                if (!reply->isFinished())
                    return false;
            return true;
        },
        60000);
}

class TestSslGetPeerCertificate : public QObject
{
    Q_OBJECT

private:
    NrqTest::TlsFixture m_tls;
    NrqTest::TlsServer m_server;
    QTemporaryDir m_dir;

    static bool fetch(SslGetPeerCertificate& fetcher)
    {
        QSignalSpy spy(&fetcher, &SslGetPeerCertificate::finished);
        if (!fetcher.exec() || !spy.wait(60000))
            return false;
        // A reply that failed after its TLS errors must not report a second time.
        if (!repliesEnded(fetcher))
            return false;
        QCoreApplication::processEvents();
        return spy.count() == 1;
    }

    QSslCertificate served() const { return QSslCertificate::fromPath(m_tls.selfSigned().certificate).value(0); }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        QVERIFY2(m_server.start(m_tls.selfSigned()), qPrintable(m_server.errorString()));
    }

    void init()
    {
        GlobalConfig::instance().setHasSslUpdateCache(false);
        GlobalConfig::instance().sslCertificatesCache().clear();
    }

    void fetchThenTrust()
    {
        const QString store = m_dir.filePath(QStringLiteral("new/folder/trusted.pem"));
        GlobalConfig::instance().setSslTrustedCertificate(store);

        SslGetPeerCertificate fetcher(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port())));
        QVERIFY(fetcher.isEmpty());
        QVERIFY(!fetcher.setAsTrusted());
        QVERIFY(!QFile::exists(store));

        QVERIFY(fetch(fetcher));
        QCOMPARE(fetcher.url().scheme(), QStringLiteral("https"));
        QVERIFY(!fetcher.isEmpty());
        QCOMPARE(fetcher.data(), served());

        const QByteArray pem = fetcher.data().toPem();
        QVERIFY(!SslCacheStore::isCache(pem));
        QVERIFY(fetcher.setAsTrusted());
        QVERIFY(GlobalConfig::instance().hasSslUpdateCache());
        QCOMPARE(readStorage(), QList<QByteArray>{pem});
        QVERIFY(SslCacheStore::isCache(pem));
        QVERIFY(!SslCacheStore::isCache(QSslCertificate::fromPath(m_tls.leaf().certificate).value(0).toPem()));
    }

    void trustAppendsToExistingStore()
    {
        const QString store = m_dir.filePath(QStringLiteral("existing.pem"));
        GlobalConfig::instance().setSslTrustedCertificate(store);
        const QByteArray earlier = m_tls.leaf().certificatePem();
        QVERIFY(NRQ::Core::Ssl::Utility::SslStorage(store).append(earlier));

        SslGetPeerCertificate fetcher(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_server.port())));
        QVERIFY(fetch(fetcher));
        QVERIFY(fetcher.setAsTrusted());
        QCOMPARE(readStorage(), (QList<QByteArray>{earlier, fetcher.data().toPem()}));
        QVERIFY(SslCacheStore::isCache(earlier));
        QVERIFY(SslCacheStore::isCache(fetcher.data().toPem()));
    }

    void unwritableStoreIsReported()
    {
        // A folder where the store file should be cannot be opened for appending.
        const QString store = m_dir.filePath(QStringLiteral("adir"));
        QVERIFY(QDir().mkpath(store));
        GlobalConfig::instance().setSslTrustedCertificate(store);

        SslGetPeerCertificate fetcher(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_server.port())));
        QVERIFY(fetch(fetcher));
        QVERIFY(!fetcher.setAsTrusted());
        QVERIFY(!GlobalConfig::instance().hasSslUpdateCache());
    }

    void urlAccessors()
    {
        SslGetPeerCertificate fetcher(QUrl{});
        QSignalSpy spy(&fetcher, &SslGetPeerCertificate::finished);
        QVERIFY(!fetcher.exec());
        fetcher.setUrl(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(NrqTest::freeLocalPort())));
        QVERIFY(spy.isEmpty());
        QVERIFY(fetch(fetcher));
        QVERIFY(fetcher.isEmpty());
    }

    void plainHttpServerGivesNothingToTrust()
    {
        NrqTest::PlainHttpServer http;
        QVERIFY(http.start());
        GlobalConfig::instance().setSslTrustedCertificate(m_dir.filePath(QStringLiteral("plain.pem")));
        SslGetPeerCertificate fetcher{QUrl(http.url())};
        QVERIFY(fetch(fetcher));
        QVERIFY(fetcher.isEmpty());
        QVERIFY(!fetcher.setAsTrusted());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("plain.pem"))));
    }
};

QTEST_GUILESS_MAIN(TestSslGetPeerCertificate)
#include "tst_sslgetpeercertificate.moc"
