#include <QtTest>

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "Ssl/getpeersslcertificate.h"
#include "tlsfixture.h"

using NRQ::Core::Ssl::Utility::GetPeerSslCertificate;

// Every request of the fetcher has ended: no reply is left that could report again.
bool repliesEnded(const GetPeerSslCertificate& fetcher)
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

class TestGetPeerSslCertificate : public QObject
{
    Q_OBJECT

private:
    NrqTest::TlsFixture m_tls;

    // Runs one fetch; false when finished() did not come exactly once.
    static bool fetch(GetPeerSslCertificate& fetcher)
    {
        QSignalSpy spy(&fetcher, &GetPeerSslCertificate::finished);
        if (!fetcher.exec())
            return false;
        if (!spy.wait(60000))
            return false;
        // A reply that failed after its TLS errors must not report a second time.
        if (!repliesEnded(fetcher))
            return false;
        QCoreApplication::processEvents();
        return spy.count() == 1;
    }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        // The private CA makes the CA-signed leaf a valid certificate for 127.0.0.1.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromPath(m_tls.ca().certificate));
        QSslConfiguration::setDefaultConfiguration(config);
    }

    void capturesServerCertificate_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("self-signed") << "selfsigned" << "https";
        QTest::newRow("valid") << "leaf" << "https";
        QTest::newRow("expired") << "expired" << "https";
        QTest::newRow("wrong host name") << "wronghost" << "https";
        QTest::newRow("http scheme fetched over https") << "selfsigned" << "http";
        QTest::newRow("no scheme") << "leaf" << "";
    }

    void capturesServerCertificate()
    {
        QFETCH(QString, identity);
        QFETCH(QString, scheme);
        const NrqTest::CertificateFiles files = identity == "selfsigned" ? m_tls.selfSigned()
            : identity == "leaf"                                         ? m_tls.leaf()
            : identity == "expired"                                      ? m_tls.expired()
                                                                         : m_tls.wrongHost();
        // A Qt GET that succeeds needs a response with a length (see TlsServer::Mode).
        NrqTest::TlsServer server;
        QVERIFY2(server.start(files, NrqTest::TlsServer::HttpFile), qPrintable(server.errorString()));

        const QString address = QStringLiteral("127.0.0.1:%1/ok.http").arg(server.port());
        GetPeerSslCertificate fetcher(scheme.isEmpty() ? QStringLiteral("//") + address
                                                       : scheme + QStringLiteral("://") + address);
        QVERIFY(fetch(fetcher));
        const QSslCertificate expected = QSslCertificate::fromPath(files.certificate).value(0);
        QVERIFY(!expected.isNull());
        QVERIFY(fetcher.data().startsWith("-----BEGIN CERTIFICATE-----"));
        QCOMPARE(QSslCertificate(fetcher.data(), QSsl::Pem), expected);
    }

    void fetchAgainOnSameObject()
    {
        NrqTest::TlsServer server;
        QVERIFY2(server.start(m_tls.selfSigned()), qPrintable(server.errorString()));
        GetPeerSslCertificate fetcher(server.url());
        QVERIFY(fetch(fetcher));
        QVERIFY(fetch(fetcher));
        QCOMPARE(QSslCertificate(fetcher.data(), QSsl::Pem),
                 QSslCertificate::fromPath(m_tls.selfSigned().certificate).value(0));
    }

    void emptyEndpoint()
    {
        GetPeerSslCertificate fetcher{QString()};
        QSignalSpy spy(&fetcher, &GetPeerSslCertificate::finished);
        QVERIFY(!fetcher.exec());
        QVERIFY(fetcher.findChildren<QNetworkReply*>().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
        QVERIFY(fetcher.data().isEmpty());
    }

    void plainHttpServerGivesNothing()
    {
        NrqTest::PlainHttpServer http;
        QVERIFY(http.start());
        GetPeerSslCertificate fetcher(http.url());
        QVERIFY(fetch(fetcher));
        QVERIFY(fetcher.data().isEmpty());
    }

    void closedPortGivesNothing()
    {
        const quint16 port = NrqTest::freeLocalPort();
        QVERIFY(port != 0);
        GetPeerSslCertificate fetcher(QStringLiteral("https://127.0.0.1:%1/").arg(port));
        QVERIFY(fetch(fetcher));
        QVERIFY(fetcher.data().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGetPeerSslCertificate)
#include "tst_getpeersslcertificate.moc"
