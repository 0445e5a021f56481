#include <QtTest>

#include "Config/globalconfig.h"
#include "Ssl/certificateder.h"
#include "Ssl/sslcachestore.h"
#include "Ssl/sslcertificatecache.h"
#include "Ssl/sslstorage.h"
#include "Ssl/systemtrust.h"
#include "tlsfixture.h"

#include <atomic>
#include <memory>

using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::CertificateDer;
using NRQ::Core::Ssl::SslCacheStore;
using NRQ::Core::Ssl::SslCertificateCache;
using NRQ::Core::Ssl::SystemTrust;
using NRQ::Core::Ssl::Utility::SslStorage;

namespace {

// Operating-system trust with a chosen set of trusted certificates.
class FakeTrust : public SystemTrust
{
public:
    explicit FakeTrust(QList<QByteArray> trustedDer)
        : m_trusted(std::move(trustedDer))
    {
    }
    bool isTrusted(const QByteArray& der) const override
    {
        ++calls;
        return m_trusted.contains(der);
    }
    QList<QByteArray> trustedCertificates() const override { return m_trusted; }

    mutable std::atomic<int> calls{0};

private:
    QList<QByteArray> m_trusted;
};

QSet<QByteArray>& digests()
{
    return GlobalConfig::instance().sslCertificatesCache();
}

} // namespace

