#include <QtTest>

#include "Config/globalconfig.h"
#include "Foundation/Http/clienthttp.h"
#include "Ssl/sslcertificatecache.h"

#include "curltestsupport.h"
#include "tlsfixture.h"

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

#include <openssl/pem.h>
#include <openssl/x509.h>

using NRQ::Cloud::Api::ClientHttp;
using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::SslCertificateCache;
using NrqTest::CertificateFiles;
using NrqTest::TlsServer;

namespace {

QStringList skipLines()
{
    return NrqTest::PassOnLog::lines().filter(QStringLiteral("Skip SSL error:"));
}

enum Identity { Leaf, LeafWithChain, SelfSigned, Expired, WrongHost, BadSignature, ClientPurpose };
enum Trust { TrustNothing, TrustServed, TrustCa };
enum Bundle { NoBundle, CaBundle, MissingBundle };

X509* readCertificate(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

// Same key and content, but the last byte of the signature flipped.
QByteArray withBrokenSignature(const QByteArray& pem)
{
    X509* certificate = readCertificate(pem);
    if (!certificate)
        return QByteArray();
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    X509_free(certificate);
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    bytes[length - 1] = static_cast<char>(bytes.at(length - 1) ^ 0x01);
    QByteArray text = "-----BEGIN CERTIFICATE-----\n";
    const QByteArray base64 = bytes.toBase64();
    for (int i = 0; i < base64.size(); i += 64)
        text += base64.mid(i, 64) + '\n';
    return text + "-----END CERTIFICATE-----\n";
}

CURLcode fetch(ClientHttp& client, const QString& url, QByteArray* body = nullptr)
{
    QByteArray sinkBytes;
    QBuffer sink(&sinkBytes);
    sink.open(QIODevice::WriteOnly);
    QSharedPointer<curlpp::Easy> easy = client.item(&sink, nullptr, nullptr, QUuid());
    easy->setOpt(curlpp::options::Url(url.toStdString()));
    easy->setOpt(curlpp::options::Timeout(20L));
    CURLcode code = CURLE_OK;
    try {
        easy->perform();
    } catch (const curlpp::LibcurlRuntimeError& error) {
        code = error.whatCode();
    }
    if (body)
        *body = sinkBytes;
    return code;
}

} // namespace

Q_DECLARE_METATYPE(ClientHttp::SslVerifyPeerState)

class TestClientHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NrqTest::PassOnLog::install();
        if (!m_fixture.create())
            QFAIL(qPrintable(m_fixture.errorString()));
        m_badSignature = {m_fixture.folder() + QStringLiteral("/badsignature.pem"), m_fixture.leaf().key};
        if (!write(m_badSignature.certificate, withBrokenSignature(m_fixture.leaf().certificatePem())))
            QFAIL("cannot write the certificate with a broken signature");
        m_clientPurpose = {m_fixture.folder() + QStringLiteral("/clientpurpose.pem"),
                           m_fixture.folder() + QStringLiteral("/clientpurpose.key")};
        if (!makeClientPurposeCertificate())
            QFAIL("cannot make the client-purpose certificate");
    }

    void init()
    {
        SslCertificateCache::instance().update({});
        GlobalConfig::instance().setSslCertificateInfo(QString());
        NrqTest::PassOnLog::clear();
    }

    void cleanupTestCase()
    {
        SslCertificateCache::instance().update({});
        GlobalConfig::instance().setSslCertificateInfo(QString());
    }

    void verification_data()
    {
        QTest::addColumn<int>("identity");
        QTest::addColumn<ClientHttp::SslVerifyPeerState>("state");
        QTest::addColumn<int>("bundle");
        QTest::addColumn<int>("trust");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("skippedError");

        const auto peer = ClientHttp::VerifyPeer;
        const auto service = ClientHttp::VerifyPeerService;
        const auto none = ClientHttp::VerifyNone;
        const int ok = CURLE_OK;
        const int refused = CURLE_PEER_FAILED_VERIFICATION;
        // libcurl reports the RSA failure queued by OpenSSL rather than the verification error.
        const int brokenSignature = CURLE_SSL_CONNECT_ERROR;
        QTest::newRow("CA bundle vouches for the server") << int(Leaf) << peer << int(CaBundle) << int(TrustNothing)
                                                          << ok << 0;
        QTest::newRow("service state verifies the same") << int(Leaf) << service << int(CaBundle)
                                                         << int(TrustNothing) << ok << 0;
        QTest::newRow("unknown issuer fails") << int(Leaf) << peer << int(NoBundle) << int(TrustNothing) << refused
                                              << 0;
        QTest::newRow("missing bundle file is no error of its own")
            << int(Leaf) << peer << int(MissingBundle) << int(TrustNothing) << refused << 0;
        QTest::newRow("self-signed fails") << int(SelfSigned) << peer << int(CaBundle) << int(TrustNothing)
                                           << refused << 0;
        QTest::newRow("self-signed fails in service state")
            << int(SelfSigned) << service << int(CaBundle) << int(TrustNothing) << refused << 0;
        QTest::newRow("self-signed trusted passes") << int(SelfSigned) << peer << int(NoBundle) << int(TrustServed)
                                                    << ok << 18;
        QTest::newRow("trusted leaf of unknown issuer passes")
            << int(Leaf) << peer << int(NoBundle) << int(TrustServed) << ok << 20;
        QTest::newRow("expired fails despite the CA") << int(Expired) << peer << int(CaBundle) << int(TrustNothing)
                                                      << refused << 0;
        QTest::newRow("expired trusted passes") << int(Expired) << peer << int(CaBundle) << int(TrustServed) << ok
                                                << 10;
        QTest::newRow("wrong host fails despite the CA")
            << int(WrongHost) << peer << int(CaBundle) << int(TrustNothing) << refused << 0;
        QTest::newRow("wrong host fails even when trusted")
            << int(WrongHost) << peer << int(CaBundle) << int(TrustServed) << refused << -1;
        QTest::newRow("trusted CA lifts no error of the leaf")
            << int(Leaf) << peer << int(NoBundle) << int(TrustCa) << refused << 0;
        QTest::newRow("trusted CA sent in the chain is not forgiven")
            << int(LeafWithChain) << peer << int(NoBundle) << int(TrustCa) << refused << 0;
        QTest::newRow("broken signature refused even when trusted")
            << int(BadSignature) << peer << int(CaBundle) << int(TrustServed) << brokenSignature << 0;
        QTest::newRow("wrong purpose refused even when trusted")
            << int(ClientPurpose) << peer << int(NoBundle) << int(TrustServed) << refused << -1;
        QTest::newRow("no verification: self-signed") << int(SelfSigned) << none << int(NoBundle)
                                                      << int(TrustNothing) << ok << 0;
        QTest::newRow("no verification: expired") << int(Expired) << none << int(NoBundle) << int(TrustNothing)
                                                  << ok << 0;
        QTest::newRow("no verification: wrong host") << int(WrongHost) << none << int(NoBundle)
                                                     << int(TrustNothing) << ok << 0;
        QTest::newRow("no verification: broken signature")
            << int(BadSignature) << none << int(NoBundle) << int(TrustNothing) << ok << 0;
    }

    // skippedError: the error logged as forgiven, 0 for none, -1 when any may be.
    void verification()
    {
        QFETCH(int, identity);
        QFETCH(ClientHttp::SslVerifyPeerState, state);
        QFETCH(int, bundle);
        QFETCH(int, trust);
        QFETCH(int, expected);
        QFETCH(int, skippedError);

        const CertificateFiles served = files(Identity(identity));
        QStringList extra;
        if (identity == LeafWithChain)
            extra << QStringLiteral("-cert_chain") << m_fixture.ca().certificate;
        TlsServer server;
        if (!server.start(served, TlsServer::HttpFile, extra))
            QFAIL(qPrintable(QStringLiteral("s_server did not start: %1").arg(server.errorString())));

        if (bundle == CaBundle)
            GlobalConfig::instance().setSslCertificateInfo(m_fixture.ca().certificate);
        else if (bundle == MissingBundle)
            GlobalConfig::instance().setSslCertificateInfo(m_fixture.folder() + QStringLiteral("/absent.pem"));
        if (trust == TrustServed)
            SslCertificateCache::instance().insert(served.certificatePem());
        else if (trust == TrustCa)
            SslCertificateCache::instance().insert(m_fixture.ca().certificatePem());

        ClientHttp client;
        client.setSslVerifyState(state);
        QByteArray body;
        const CURLcode code = fetch(client, server.okUrl(), &body);
        QCOMPARE(int(code), expected);
        if (expected == CURLE_OK)
            QCOMPARE(body, QByteArray("ok"));

        const QStringList skipped = skipLines();
        if (skippedError == 0) {
            QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QLatin1Char('\n'))));
        } else if (skippedError > 0) {
            QCOMPARE(skipped.size(), 1);
            QVERIFY2(skipped.first().contains(QStringLiteral("Skip SSL error: %1 ").arg(skippedError)),
                     qPrintable(skipped.first()));
        }
    }

    void forgivenErrorIsLoggedWithItsText()
    {
        TlsServer server;
        if (!server.start(m_fixture.selfSigned(), TlsServer::HttpFile))
            QFAIL(qPrintable(server.errorString()));
        SslCertificateCache::instance().insert(m_fixture.selfSigned().certificatePem());
        ClientHttp client;
        client.setSslVerifyState(ClientHttp::VerifyPeer);
        QCOMPARE(fetch(client, server.okUrl()), CURLE_OK);
        const QStringList skipped = skipLines();
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().endsWith(QStringLiteral("Skip SSL error: 18 self signed certificate")),
                 qPrintable(skipped.first()));
    }

    void verifiesFromTheStart()
    {
        TlsServer server;
        if (!server.start(m_fixture.selfSigned(), TlsServer::HttpFile))
            QFAIL(qPrintable(server.errorString()));
        ClientHttp client;
        QCOMPARE(client.sslVerifyState(), ClientHttp::VerifyPeer);
        QCOMPARE(fetch(client, server.okUrl()), CURLE_PEER_FAILED_VERIFICATION);
    }

    void stateChangeAppliesAtNextRequest()
    {
        TlsServer server;
        if (!server.start(m_fixture.selfSigned(), TlsServer::HttpFile))
            QFAIL(qPrintable(server.errorString()));
        ClientHttp client;
        client.setSslVerifyState(ClientHttp::VerifyNone);
        QCOMPARE(fetch(client, server.okUrl()), CURLE_OK);
        client.setSslVerifyState(ClientHttp::VerifyPeer);
        QCOMPARE(fetch(client, server.okUrl()), CURLE_PEER_FAILED_VERIFICATION);
        client.setSslVerifyState(ClientHttp::VerifyNone);
        QCOMPARE(fetch(client, server.okUrl()), CURLE_OK);
        // A session made without verification must not carry over to a verified request.
        client.setSslVerifyState(ClientHttp::VerifyPeer);
        QCOMPARE(fetch(client, server.okUrl()), CURLE_PEER_FAILED_VERIFICATION);
    }

    void pemIsTheStoreForm()
    {
        const QByteArray fileText = m_fixture.leaf().certificatePem();
        X509* certificate = readCertificate(fileText);
        QVERIFY(certificate);
        const QByteArray text = ClientHttp::pem(certificate);
        X509_free(certificate);
        QCOMPARE(text, fileText);
        QVERIFY(ClientHttp::pem(nullptr).isEmpty());
    }

private:
    CertificateFiles files(Identity identity) const
    {
        switch (identity) {
        case Leaf:
        case LeafWithChain:
            return m_fixture.leaf();
        case SelfSigned:
            return m_fixture.selfSigned();
        case Expired:
            return m_fixture.expired();
        case WrongHost:
            return m_fixture.wrongHost();
        case BadSignature:
            return m_badSignature;
        case ClientPurpose:
            return m_clientPurpose;
        }
        return CertificateFiles();
    }

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return !bytes.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write(bytes) == bytes.size();
    }

    // Self-signed for localhost, but good for TLS clients only.
    bool makeClientPurposeCertificate()
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-sha256"),
                       QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("extendedKeyUsage=clientAuth"), QStringLiteral("-keyout"),
                       m_clientPurpose.key, QStringLiteral("-out"), m_clientPurpose.certificate});
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
               && openssl.exitCode() == 0;
    }

    NrqTest::TlsFixture m_fixture;
    CertificateFiles m_badSignature;
    CertificateFiles m_clientPurpose;
};

QTEST_GUILESS_MAIN(TestClientHttp)
#include "tst_clienthttp.moc"
