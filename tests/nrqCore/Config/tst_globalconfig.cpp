/*
 * Checks the process-wide configuration record: its defaults, the limits its setters apply, and
 * reading it from several threads during writes. All tests work on the same single instance, so
 * what one leaves behind is seen by the next. Qt Test runs the slots in the order they are
 * declared, which is why the check of the defaults comes first and later tests put back values
 * they changed. The last test runs one writer against four readers and counts values that were
 * never written.
 */
#include <QtTest>

#include "Config/globalconfig.h"

#include <atomic>

using NRQ::Core::GlobalConfig;

namespace {

// A fresh allocation on every call: replacing a field then frees the text it held,
// which a reader copying it without the lock would touch after the free.
QString freshText(bool odd)
{
    // The lengths 7 and 301 and the different letters make a mix of the two recognisable: the size
    // of one with the content of the other equals neither.
    return odd ? QString(7, QLatin1Char('a')) : QString(301, QLatin1Char('b'));
}

bool isOneOfTheTexts(const QString& text)
{
    return text == freshText(true) || text == freshText(false);
}

} // namespace

// A new test belongs after freshRecordDefaults() and should restore the values that others rely
// on, such as the timeout of 60 that retrySetters() expects.
class TestGlobalConfig : public QObject
{
    Q_OBJECT

private slots:
    void freshRecordDefaults()
    {
        // Runs first: the record is still as constructed.
        GlobalConfig& c = GlobalConfig::instance();
        QVERIFY(!c.useRvm());
        QVERIFY(c.sslEnableVerifyPeer());
        QVERIFY(!c.hasSslUpdateCache());
        QVERIFY(!c.needLoadCloudPlugin());
        QCOMPARE(c.retryCount(), 5u);
        QCOMPARE(c.specialRetryCount(), 500u);
        QCOMPARE(c.retryTimeout(), 2000u);
        QCOMPARE(c.specialRetryTimeout(), 1000u);
        // Only the scheme is checked, so the address itself can change without touching the test.
        QVERIFY(c.rvmEndpoint().startsWith(QLatin1String("https://")));
        QVERIFY(c.pluginPath().isEmpty());
        QVERIFY(c.sslCertificatePath().isEmpty());
        QVERIFY(c.sslCertificateInfo().isEmpty());
        QVERIFY(c.sslTrustedSertificate().isEmpty());
        QVERIFY(c.sslCertificatesCache().isEmpty());
        QVERIFY(c.cloudPluginName().isEmpty());
        QCOMPARE(GlobalConfig::RvmCloudPluginName, QStringLiteral("zodidoVaziv"));
    }

    void sameObjectEverywhere()
    {
        QCOMPARE(&GlobalConfig::instance(), &GlobalConfig::instance());
        // The cache is handed out by reference: an entry inserted through one call is found
        // through the next. It is emptied again because the record outlives this test.
        GlobalConfig::instance().sslCertificatesCache().insert("abc");
        QVERIFY(GlobalConfig::instance().sslCertificatesCache().contains("abc"));
        GlobalConfig::instance().sslCertificatesCache().clear();
    }

