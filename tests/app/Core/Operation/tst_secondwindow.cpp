// test-peers: swift moto
// test-labels: slow
//
// Two windows of one user on one settings folder: a child process (the first window)
// uploads to Swift's s3api and holds its upload after a part, or cancels it there and
// stays up with the resume data in the journal. This process (the second window) starts,
// opens its queue and declines the question after a copy window: it offers nothing and
// aborts nothing, and the provider still lists the first window's upload. Once the first
// window is killed, this one offers the upload and continues it: no stored part is sent
// again and the object equals the file.

#include "crashtestsupport.h"

using namespace CrashTest;

class SecondWindowTest : public Fixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpPeers(); }
    void init() { startCase(); }
    void cleanupTestCase() { stopManager(); }

    void runningWindowsUploadIsLeftAlone_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("held upload, written ahead") << "upload";
        QTest::newRow("cancelled row, in the journal") << "cancel";
    }

    void runningWindowsUploadIsLeftAlone()
    {
        QFETCH(QString, role);
        const QString kind = QStringLiteral("swift");
        const QString file = m_source + QStringLiteral("/shared.big");
        // More parts than the child keeps in flight when it cancels.
        const int parts = Parts + 2;
        const QByteArray content = randomBytes((parts - 1) * Chunk + Chunk / 3);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/shared.big").arg(m_case);
        QProcess first;
        QString uploadId;
        QVERIFY(startHolding(first, role, kind, file, 1, &uploadId));
        QVERIFY(!uploadId.isEmpty());

        // The second window: its start, its queue window, and No to the question after a copy.
        EventManager& journal = EventManager::instance();
        QCOMPARE(journal.interruptedUploads().size(), 0);
        journal.restoreInterruptedUploads();
        QVERIFY(QueueOperationManager::instance()->interruptedItems().isEmpty());
        journal.abandonAllResumeData();
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        QCOMPARE(unfinishedUploads(kind, key), QStringList{uploadId});
        QCOMPARE(uploadIdOf(file), uploadId);

        // The first window ends.
        bool killed = false;
        const QList<int> before = kill(first, kind, file, uploadId, &killed);
        QVERIFY(killed);
        QVERIFY(!before.isEmpty());
        CountingConnection::reset();
        const QJsonArray offered = journal.interruptedUploads();
        QCOMPARE(offered.size(), 1);
        journal.restoreInterruptedUploads();
        QueueOperationManager::instance()->continueInterrupted(
            QUuid(offered.first().toObject().value(EventRecord::Id).toString()));
        QVERIFY(waitForRecords(2));
        const QJsonObject last = journal.load().last().toObject();
        QCOMPARE(last.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));

        QList<int> all = before;
        for (quint64 part : CountingConnection::snapshot().partsSent) {
            QVERIFY2(!before.contains(int(part)), qPrintable(QStringLiteral("part %1 sent twice").arg(part)));
            all.append(int(part));
        }
        std::sort(all.begin(), all.end());
        QList<int> expected;
        for (int i = 1; i <= parts; ++i)
            expected.append(i);
        QCOMPARE(all, expected);
        QCOMPARE(objectDigest(kind, key), sha256(content));
        QCOMPARE(unfinishedUploads(kind, key), QStringList());
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(SecondWindowTest, childMain)
#include "tst_secondwindow.moc"
