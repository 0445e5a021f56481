// The shared connection suite against the stand-in Google service (no emulator exists),
// once per authorization type, with the flags for what Google does its own way: a
// resumable upload lists no parts (a resume begins a new upload), part tags are opaque,
// empty objects ending in "/" list as objects, no batch delete, and installed
// applications make no signed links.

#include "connectionsuite.h"
#include "googlefixture.h"

using NrqTest::ConnectionSuite;
using NrqTest::GoogleFixture;

class TestGoogleConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }

    void conformance_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("authType");
        const QStringList types{QStringLiteral("hmac"), QStringLiteral("service account"),
                                QStringLiteral("installed application")};
        for (int type = 0; type < types.size(); ++type)
            for (const QString& name : ConnectionSuite::cases())
                QTest::newRow(qPrintable(types.at(type) + QStringLiteral(": ") + name)) << name << type;
    }

    void conformance()
    {
        QFETCH(QString, operation);
        QFETCH(int, authType);
        GoogleFixture fixture;
        QVERIFY(fixture.service.isListening());
        const QVariantMap config = authType == 0   ? fixture.hmacConfig()
                                   : authType == 1 ? fixture.serviceAccountConfig()
                                                   : fixture.installedConfig();
        const auto connection = GoogleFixture::connect(config);
        QVERIFY(connection);

        ConnectionSuite::Options options;
        options.container = QString::fromLatin1(GoogleFixture::Bucket);
        options.prefix = QStringLiteral("run-%1/").arg(QCoreApplication::applicationPid());
        // Not a whole number of 256 KiB granules, so parts leave bytes held back.
        options.partSize = 300000;
        options.partTag = ConnectionSuite::Options::PartTag::Opaque;
        options.emptyFolders = false;
        options.partListing = false;
        options.signedLinks = authType != 2;
        ConnectionSuite::run(operation, *connection, options);
        QVERIFY2(!QTest::currentTestFailed() || fixture.service.refusals().isEmpty(),
                 qPrintable(fixture.service.refusals().join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestGoogleConformance)
#include "tst_googleconformance.moc"