    // Zero is raised to one, so at least one try and a pause above zero remain. The large value
    // lies above 2147483647 and would turn negative if it passed through a signed int on the way.
    void retrySetters_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<uint>("expected");
        QTest::newRow("zero becomes one") << 0u << 1u;
        QTest::newRow("one") << 1u << 1u;
        QTest::newRow("large") << 4000000000u << 4000000000u;
    }

    void retrySetters()
    {
        QFETCH(uint, value);
        QFETCH(uint, expected);
        GlobalConfig& c = GlobalConfig::instance();
        c.setRetryCount(value);
        c.setRetryTimeout(value);
        QCOMPARE(c.retryCount(), expected);
        QCOMPARE(c.retryTimeout(), expected);
        // The transfer timeout is a setting of its own and must not follow the retry timeout,
        // despite the similar names.
        QCOMPARE(c.timeout(), 60);
        c.setRetryCount(5);
        c.setRetryTimeout(2000);
    }

    // The value is signed here, so negative numbers have to be caught as well; anything below one
    // becomes one.
    void timeoutSetter_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("shortened") << 2 << 2;
        QTest::newRow("zero would abort every quiet transfer") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
    }

    void timeoutSetter()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        GlobalConfig& c = GlobalConfig::instance();
        c.setTimeout(value);
        QCOMPARE(c.timeout(), expected);
        // Puts back the value that retrySetters() compares with.
        c.setTimeout(60);
    }

    // One call sets both the flag and the name, so no reader can find the flag on while the name
    // is still missing from an earlier call.
    void pluginFlagAndNameTogether()
    {
        GlobalConfig& c = GlobalConfig::instance();
        c.setLoadCloudPlugin(true, GlobalConfig::RvmCloudPluginName);
        QVERIFY(c.needLoadCloudPlugin());
        QCOMPARE(c.cloudPluginName(), QStringLiteral("zodidoVaziv"));
        c.setLoadCloudPlugin(false, QString());
        QVERIFY(!c.needLoadCloudPlugin());
        QVERIFY(c.cloudPluginName().isEmpty());
    }

    // Four different values show a setter that writes to another one's field. The paths stay set
    // afterwards, until the last test clears them.
    void pathsKeptApart()
    {
        GlobalConfig& c = GlobalConfig::instance();
        c.setSslCertificatePath("/a");
        c.setSslCertificateInfo("/b");
        c.setSslTrustedCertificate("/c");
        c.setPluginPath("/d");
        QCOMPARE(c.sslCertificatePath(), QStringLiteral("/a"));
        QCOMPARE(c.sslCertificateInfo(), QStringLiteral("/b"));
        QCOMPARE(c.sslTrustedSertificate(), QStringLiteral("/c"));
        QCOMPARE(c.pluginPath(), QStringLiteral("/d"));
    }

    // Transfer threads read the record while the application writes it.
    void concurrentWriterAndReaders()
    {
        GlobalConfig& c = GlobalConfig::instance();
        const int writes = 20000;
        std::atomic<bool> writing{true};
        // The threads only count what they find, and the test's own thread checks the totals after
        // they have ended. A failing QVERIFY inside a lambda would merely return from that lambda.
        std::atomic<int> torn{0};
        std::atomic<int> reads{0};

        // Neighbouring fields get opposite texts in the same round, so their sizes keep changing
        // in both directions and the old buffers are released again and again.
        auto writeAll = [&c](bool odd) {
            c.setPluginPath(freshText(odd));
            c.setSslCertificatePath(freshText(!odd));
            c.setSslCertificateInfo(freshText(odd));
            c.setSslTrustedCertificate(freshText(!odd));
            c.setRvmEndpoint(freshText(odd));
            c.setLoadCloudPlugin(odd, freshText(odd));
            c.setSslEnableVerifyPeer(odd);
            c.setUseRvm(odd);
            c.setHasSslUpdateCache(odd);
            c.setRetryCount(odd ? 3 : 7);
            c.setRetryTimeout(odd ? 10 : 20);
        };
        // Fills the record before a thread starts. Otherwise a reader could meet a default, such
        // as the retry count of 5, which is neither 3 nor 7 and would count as torn.
        writeAll(false);
        QThread* writer = QThread::create([&]() {
            for (int i = 0; i < writes; ++i)
                writeAll(i % 2);
            // Cleared only after the last write, so the readers keep going for the whole run of
            // 20000 rounds.
            writing = false;
        });
        QVector<QThread*> readers;
        for (int r = 0; r < 4; ++r) {
            readers.append(QThread::create([&]() {
                // The body runs before the condition is tested, so each reader finishes one round
                // even if the writer is already done. The check for reads above zero relies on
                // this.
                do {
                    const QStringList texts{c.pluginPath(), c.sslCertificatePath(), c.sslCertificateInfo(),
                                            c.sslTrustedSertificate(), c.rvmEndpoint(), c.cloudPluginName()};
                    // Each text is judged alone. The writer sets the fields one after another, so
                    // a reader may rightly see some from one round and some from the next.
                    for (const QString& text : texts) {
                        if (!isOneOfTheTexts(text))
                            ++torn;
                    }
                    const uint count = c.retryCount();
                    const uint pause = c.retryTimeout();
                    if ((count != 3 && count != 7) || (pause != 10 && pause != 20))
                        ++torn;
                    // Both values of a flag are valid, so there is nothing to compare; the calls
                    // just add reads that compete with the writer.
                    c.sslEnableVerifyPeer();
                    c.useRvm();
                    c.hasSslUpdateCache();
                    c.needLoadCloudPlugin();
                    ++reads;
                } while (writing);
            }));
        }
        // Readers start ahead of the writer, so that reading is likely under way when the writes
        // begin.
        for (QThread* reader : readers)
            reader->start();
        writer->start();
        writer->wait();
        for (QThread* reader : readers) {
            // A QThread must not be destroyed while it runs, and the lambdas hold references to
            // locals of this function, so every thread is waited for before it is deleted.
            reader->wait();
            delete reader;
        }
        delete writer;

        QCOMPARE(torn.load(), 0);
        QVERIFY(reads.load() > 0);
        // Gives back the defaults of the settings changed here, including the paths left by
        // pathsKeptApart().
        c.setRetryCount(5);
        c.setRetryTimeout(2000);
        c.setSslEnableVerifyPeer(true);
        c.setUseRvm(false);
        c.setHasSslUpdateCache(false);
        c.setLoadCloudPlugin(false, QString());
        c.setPluginPath(QString());
        c.setSslCertificatePath(QString());
        c.setSslCertificateInfo(QString());
        c.setSslTrustedCertificate(QString());
    }
};

QTEST_GUILESS_MAIN(TestGlobalConfig)
#include "tst_globalconfig.moc"
