// test-peers: swift moto
// test-labels: slow
//
// Multipart uploads that will not be continued are aborted at the provider, so that
// nothing stays billed: one cut off by SIGKILL and then declined, its queue row removed,
// its file changed or removed, each row then telling what became of its upload; an abort
// that fails is kept, reported once in its run, and tried again at the next start, where
// its removal is the history's last word on it. Each abort leaves a log line with the
// upload's key, its id and the outcome.
// Swift's s3api here; moto in tst_abandonedmotoupload.

#include "crashtestsupport.h"
#include "logcapture.h"
#include "threadhold.h"

using namespace CrashTest;

class AbandonedUploadTest : public Fixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setUpPeers();
        NrqTest::LogCapture::install();
    }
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
        QString uploadId;
        abandonAndCheck(kind, how, &uploadId);
        if (QTest::currentTestFailed())
            return;
        const QString cloudPath = m_bucket + QStringLiteral("/case%1/parts.big").arg(m_case);
        const QStringList logged = NrqTest::LogCapture::matching(uploadId);
        QVERIFY2(!abortLines(logged, cloudPath, uploadId, QStringLiteral("aborted at the storage")).isEmpty(),
                 qPrintable(logged.join(QLatin1Char('\n'))));
        // The upload's row in the history says why it was not continued and what became of it.
        const QString file = m_source + QStringLiteral("/parts.big");
        const QString why = how == QLatin1String("declined") || how == QLatin1String("row removed")
                                ? QStringLiteral("It was not continued.")
                                : QStringLiteral("Its file changed or is gone");
        const auto told = [&] {
            for (const QJsonValue& value : EventManager::instance().load()) {
                const QJsonObject record = value.toObject();
                if (record.value(EventRecord::Path).toString() == file)
                    return record.value(EventRecord::Message).toString();
            }
            return QString();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(told().contains(QStringLiteral("was removed from the storage")),
                                  qPrintable(journalText()), 60000);
        QVERIFY2(told().contains(why) && told().contains(cloudPath + QStringLiteral(" (upload id ") + uploadId),
                 qPrintable(told()));
    }

    // An abort that fails (the account's endpoint is dead) stays kept and is reported with
    // its cause among this run's failures; once the user has given the account its live
    // endpoint back, the next start's pass aborts the upload at the provider.
    void failedAbortIsKeptAndReported()
    {
        using NRQ::Skovel::Core::Operation::AbandonedUploads;
        OperationManager* manager = OperationManager::instance();
        manager->clearErrors();
        // A server that is not there fails at once, not after the retries' back-off.
        NRQ::Core::GlobalConfig::instance().setRetryCount(0);
        const QString key = QStringLiteral("case%1/lost.big").arg(m_case);
        const QVariantMap live = s3Account(m_swiftPeer, m_bucket, DeadId);
        QByteArray uploadId;
        {
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(live));
            QVERIFY(connection);
            uploadId = connection->beginMultipartUpload(m_bucket, QLatin1Char('/') + key, {});
        }
        QVERIFY(!uploadId.isEmpty());
        QCOMPARE(unfinishedUploads("swift", key), QStringList{QString::fromUtf8(uploadId)});
        QVariantMap dead = live;
        dead.insert(NRQ::Cloud::Config::Endpoint, QStringLiteral("http://127.0.0.1:1/"));
        NRQ::Skovel::Core::AccountManager* accounts = NRQ::Skovel::Core::AccountManager::instance();
        QVERIFY(accounts->addAccount(NRQ::Skovel::Core::Account::createNew(QJsonObject::fromVariantMap(dead))));

        QSignalSpy added(manager, &OperationManager::addError);
        const QString file = m_source + QStringLiteral("/lost.big");
        AbandonedUploads::abortLater({QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                                                  {EventRecord::Path, file},
                                                  {EventRecord::Type, EventRecord::TypeCopy},
                                                  {EventRecord::CloudId, DeadId},
                                                  {EventRecord::CloudPath, m_bucket + QLatin1Char('/') + key},
                                                  {EventRecord::UploadInfo, QString::fromUtf8(uploadId)}}});
        // Counted as every failure is: the manager's errors and its addError().
        QTRY_COMPARE_WITH_TIMEOUT(manager->errors().size(), 1, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, 60000);
        const QString message = manager->errors().first().value(EventRecord::Message).toString();
        // The cause as the connection gives it: nothing listens at the endpoint.
        QVERIFY2(message.contains(file) && message.contains(QStringLiteral("Failed to connect to 127.0.0.1 port 1"))
                     && message.contains(QStringLiteral("tried again")),
                 qPrintable(message));
        // The log names the upload by its key and id, and the refusal.
        const QString cloudPath = m_bucket + QLatin1Char('/') + key;
        const QStringList logged = NrqTest::LogCapture::matching(QString::fromUtf8(uploadId));
        QVERIFY2(!abortLines(logged, cloudPath, QString::fromUtf8(uploadId), QStringLiteral("not aborted"))
                      .filter(QStringLiteral("Failed to connect to 127.0.0.1 port 1"))
                      .isEmpty(),
                 qPrintable(logged.join(QLatin1Char('\n'))));
        QTRY_COMPARE_WITH_TIMEOUT(EventManager::instance().errors().size(), 1, 60000);
        QCOMPARE(keptAborts().size(), 1);
        // A pass of this run leaves it alone: this run tried it once, and counted it once.
        AbandonedUploads::abortPending();
        // What the pass reported has reached the manager once a call posted after it ran.
        {
            NrqTest::ThreadHold held(manager);
            QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
        }
        QCOMPARE(manager->errors().size(), 1);
        QCOMPARE(EventManager::instance().errors().size(), 1);

        // Kept for the next start, which tries it again.
        QCOMPARE(SkovelTest::runChild(QStringLiteral("pass"), {QStringLiteral("0")}), 0);
        QCOMPARE(EventManager::instance().errors().size(), 2);
        QCOMPARE(keptAborts().size(), 1);
        QCOMPARE(unfinishedUploads("swift", key), QStringList{QString::fromUtf8(uploadId)});

        // An upload whose account is gone: reported once and dropped, as no attempt can succeed.
        const QString orphan = m_source + QStringLiteral("/orphan.big");
        AbandonedUploads::abortLater({QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                                                  {EventRecord::Path, orphan},
                                                  {EventRecord::Type, EventRecord::TypeCopy},
                                                  {EventRecord::CloudId, QUuid::createUuid().toString()},
                                                  {EventRecord::CloudPath, m_bucket + QStringLiteral("/orphan.big")},
                                                  {EventRecord::UploadInfo, QStringLiteral("another-upload-id")}}});
        QTRY_COMPARE_WITH_TIMEOUT(manager->errors().size(), 2, 120000);
        QCOMPARE(keptAborts().size(), 1);
        bool reported = false;
        for (const QJsonObject& record : manager->errors()) {
            const QString text = record.value(EventRecord::Message).toString();
            if (text.contains(orphan)) {
                reported = true;
                QVERIFY2(text.contains(QStringLiteral("no longer exists")) && !text.contains(QStringLiteral("tried again")),
                         qPrintable(text));
            }
        }
        QVERIFY(reported);

        // The user edits the account back to its live endpoint; the next start's pass aborts,
        // and the history's last word on the upload is its removal.
        QVERIFY(accounts->editAccount(QUuid(DeadId), QJsonObject::fromVariantMap(live)));
        QCOMPARE(SkovelTest::runChild(QStringLiteral("pass"), {QStringLiteral("0")}), 0);
        QCOMPARE(settledUploads("swift", key, {}), QStringList());
        QVERIFY(keptAborts().isEmpty());
        QString last;
        for (const QJsonValue& value : EventManager::instance().load()) {
            const QString text = value.toObject().value(EventRecord::Message).toString();
            if (text.contains(QString::fromUtf8(uploadId)))
                last = text;
        }
        QVERIFY2(last.contains(file) && last.contains(QStringLiteral("was removed from the storage")),
                 qPrintable(journalText()));
        QCOMPARE(manager->errors().size(), 2);
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(AbandonedUploadTest, childMain)
#include "tst_abandonedupload.moc"
