#include <QtTest>

#include <QNetworkProxy>

#include "Config/globalconfig.h"
#include "Foundation/Http/clienthttp.h"
#include "Ssl/sslgetpeercertificate.h"
#include "Ssl/sslstorage.h"

#include "tlsfixture.h"

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

// A certificate the user trusts reaches the handshake check: at once in the
// process that trusted it, and from the store file in a process started later.

using NRQ::Cloud::Api::ClientHttp;
using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::SslGetPeerCertificate;

namespace {

// Set in the environment of the child run: the store to use and the URL to fetch.
const char ChildStoreVariable[] = "NRQ_TRUST_CHILD_STORE";
const char ChildUrlVariable[] = "NRQ_TRUST_CHILD_URL";

CURLcode fetch(const QString& url, QByteArray* body = nullptr)
{
    ClientHttp client;
    QByteArray bytes;
    QBuffer sink(&bytes);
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
        *body = bytes;
    return code;
}

// The fresh process: nothing in memory, only the store file named by the configuration.
int runChild()
{
    GlobalConfig::instance().setSslTrustedCertificate(qEnvironmentVariable(ChildStoreVariable));
    QByteArray body;
    const CURLcode code = fetch(qEnvironmentVariable(ChildUrlVariable), &body);
    QTextStream(stdout) << int(code) << ' ' << body << '\n';
    return 0;
}

} // namespace

class TestClientHttpTrust : public QObject
{
    Q_OBJECT

private:
    NrqTest::TlsFixture m_tls;
    NrqTest::TlsServer m_server;
    QTemporaryDir m_dir;

    // The curl code and body a new process of this program gets from the server.
    static QString fetchInChild(const QString& store, const QString& url)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildStoreVariable), store);
        environment.insert(QString::fromLatin1(ChildUrlVariable), url);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return QStringLiteral("child failed: ") + QString::fromLocal8Bit(child.readAllStandardError());
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    // Fetches the served certificate and trusts it, as the application's trust question does.
    bool trustServer()
    {
        SslGetPeerCertificate fetcher(QUrl(m_server.url()));
        QSignalSpy spy(&fetcher, &SslGetPeerCertificate::finished);
        return fetcher.exec() && spy.wait(60000) && !fetcher.isEmpty() && fetcher.setAsTrusted();
    }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        QVERIFY2(m_server.start(m_tls.selfSigned(), NrqTest::TlsServer::HttpFile),
                 qPrintable(m_server.errorString()));
    }

    void trustThenConnect()
    {
        const QString store = m_dir.filePath(QStringLiteral("trusted/store.pem"));
        GlobalConfig::instance().setSslTrustedCertificate(store);

        QCOMPARE(fetch(m_server.okUrl()), CURLE_PEER_FAILED_VERIFICATION);
        QVERIFY(trustServer());
        QByteArray body;
        QCOMPARE(fetch(m_server.okUrl(), &body), CURLE_OK);
        QCOMPARE(body, QByteArray("ok"));

        // A process started after the trust reads it from the store.
        QCOMPARE(fetchInChild(store, m_server.okUrl()), QStringLiteral("0 ok"));
    }

    void freshProcessWithoutTheCertificateRefuses()
    {
        const QString store = m_dir.filePath(QStringLiteral("other.pem"));
        QVERIFY(NRQ::Core::Ssl::Utility::SslStorage(store).append(m_tls.leaf().certificatePem()));
        QCOMPARE(fetchInChild(store, m_server.okUrl()), QString::number(CURLE_PEER_FAILED_VERIFICATION));
        QCOMPARE(fetchInChild(m_dir.filePath(QStringLiteral("absent.pem")), m_server.okUrl()),
                 QString::number(CURLE_PEER_FAILED_VERIFICATION));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(ChildStoreVariable))
        return runChild();
    TestClientHttpTrust test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clienthttptrust.moc"
