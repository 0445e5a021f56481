#include <QtTest>

#include "Config/globalconfig.h"
#include "Ssl/sslstorage.h"
#include "tlsfixture.h"

#include <csignal>
#include <sys/resource.h>

using NRQ::Core::GlobalConfig;
using NRQ::Core::Ssl::Utility::SslStorage;
using NRQ::Core::Ssl::Utility::readStorage;
using NRQ::Core::Ssl::Utility::writePemToStorage;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Lowers the largest file this process may write, so the next write runs out of room.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

} // namespace

class TestSslStorage : public QObject
{
    Q_OBJECT

private:
    NrqTest::TlsFixture m_tls;
    QByteArray m_a;
    QByteArray m_b;
    QByteArray m_c;
    QTemporaryDir m_dir;
    QString m_store;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_tls.create(), qPrintable(m_tls.errorString()));
        m_a = m_tls.leaf().certificatePem();
        m_b = m_tls.selfSigned().certificatePem();
        m_c = m_tls.ca().certificatePem();
        QVERIFY(m_a.startsWith("-----BEGIN CERTIFICATE-----\n") && m_a.endsWith("-----END CERTIFICATE-----\n"));
        QVERIFY(!m_b.isEmpty() && !m_c.isEmpty());
    }

    void init()
    {
        static int n = 0;
        m_store = m_dir.filePath(QStringLiteral("store%1.pem").arg(++n));
        GlobalConfig::instance().setSslTrustedCertificate(m_store);
    }

    void blocksAmongOtherText()
    {
        const QByteArray content = "header line\n" + m_a + "between\n\n" + m_b + "trailer\n";
        QVERIFY(writeAll(m_store, content));

        QCOMPARE(SslStorage(m_store).read(), (QSet<QByteArray>{m_a, m_b}));
        QCOMPARE(readStorage(), (QList<QByteArray>{m_a, m_b}));
    }

    void scanEdgeCases_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("blocks");

        const QByteArray begin = "-----BEGIN CERTIFICATE-----\n";
        const QByteArray end = "-----END CERTIFICATE-----\n";
        QTest::newRow("empty file") << QByteArray() << 0;
        QTest::newRow("crlf line ends") << QByteArray(begin).replace("\n", "\r\n") + "QUJD\r\n"
                + QByteArray(end).replace("\n", "\r\n")
                                        << 0;
        QTest::newRow("open block at end dropped") << begin + "QUJD\n" << 0;
        QTest::newRow("end line without newline at eof") << begin + "QUJD\n-----END CERTIFICATE-----" << 0;
        QTest::newRow("begin inside block is content") << begin + begin + "QUJD\n" + end << 1;
        QTest::newRow("indented marker is not a marker") << " " + begin + "QUJD\n" + end << 0;
        QTest::newRow("lower-case marker") << QByteArray(begin).toLower() + "QUJD\n" + end << 0;
        QTest::newRow("two blocks back to back") << begin + "QQ==\n" + end + begin + "Qg==\n" + end << 2;
    }

    void scanEdgeCases()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, blocks);
        QVERIFY(writeAll(m_store, content));
        QCOMPARE(readStorage().size(), blocks);
        QCOMPARE(SslStorage(m_store).read().size(), blocks);
    }

    void duplicatesKeptOnlyInList()
    {
        SslStorage storage(m_store);
        QVERIFY(storage.append(m_a));
        QVERIFY(storage.append(m_a));
        QCOMPARE(storage.read().size(), 1);
        QCOMPARE(readStorage().size(), 2);
    }

    void appendAndWriteCreateTheFile()
    {
        QVERIFY(!QFile::exists(m_store));
        QVERIFY(SslStorage(m_store).append(m_a));
        QCOMPARE(readAll(m_store), m_a);

        const QString other = m_dir.filePath(QStringLiteral("written.pem"));
        QVERIFY(SslStorage(other).write({m_a, m_b}));
        QCOMPARE(SslStorage(other).read(), (QSet<QByteArray>{m_a, m_b}));
        // A later write replaces the whole content.
        QVERIFY(SslStorage(other).write({m_c}));
        QCOMPARE(readAll(other), m_c);
    }

    void constructorCreatesFolder()
    {
        const QString store = m_dir.filePath(QStringLiteral("deep/er/store.pem"));
        SslStorage storage(store);
        QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("deep/er"))).isDir());
        QVERIFY(!QFile::exists(store));
        QVERIFY(storage.append(m_a));
    }

    void removeFromMissingOrEmptyStore()
    {
        SslStorage storage(m_store);
        QVERIFY(!storage.remove({m_a}));
        QVERIFY(!QFile::exists(m_store));

        QVERIFY(writeAll(m_store, "no certificates here\n"));
        QVERIFY(!storage.remove({m_a}));
        QCOMPARE(readAll(m_store), QByteArray("no certificates here\n"));
    }

    void removeTakesOutOnlyIdenticalBlocks()
    {
        SslStorage storage(m_store);
        QVERIFY(storage.write({m_a, m_b}));
        QVERIFY(storage.remove({m_c}));
        QCOMPARE(storage.read(), (QSet<QByteArray>{m_a, m_b}));

        // The same certificate with other line ends is other text.
        QByteArray crlf = m_a;
        crlf.replace("\n", "\r\n");
        QVERIFY(storage.remove({crlf}));
        QCOMPARE(storage.read(), (QSet<QByteArray>{m_a, m_b}));

        QVERIFY(storage.remove({m_a}));
        QCOMPARE(storage.read(), (QSet<QByteArray>{m_b}));
    }

    void writePemToStorageNeverCreates()
    {
        QVERIFY(!writePemToStorage(m_a));
        QVERIFY(!QFile::exists(m_store));

        QVERIFY(writeAll(m_store, m_a + m_b));
        QVERIFY(writePemToStorage(m_c));
        QCOMPARE(readAll(m_store), m_c);
    }

    void readStorageOfMissingFile()
    {
        QVERIFY(readStorage().isEmpty());
        QVERIFY(SslStorage(m_store).read().isEmpty());
    }

    void failedRewriteKeepsTheStore_data()
    {
        QTest::addColumn<int>("copies");
        // A little more than the store: the whole rewrite waits in the file's buffer until
        // the commit, whose failed flush must still count.
        QTest::newRow("a little larger") << 2;
        QTest::newRow("much larger") << 50;
    }

    void failedRewriteKeepsTheStore()
    {
        QFETCH(int, copies);
        SslStorage storage(m_store);
        QVERIFY(storage.write({m_a}));
        const QByteArray before = readAll(m_store);

        QByteArray big;
        for (int i = 0; i < copies; ++i)
            big += m_b;
        {
            // Room for the current store but not for the new content.
            FileSizeLimit limit(static_cast<rlim_t>(before.size() + 16));
            QVERIFY(limit.active());
            QVERIFY(!storage.write({m_a, big}));
            QVERIFY(!writePemToStorage(big));
        }
        QCOMPARE(readAll(m_store), before);
        // No temporary file is left beside the store.
        const QString name = QFileInfo(m_store).fileName();
        QCOMPARE(QDir(m_dir.path()).entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden), QStringList{name});
    }

    void concurrentAppendsAllLand()
    {
        SslStorage storage(m_store);
        const QList<QByteArray> pems{m_a, m_b, m_c};
        QVector<QThread*> threads;
        for (int t = 0; t < 6; ++t) {
            threads.append(QThread::create([&pems, this, t]() {
                SslStorage mine(m_store);
                for (int i = 0; i < 20; ++i)
                    mine.append(pems.at((t + i) % pems.size()));
            }));
        }
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        QCOMPARE(readStorage().size(), 120);
        QCOMPARE(storage.read().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestSslStorage)
#include "tst_sslstorage.moc"
