#include <QtTest>

#include "Config/globalconfig.h"

using NRQ::Core::GlobalConfig;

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
        GlobalConfig::instance().sslCertificatesCache().insert("abc");
        QVERIFY(GlobalConfig::instance().sslCertificatesCache().contains("abc"));
        GlobalConfig::instance().sslCertificatesCache().clear();
    }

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
        QCOMPARE(c.timeout(), 60);
        c.setRetryCount(5);
        c.setRetryTimeout(2000);
    }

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
        c.setTimeout(60);
    }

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
};

QTEST_GUILESS_MAIN(TestGlobalConfig)
#include "tst_globalconfig.moc"
