// test-peers: swift moto
// test-labels: slow
//
// Multipart uploads that will not be continued are aborted at moto as an Amazon account:
// one cut off by SIGKILL and then declined, its file changed or removed.

#include "crashtestsupport.h"

using namespace CrashTest;

class AbandonedMotoUploadTest : public Fixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpPeers(); }
    void init() { startCase(); }
    void cleanupTestCase() { stopManager(); }

    void abandonedUploadIsAborted_data()
    {
        QTest::addColumn<QString>("how");
        for (const char* how : {"declined", "changed", "vanished"})
            QTest::addRow("moto: %s", how) << how;
    }

    void abandonedUploadIsAborted()
    {
        QFETCH(QString, how);
        abandonAndCheck(QStringLiteral("moto"), how);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(AbandonedMotoUploadTest, childMain)
#include "tst_abandonedmotoupload.moc"