class TestSslCertificateCache : public QObject
{
    Q_OBJECT

private:
    NrqTest::TlsFixture m_tls;
    QByteArray m_leaf;
    QByteArray m_self;
    QByteArray m_ca;
    QTemporaryDir m_dir;
    QString m_store;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        m_leaf = m_tls.leaf().certificatePem();
        m_self = m_tls.selfSigned().certificatePem();
        m_ca = m_tls.ca().certificatePem();
    }

    void init()
    {
        static int n = 0;
        m_store = m_dir.filePath(QStringLiteral("trusted%1.pem").arg(++n));
        GlobalConfig::instance().setSslTrustedCertificate(m_store);
        GlobalConfig::instance().setHasSslUpdateCache(false);
        digests().clear();
        SystemTrust::setCurrent(nullptr);
    }

    void cleanup() { SystemTrust::setCurrent(nullptr); }

    void digestIsOfTheCertificateNotItsText()
    {
        const QByteArray digest = SslCacheStore::makeHash(m_leaf);
        QCOMPARE(digest.size(), 32);
        QByteArray crlf = m_leaf;
        crlf.replace("\n", "\r\n");
        QCOMPARE(SslCacheStore::makeHash(crlf), digest);
        QCOMPARE(SslCacheStore::makeHash(CertificateDer::toPem(CertificateDer::fromPem(m_leaf))), digest);
        QVERIFY(SslCacheStore::makeHash(m_self) != digest);
    }

    void notACertificate_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << QByteArray("hello\n");
        QTest::newRow("markers without body")
            << QByteArray("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
        QTest::newRow("garbage body") << QByteArray("-----BEGIN CERTIFICATE-----\nQUJDRA==\n-----END CERTIFICATE-----\n");
    }

    void notACertificate()
    {
        QFETCH(QByteArray, text);
        auto trust = std::make_shared<FakeTrust>(QList<QByteArray>{});
        SystemTrust::setCurrent(trust);
        QVERIFY(SslCacheStore::makeHash(text).isEmpty());
        SslCertificateCache::instance().insert(text);
        QVERIFY(digests().isEmpty());
        QVERIFY(!SslCertificateCache::instance().isCache(text));
        QVERIFY(!SslCacheStore::isCache(text));
    }

    void insertThenAnswered()
    {
        SslCertificateCache& cache = SslCertificateCache::instance();
        QVERIFY(!cache.isCache(m_leaf));
        cache.insert(m_leaf);
        QVERIFY(cache.isCache(m_leaf));
        QVERIFY(!cache.isCache(m_self));
    }

    void updateReplacesTheSet()
    {
        SslCertificateCache& cache = SslCertificateCache::instance();
        cache.insert(m_ca);
        cache.update({m_leaf, m_self, "not a certificate"});
        QCOMPARE(digests().size(), 2);
        QVERIFY(cache.isCache(m_leaf));
        QVERIFY(cache.isCache(m_self));
        QVERIFY(!cache.isCache(m_ca));
    }

    void systemTrustFallbackIsRemembered()
    {
        auto trust = std::make_shared<FakeTrust>(QList<QByteArray>{CertificateDer::fromPem(m_self)});
        SystemTrust::setCurrent(trust);
        SslCertificateCache& cache = SslCertificateCache::instance();

        QVERIFY(cache.isCache(m_self));
        QCOMPARE(trust->calls.load(), 1);
        QVERIFY(cache.isCache(m_self));
        QCOMPARE(trust->calls.load(), 1);

        // A refusal is not remembered: the system is asked again next time.
        QVERIFY(!cache.isCache(m_leaf));
        QVERIFY(!cache.isCache(m_leaf));
        QCOMPARE(trust->calls.load(), 3);
    }

    void defaultSystemTrustsNothing()
    {
        QVERIFY(!SslCertificateCache::instance().isCache(m_ca));
        QVERIFY(digests().isEmpty());
    }

    void storeReloadWhenFlagSet()
    {
        // The first lookup reads the store, still missing here.
        QVERIFY(!SslCacheStore::isCache(m_leaf));
        QVERIFY(SslStorage(m_store).write({m_leaf, m_self}));
        QVERIFY(!SslCacheStore::isCache(m_leaf));

        SslCacheStore::change();
        QVERIFY(GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(SslCacheStore::isCache(m_leaf));
        QVERIFY(!GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(SslCacheStore::isCache(m_self));
        QVERIFY(!SslCacheStore::isCache(m_ca));
        // The handshake check sees the same set.
        QVERIFY(SslCertificateCache::instance().isCache(m_self));
    }

    // What a process started after the trust finds: the store file only.
    void storeReadAtFirstLookup()
    {
        QVERIFY(SslStorage(m_store).write({m_self}));
        QVERIFY(!GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(SslCertificateCache::instance().isCache(m_self));
        QVERIFY(!SslCertificateCache::instance().isCache(m_leaf));
    }

    void handshakeCheckFollowsTheReloadFlag()
    {
        SslCertificateCache& cache = SslCertificateCache::instance();
        QVERIFY(!cache.isCache(m_self));
        QVERIFY(SslStorage(m_store).append(m_self));
        SslCacheStore::change();
        QVERIFY(cache.isCache(m_self));
        QVERIFY(!GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(!cache.isCache(m_leaf));
    }

    void handshakeCheckRetriesAFailedReload()
    {
        SslCertificateCache& cache = SslCertificateCache::instance();
        SslCacheStore::change();
        QVERIFY(!cache.isCache(m_self));
        QVERIFY(GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(SslStorage(m_store).append(m_self));
        QVERIFY(cache.isCache(m_self));
        QVERIFY(!GlobalConfig::instance().hasSslUpdateCache());
    }

    void storeOfANewPathIsRead()
    {
        SslCertificateCache& cache = SslCertificateCache::instance();
        QVERIFY(!cache.isCache(m_self));
        const QString other = m_dir.filePath(QStringLiteral("other.pem"));
        QVERIFY(SslStorage(other).write({m_self}));
        GlobalConfig::instance().setSslTrustedCertificate(other);
        QVERIFY(cache.isCache(m_self));
    }

    void failedReloadKeepsFlag()
    {
        SslCacheStore::change();
        QVERIFY(!SslCacheStore::isCache(m_leaf));
        QVERIFY(GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(!SslCacheStore().update());
    }

    void updateAddsWithoutRemoving()
    {
        QVERIFY(SslStorage(m_store).write({m_leaf}));
        SslCertificateCache::instance().insert(m_ca);
        QVERIFY(SslCacheStore().update());
        QCOMPARE(digests().size(), 2);
    }

    void storeWithTwoBlocksAndNoise()
    {
        QFile file(m_store);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("noise\n" + m_leaf + "more noise\n" + m_self);
        file.close();
        QVERIFY(SslCacheStore().update());
        QCOMPARE(digests().size(), 2);
    }

    void removeReportsPresence()
    {
        SslCertificateCache::instance().insert(m_leaf);
        QVERIFY(SslCacheStore::remove(m_leaf));
        QVERIFY(!SslCacheStore::remove(m_leaf));
        QVERIFY(!SslCertificateCache::instance().isCache(m_leaf));
    }

    void removedButStillInFileComesBack()
    {
        QVERIFY(SslStorage(m_store).write({m_leaf, m_self}));
        SslCertificateCache::instance().update({m_leaf, m_self});

        SslCacheStore::removeCerts(m_leaf);
        QVERIFY(GlobalConfig::instance().hasSslUpdateCache());
        QVERIFY(!digests().contains(SslCacheStore::makeHash(m_leaf)));
        QVERIFY(SslCacheStore::isCache(m_leaf));

        // Taken out of the file as well, it stays untrusted.
        QVERIFY(SslStorage(m_store).remove({m_self}));
        SslCacheStore::removeCerts(QVector<QByteArray>{m_self});
        QVERIFY(!SslCacheStore::isCache(m_self));
        QVERIFY(SslCacheStore::isCache(m_leaf));
    }

    void removeCertsOfNothingLeavesFlag()
    {
        SslCacheStore::removeCerts(QVector<QByteArray>{});
        QVERIFY(!GlobalConfig::instance().hasSslUpdateCache());
    }

    void concurrentUseOfTheDigestSet()
    {
        // Many certificate texts, so the set grows and rehashes while others read it.
        QList<QByteArray> pems{m_leaf, m_self, m_ca};
        QVERIFY(SslStorage(m_store).write({m_leaf, m_self, m_ca}));
        auto trust = std::make_shared<FakeTrust>(QList<QByteArray>{CertificateDer::fromPem(m_ca)});
        SystemTrust::setCurrent(trust);

        std::atomic<bool> wrong{false};
        QVector<QThread*> threads;
        for (int t = 0; t < 8; ++t) {
            threads.append(QThread::create([&, t]() {
                for (int i = 0; i < 200; ++i) {
                    const QByteArray& pem = pems.at((t + i) % pems.size());
                    switch ((t + i) % 5) {
                    case 0: SslCertificateCache::instance().insert(pem); break;
                    case 1: SslCacheStore::removeCerts(pem); break;
                    case 2: SslCacheStore::isCache(pem); break;
                    case 3: SslCertificateCache::instance().update({m_leaf}); break;
                    default:
                        // The system trusts this one, whatever the cache holds.
                        if (!SslCertificateCache::instance().isCache(m_ca))
                            wrong = true;
                        break;
                    }
                }
            }));
        }
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        QVERIFY(!wrong);
        // Whatever the interleaving, a reload from the file restores all three.
        SslCacheStore::change();
        for (const QByteArray& pem : pems)
            QVERIFY(SslCacheStore::isCache(pem));
    }
};

QTEST_GUILESS_MAIN(TestSslCertificateCache)
#include "tst_sslcertificatecache.moc"
