// test-labels: slow
#include <QtTest>

#include <QHostInfo>

#include "Ssl/selfsignedcertificate.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <memory>

using namespace NRQ::Core::Ssl::Utility;

namespace {

struct Free
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* x509) const { X509_free(x509); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using X509Ptr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;
using BnPtr = std::unique_ptr<BIGNUM, Free>;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

BioPtr fileBio(const QString& path)
{
    return BioPtr(BIO_new_file(QFile::encodeName(path).constData(), "rb"));
}

QString nameEntry(X509_NAME* name, int nid)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    const QString text = length >= 0 ? QString::fromUtf8(reinterpret_cast<char*>(utf8), length) : QString();
    OPENSSL_free(utf8);
    return text;
}

const QString Organisation = QStringLiteral("Pellox Tëst Ørg");

} // namespace

class TestSelfSignedCertificate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_key;
    QString m_cert;
    QString m_dh;
    QTemporaryDir m_failDir;
    QString m_badKey;
    QString m_badCert;
    QString m_badDh;
    bool m_failedRunResult = true;

private slots:
    void initTestCase()
    {
        // One generation serves the checks below: Diffie-Hellman parameters take a while.
        m_key = m_dir.filePath(QStringLiteral("server.key"));
        m_cert = m_dir.filePath(QStringLiteral("server.crt"));
        m_dh = m_dir.filePath(QStringLiteral("dh.pem"));
        QFile stale(m_key);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale key");
        stale.close();
        QVERIFY(QFile::setPermissions(m_key, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ReadOther | QFileDevice::WriteOther));

        // The failing run goes on beside the good one.
        m_badKey = m_failDir.filePath(QStringLiteral("missing/server.key"));
        m_badCert = m_failDir.filePath(QStringLiteral("server.crt"));
        m_badDh = m_failDir.filePath(QStringLiteral("dh.pem"));
        QScopedPointer<QThread> failing(QThread::create([this]() {
            m_failedRunResult = generateSelSignedCertificateTo(m_badKey, m_badCert, m_badDh, Organisation);
        }));

        const mode_t previous = ::umask(0);
        failing->start();
        const bool generated = generateSelSignedCertificateTo(m_key, m_cert, m_dh, Organisation);
        failing->wait();
        ::umask(previous);
        QVERIFY(generated);
    }

    void allThreeFilesWritten()
    {
        QVERIFY(readAll(m_key).startsWith("-----BEGIN PRIVATE KEY-----\n"));
        QVERIFY(readAll(m_cert).startsWith("-----BEGIN CERTIFICATE-----\n"));
        QVERIFY(readAll(m_dh).startsWith("-----BEGIN DH PARAMETERS-----\n"));
    }

    void keyReadableByOwnerOnly()
    {
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(m_key).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    void certificateContent()
    {
        BioPtr bio = fileBio(m_cert);
        QVERIFY(bio);
        X509Ptr x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        QVERIFY(x509);

        QCOMPARE(ASN1_INTEGER_get(X509_get0_serialNumber(x509.get())), 1L);
        QCOMPARE(X509_NAME_cmp(X509_get_subject_name(x509.get()), X509_get_issuer_name(x509.get())), 0);
        int days = -1;
        int seconds = -1;
        QVERIFY(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x509.get()), X509_get0_notAfter(x509.get())));
        QCOMPARE(days, 365);
        QCOMPARE(seconds, 0);
        QCOMPARE(X509_get_signature_nid(x509.get()), NID_sha256WithRSAEncryption);

        X509_NAME* subject = X509_get_subject_name(x509.get());
        QCOMPARE(nameEntry(subject, NID_organizationName), Organisation);
        const QString expectedCn = QHostInfo::localDomainName().isEmpty() ? QHostInfo::localHostName()
                                                                          : QHostInfo::localDomainName();
        QCOMPARE(nameEntry(subject, NID_commonName), expectedCn);
    }

    void keyMatchesCertificate()
    {
        BioPtr keyBio = fileBio(m_key);
        KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        QVERIFY(key);
        QCOMPARE(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
        QCOMPARE(EVP_PKEY_get_bits(key.get()), 2048);

        BioPtr certBio = fileBio(m_cert);
        X509Ptr x509(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
        QCOMPARE(X509_check_private_key(x509.get(), key.get()), 1);
    }

    void dhParametersStrongEnough()
    {
        BioPtr bio = fileBio(m_dh);
        KeyPtr params(PEM_read_bio_Parameters(bio.get(), nullptr));
        QVERIFY(params);
        QCOMPARE(EVP_PKEY_get_base_id(params.get()), EVP_PKEY_DH);
        QVERIFY(EVP_PKEY_get_bits(params.get()) >= 2048);
        BIGNUM* g = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(params.get(), OSSL_PKEY_PARAM_FFC_G, &g));
        BnPtr generator(g);
        QCOMPARE(BN_get_word(generator.get()), static_cast<BN_ULONG>(2));
        // A safe prime with a suitable generator.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(
            EVP_PKEY_CTX_new_from_pkey(nullptr, params.get(), nullptr), &EVP_PKEY_CTX_free);
        QVERIFY(check);
        QCOMPARE(EVP_PKEY_param_check(check.get()), 1);
    }

    void existingIdentityKept()
    {
        const QByteArray key = readAll(m_key);
        const QByteArray cert = readAll(m_cert);
        const QByteArray dh = readAll(m_dh);
        QVERIFY(generateSelSignedCertificateTo(m_key, m_cert, m_dh, QStringLiteral("Other")));
        QCOMPARE(readAll(m_key), key);
        QCOMPARE(readAll(m_cert), cert);
        QCOMPARE(readAll(m_dh), dh);
    }

    void newKey()
    {
        KeyPtr key(generate_key());
        QVERIFY(key);
        QCOMPARE(EVP_PKEY_get_bits(key.get()), 2048);
        BIGNUM* e = nullptr;
        QVERIFY(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &e));
        BnPtr exponent(e);
        QCOMPARE(BN_get_word(exponent.get()), static_cast<BN_ULONG>(65537));
    }

    void certificateWithoutKey()
    {
        QVERIFY(!generate_x509(nullptr, reinterpret_cast<const unsigned char*>("Org")));
    }

    void certificateWithEmptyOrganisation()
    {
        KeyPtr key(generate_key());
        X509Ptr x509(generate_x509(key.get(), reinterpret_cast<const unsigned char*>("")));
        QVERIFY(x509);
        QVERIFY(nameEntry(X509_get_subject_name(x509.get()), NID_organizationName).isEmpty());
        QCOMPARE(X509_verify(x509.get(), key.get()), 1);
    }

    void stopsAtFirstFailedWrite()
    {
        // The key could not be written: nothing after it was.
        QVERIFY(!m_failedRunResult);
        QVERIFY(!QFile::exists(m_badKey));
        QVERIFY(!QFile::exists(m_badCert));
        QVERIFY(!QFile::exists(m_badDh));
    }
};

QTEST_GUILESS_MAIN(TestSelfSignedCertificate)
#include "tst_selfsignedcertificate.moc"
