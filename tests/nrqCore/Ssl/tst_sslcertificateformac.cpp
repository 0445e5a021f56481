#include <QtTest>

#include "Ssl/certificateder.h"
#include "Ssl/sslcertificateformac.h"
#include "Ssl/systemtrust.h"
#include "tlsfixture.h"

#include <memory>

using NRQ::Core::Ssl::CertificateDer;
using NRQ::Core::Ssl::SslCertificateForMac;
using NRQ::Core::Ssl::SystemTrust;

namespace {

class FakeTrust : public SystemTrust
{
public:
    explicit FakeTrust(QList<QByteArray> trustedDer)
        : m_trusted(std::move(trustedDer))
    {
    }
    bool isTrusted(const QByteArray& der) const override { return m_trusted.contains(der); }
    QList<QByteArray> trustedCertificates() const override { return m_trusted; }

private:
    QList<QByteArray> m_trusted;
};

int s_messages = 0;

void countMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
    ++s_messages;
}

} // namespace

class TestSslCertificateForMac : public QObject
{
    Q_OBJECT

private:
    NrqTest::TlsFixture m_tls;
    QByteArray m_self;
    QByteArray m_leaf;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        m_self = m_tls.selfSigned().certificatePem();
        m_leaf = m_tls.leaf().certificatePem();
    }

    void cleanup() { SystemTrust::setCurrent(nullptr); }

    void nothingTrustedByDefault()
    {
        SslCertificateForMac system;
        QVERIFY(!system.checkSecTrust(m_self));
        QVERIFY(!system.validateTrustedCertificate(CertificateDer::fromPem(m_self)));
        system.init();
        QVERIFY(!system.contains(CertificateDer::digest(CertificateDer::fromPem(m_self))));
    }

    void explicitlyTrustedCertificate()
    {
        SystemTrust::setCurrent(std::make_shared<FakeTrust>(QList<QByteArray>{CertificateDer::fromPem(m_self)}));
        SslCertificateForMac system;
        QVERIFY(system.checkSecTrust(m_self));
        QVERIFY(!system.checkSecTrust(m_leaf));
    }

    void notACertificate_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a certificate");
        QTest::newRow("truncated") << m_self.left(m_self.size() / 2);
    }

    void notACertificate()
    {
        QFETCH(QByteArray, text);
        SystemTrust::setCurrent(std::make_shared<FakeTrust>(QList<QByteArray>{CertificateDer::fromPem(m_self)}));
        s_messages = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countMessage);
        const bool trusted = SslCertificateForMac().checkSecTrust(text);
        qInstallMessageHandler(previous);
        QVERIFY(!trusted);
        QCOMPARE(s_messages, 0);
    }

    void digestListFromTrustSettings()
    {
        const QByteArray der = CertificateDer::fromPem(m_self);
        SystemTrust::setCurrent(std::make_shared<FakeTrust>(QList<QByteArray>{der}));
        SslCertificateForMac system;
        QVERIFY(!system.contains(CertificateDer::digest(der)));
        system.init();
        QVERIFY(system.contains(CertificateDer::digest(der)));
        QVERIFY(!system.contains(CertificateDer::digest(CertificateDer::fromPem(m_leaf))));
        QVERIFY(!system.contains(QByteArray()));
    }
};

QTEST_GUILESS_MAIN(TestSslCertificateForMac)
#include "tst_sslcertificateformac.moc"
