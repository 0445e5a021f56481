// test-peers: swift moto
// test-labels: slow
//
// Multipart uploads that will not be continued are aborted at the provider, so that
// nothing stays billed: one cut off by SIGKILL and then declined, its queue row removed,
// its file changed or removed; an abort that fails is kept, reported, and tried again.

#include "crashtestsupport.h"

using namespace CrashTest;

class AbandonedUploadTest : public Fixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpPeers(); }
    void init() { startCase(); }
    void cleanupTestCase() { stopManager(); }

    void abandonedUploadIsAborted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        for (const char* kind : {"swift", "moto"}) {
            for (const char* how : {"declined", "changed", "vanished"})
                QTest::addRow("%s: %s", kind, how) << kind << how;
        }
        // The queue's own path does not depend on the provider.
        QTest::addRow("swift: row removed") << "swift" << "row removed";
    }

    void abandonedUploadIsAborted()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        const QString file = m_source + QStringLiteral("/parts.big");
        QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 10)));
        const QString key = QStringLiteral("case%1/parts.big").arg(m_case);
        bool killed = false;
        QCOMPARE(killAfter(kind, file, 1, &killed).size(), 1);
        QVERIFY(killed);
        QCOMPARE(unfinishedUploads(kind, key).size(), 1);

        if (how == QLatin1String("changed"))
            QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 11)));
        else if (how == QLatin1String("vanished"))
            QVERIFY(QFile::remove(file));
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        if (how == QLatin1String("declined")) {
            QCOMPARE(offered.size(), 1);
            // What the main window does when the user declines.
            EventManager::instance().abandonAllResumeData();
        } else if (how == QLatin1String("row removed")) {
            QCOMPARE(offered.size(), 1);
            EventManager::instance().restoreInterruptedUploads();
            QueueOperationManager::instance()->removeInterruptedItem(
                QUuid(offered.first().toObject().value(EventRecord::Id).toString()));
        } else {
            QCOMPARE(offered.size(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(unfinishedUploads(kind, key).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(keptAborts().isEmpty(), 60000);
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
        QVERIFY(EventManager::instance().errors().isEmpty());
    }

    void failedAbortIsKeptAndReported()
    {
        // A server that is not there fails at once, not after the retries' back-off.
        NRQ::Core::GlobalConfig::instance().setRetryCount(0);
        QVariantMap dead = s3Account(m_swiftPeer, m_bucket, DeadId);
        dead.insert(NRQ::Cloud::Config::Endpoint, QStringLiteral("http://127.0.0.1:1/"));
        NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(dead)));
        const QString file = m_source + QStringLiteral("/lost.big");
        NRQ::Skovel::Core::Operation::AbandonedUploads::abortLater(
            {QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                         {EventRecord::Path, file},
                         {EventRecord::Type, EventRecord::TypeCopy},
                         {EventRecord::CloudId, DeadId},
                         {EventRecord::CloudPath, m_bucket + QStringLiteral("/lost.big")},
                         {EventRecord::UploadInfo, QStringLiteral("an-upload-id")}}});
        QTRY_VERIFY_WITH_TIMEOUT(EventManager::instance().errors().size() == 1, 120000);
        const QString message =
            EventManager::instance().errors().first().toObject().value(EventRecord::Message).toString();
        QVERIFY2(message.contains(file) && message.contains(QStringLiteral("tried again")), qPrintable(message));
        // Kept for the next start, which tries it again.
        QCOMPARE(keptAborts().size(), 1);
        NRQ::Skovel::Core::Operation::AbandonedUploads::abortPending();
        QCOMPARE(keptAborts().size(), 1);
        QCOMPARE(EventManager::instance().errors().size(), 2);
        // An upload whose account is gone: reported once and dropped, as no attempt can succeed.
        const QString orphan = m_source + QStringLiteral("/orphan.big");
        NRQ::Skovel::Core::Operation::AbandonedUploads::abortLater(
            {QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                         {EventRecord::Path, orphan},
                         {EventRecord::Type, EventRecord::TypeCopy},
                         {EventRecord::CloudId, QUuid::createUuid().toString()},
                         {EventRecord::CloudPath, m_bucket + QStringLiteral("/orphan.big")},
                         {EventRecord::UploadInfo, QStringLiteral("another-upload-id")}}});
        QTRY_VERIFY_WITH_TIMEOUT(EventManager::instance().errors().size() == 4, 120000);
        QCOMPARE(keptAborts().size(), 1);
        bool reported = false;
        for (const QJsonValue& value : EventManager::instance().errors()) {
            const QString text = value.toObject().value(EventRecord::Message).toString();
            if (text.contains(orphan)) {
                reported = true;
                QVERIFY2(text.contains(QStringLiteral("no longer exists")) && !text.contains(QStringLiteral("tried again")),
                         qPrintable(text));
            }
        }
        QVERIFY(reported);
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(AbandonedUploadTest, childMain)
#include "tst_abandonedupload.moc"
