// The shared connection suite against the fake B2 service (no B2 emulator exists), with
// the flags for what B2 does its own way: names without a leading "/", SHA-1 etags,
// JSON part tags, no empty folder objects, no batch delete, and a part listing of a
// cancelled large file that fails.

#include "b2fixture.h"
#include "connectionsuite.h"

using NrqTest::B2Fixture;
using NrqTest::ConnectionSuite;

class TestB2Conformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    void conformance_data()
    {
        QTest::addColumn<QString>("operation");
        for (const QString& name : ConnectionSuite::cases())
            QTest::newRow(qPrintable(name)) << name;
    }

    void conformance()
    {
        QFETCH(QString, operation);
        B2Fixture fixture;
        QVERIFY(fixture.server.isListening());
        // Small parts keep the case quick; the service checks the same rule as B2 does.
        const qint64 partSize = 64 * 1024;
        fixture.server.setMinimumPartSize(partSize);
        fixture.server.setPartPageSize(1);
        const auto connection = fixture.connect();
        QVERIFY(connection);

        ConnectionSuite::Options options;
        options.container = fixture.container();
        options.prefix = QStringLiteral("run-%1/").arg(QCoreApplication::applicationPid());
        options.partSize = partSize;
        options.signedLinkSsl = true;
        options.listedNamesRooted = false;
        options.recordNamesRooted = false;
        options.etagDigest = QCryptographicHash::Sha1;
        options.partTag = ConnectionSuite::Options::PartTag::JsonRecord;
        options.folderMarkers = false;
        options.oneWayUploads = false;
        options.discardedUploadListingFails = true;
        options.replacedVersionsReadable = true;
        ConnectionSuite::run(operation, *connection, options);
        // The suite's busy-free run needs no pause of the retry loop.
        QCOMPARE(NrqTest::B2Pauses::taken(), QList<quint32>());
    }
};

QTEST_GUILESS_MAIN(TestB2Conformance)
#include "tst_b2conformance.moc"
