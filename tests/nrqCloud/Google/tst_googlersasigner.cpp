// RSA-SHA256 signatures with the key of a PKCS#12 key file: legacy files open with
// OpenSSL's legacy provider in a library context of its own, which the rest of the
// process never sees; failures give no signature.

#include "googlefixture.h"

#include "Google/googlersasigner.h"

#include <thread>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

using namespace NrqTest;
using NRQ::Cloud::Api::signRsaSha256;

namespace {

// Whether the process's default OpenSSL context opens the key file by itself.
bool defaultContextOpens(const QByteArray& keyFile)
{
    BIO* input = BIO_new_mem_buf(keyFile.constData(), keyFile.size());
    PKCS12* container = d2i_PKCS12_bio(input, nullptr);
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const bool opened = container && PKCS12_parse(container, GoogleKeyFiles::Password, &key, &certificate, &chain) == 1;
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(container);
    BIO_free(input);
    ERR_clear_error();
    return opened;
}

bool defaultContextHasRc2()
{
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "RC2-40-CBC", nullptr);
    EVP_CIPHER_free(cipher);
    ERR_clear_error();
    return cipher != nullptr;
}

QByteArray ecKeyFile(QString* error)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("ec.pem"));
    const QString file = dir.filePath(QStringLiteral("ec.p12"));
    for (const QStringList& arguments :
         {QStringList{"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                      "/CN=ec", "-days", "1", "-keyout", key, "-out", key + ".crt"},
          QStringList{"pkcs12", "-export", "-inkey", key, "-in", key + ".crt", "-passout",
                      QStringLiteral("pass:") + GoogleKeyFiles::Password, "-out", file}}) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            *error = QString::fromLocal8Bit(openssl.readAll());
            return QByteArray();
        }
    }
    QFile read(file);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

} // namespace

class TestGoogleRsaSigner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }
    void init() { GoogleLog::clear(); }

    void signaturesOfBothKinds_data()
    {
        QTest::addColumn<QByteArray>("keyFile");
        QTest::newRow("legacy key file") << GoogleFixture::keys().legacy();
        QTest::newRow("current key file") << GoogleFixture::keys().modern();
    }

    void signaturesOfBothKinds()
    {
        QFETCH(QByteArray, keyFile);
        const QByteArray data = "header.claims";
        const QByteArray signature = signRsaSha256(data, keyFile, GoogleKeyFiles::Password);
        QCOMPARE(signature.size(), 256);
        QVERIFY(verifyRs256WithPython(GoogleFixture::python(), GoogleFixture::keys().publicKeyPem(), data, signature));
        QVERIFY(!verifyRs256WithPython(GoogleFixture::python(), GoogleFixture::keys().publicKeyPem(), "other", signature));
    }

    void legacyProviderStaysInItsOwnContext()
    {
        // The fixture is of the kind only the legacy provider opens...
        QVERIFY(!defaultContextOpens(GoogleFixture::keys().legacy()));
        QVERIFY(!signRsaSha256("x", GoogleFixture::keys().legacy(), GoogleKeyFiles::Password).isEmpty());
        // ...and opening it leaves the process's own context without that provider.
        QVERIFY(!defaultContextHasRc2());
        QVERIFY(!defaultContextOpens(GoogleFixture::keys().legacy()));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("keyFile");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("empty") << QByteArray() << QByteArray(GoogleKeyFiles::Password) << "Error reading PKCS#12 file";
        QTest::newRow("PEM instead of PKCS#12") << GoogleFixture::keys().privateKeyPem()
                                                << QByteArray(GoogleKeyFiles::Password) << "Error reading PKCS#12 file";
        QTest::newRow("cut short") << GoogleFixture::keys().legacy().left(200) << QByteArray(GoogleKeyFiles::Password)
                                   << "Error reading PKCS#12 file";
        QTest::newRow("wrong password") << GoogleFixture::keys().legacy() << QByteArray("wrongpassw")
                                        << "Error parsing PKCS#12 file";
    }

    void failures()
    {
        QFETCH(QByteArray, keyFile);
        QFETCH(QByteArray, password);
        QFETCH(QString, logLine);
        QVERIFY(signRsaSha256("data", keyFile, password).isNull());
        QCOMPARE(GoogleLog::matching(logLine).size(), 1);
        // OpenSSL's queue is emptied: nothing is left for the next user of this thread.
        QCOMPARE(ERR_peek_error(), 0ul);
    }

    void keyThatIsNotRsa()
    {
        QString error;
        const QByteArray keyFile = ecKeyFile(&error);
        QVERIFY2(!keyFile.isEmpty(), qPrintable(error));
        QVERIFY(signRsaSha256("data", keyFile, GoogleKeyFiles::Password).isNull());
        QCOMPARE(GoogleLog::matching(QStringLiteral("PKCS#12 file holds no RSA key")).size(), 1);
    }

    void signsOnSeveralThreadsAtOnce()
    {
        // std::thread, not QThread: Qt's threads are detached, so QThread::wait() can return
        // before OpenSSL's per-thread state is freed at the thread's exit, and the process's
        // leak check then races that clean-up. join() returns only once the thread is gone.
        std::vector<std::thread> threads;
        QAtomicInt good;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&good, i] {
                const QByteArray data = "message " + QByteArray::number(i);
                for (int round = 0; round < 5; ++round)
                    if (signRsaSha256(data, GoogleFixture::keys().legacy(), GoogleKeyFiles::Password).size() == 256)
                        good.fetchAndAddOrdered(1);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(good.loadAcquire(), 20);
        QVERIFY(!defaultContextHasRc2());
    }
};

QTEST_GUILESS_MAIN(TestGoogleRsaSigner)
#include "tst_googlersasigner.moc"
