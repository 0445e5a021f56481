// test-peers: swift moto
// test-labels: slow
//
// Multipart uploads that will not be continued are aborted at the provider, so that
// nothing stays billed: one cut off by SIGKILL and then declined, its queue row removed,
// its file changed or removed; an abort that fails is kept, reported, and tried again.
// Swift's s3api here; moto in tst_abandonedmotoupload.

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
        for (const char* how : {"declined", "row removed", "changed", "vanished"})
            QTest::addRow("swift: %s", how) << "swift" << how;
    }

    void abandonedUploadIsAborted()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        abandonAndCheck(kind, how);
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
