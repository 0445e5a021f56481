// An abandoned B2 large file whose every cancel the service refuses until the retry loop
// gives up (its budget, or a Retry-After beyond its cap) is not reported as removed: the
// upload's history record says the large file stays at the storage with the cause and is
// tried again at the next start, the failure counts among this run's errors, the
// kept-aborts file still holds the abort, and the in-process B2 stand-in still has the
// large file. The loop's pauses are recorded, not slept.

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/operationmanager.h"
#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"

#include "../../../nrqCloud/B2/b2fixture.h"
#include "skoveltest.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::AbandonedUploads;
using NRQ::Skovel::Core::Operation::OperationManager;
using NrqTest::B2FakeServer;
using NrqTest::B2Fixture;
using NrqTest::ScriptedReply;
namespace AccountKey = NRQ::Skovel::Core::AccountKey;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

namespace {

// The record of that id in the journal; empty while it is not there.
QJsonObject journalRecord(const QString& id)
{
    for (const QJsonValue& value : EventManager::instance().load()) {
        if (value.toObject().value(EventRecord::Id).toString() == id)
            return value.toObject();
    }
    return QJsonObject();
}

// The kept aborts of that account's upload.
QJsonArray keptAbortsOf(const QString& cloudId, const QString& uploadId)
{
    QFile file(AbandonedUploads::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    QJsonArray found;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject record = value.toObject();
        if (record.value(EventRecord::CloudId).toString() == cloudId
            && record.value(EventRecord::UploadInfo).toString() == uploadId)
            found.append(value);
    }
    return found;
}

// This run's failures that name the file.
QList<QJsonObject> errorsOf(const QString& path)
{
    QList<QJsonObject> found;
    for (const QJsonObject& record : OperationManager::instance()->errors()) {
        if (record.value(EventRecord::Path).toString() == path)
            found.append(record);
    }
    return found;
}

} // namespace

class B2AbandonedUploadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(B2Fixture::initProcess());
        QVERIFY(OperationManager::instance());
        QVERIFY(EventManager::instance().save(QJsonArray()));
    }

    void cleanupTestCase()
    {
        AbandonedUploads::waitForAborts();
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void refusedCancelStaysAtTheStorage_data()
    {
        QTest::addColumn<ScriptedReply>("refusal");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<quint32>>("pauses");
        QTest::addColumn<QString>("cause");

        QTest::newRow("503 until the budget is spent")
            << B2FakeServer::error(503, QStringLiteral("service_unavailable"), QStringLiteral("busy")) << 5
            << QList<quint32>{20000, 40000, 60000, 80000}
            << QStringLiteral("Cannot establish connection to the cloud service, maximum number of retry attempts "
                              "was reached");
        ScriptedReply tooLong = B2FakeServer::error(429, QStringLiteral("too_many_requests"), QStringLiteral("slow"));
        tooLong.header("Retry-After", "3600");
        QTest::newRow("429 with a Retry-After beyond the cap")
            << tooLong << 1 << QList<quint32>()
            << QStringLiteral("BackBlazeCloud servers are busy. Waited 0 seconds in all. Please try again later.");
    }

    void refusedCancelStaysAtTheStorage()
    {
        QFETCH(ScriptedReply, refusal);
        QFETCH(int, attempts);
        QFETCH(QList<quint32>, pauses);
        QFETCH(QString, cause);

        B2Fixture b2;
        const QString cloudId = QUuid::createUuid().toString();
        QJsonObject account = QJsonObject::fromVariantMap(b2.config());
        account.insert(AccountKey::CloudId, cloudId);
        account.insert(AccountKey::Name, QStringLiteral("B2 stand-in"));
        QVERIFY(AccountManager::instance()->addAccount(Account::createNew(account)));

        QByteArray uploadId;
        {
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
                NRQ::Cloud::Api::CloudFactory::create(b2.config()));
            QVERIFY(connection);
            uploadId = connection->beginMultipartUpload(b2.container(), QStringLiteral("/big.bin"), QVariantMap());
            connection->uploadMultipart(b2.container(), QStringLiteral("/big.bin"), uploadId, 1,
                                        QByteArray("first part"), QUuid());
        }
        QCOMPARE(b2.server.unfinishedLargeFileIds(), QStringList{QString::fromUtf8(uploadId)});
        // Every cancel the abort can make is refused.
        b2.server.inject("b2_cancel_large_file", refusal, 100);
        b2.server.clearRequests();
        NrqTest::B2Pauses::clear();

        const QString file = QStringLiteral("/home/user/%1/big.bin").arg(QTest::currentDataTag());
        const QString historyId = QUuid::createUuid().toString();
        const QJsonObject history{{EventRecord::Id, historyId},
                                  {EventRecord::Path, file},
                                  {EventRecord::IsFile, true},
                                  {EventRecord::Type, EventRecord::TypeCopy},
                                  {EventRecord::Status, EventRecord::StatusCancel},
                                  {EventRecord::Message, QString()},
                                  {EventRecord::DateTime,
                                   QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat)}};
        AbandonedUploads::abortLater(QJsonObject{{EventRecord::Id, historyId},
                                                 {EventRecord::Path, file},
                                                 {EventRecord::Type, EventRecord::TypeCopy},
                                                 {EventRecord::CloudId, cloudId},
                                                 {EventRecord::CloudPath, b2.container() + QStringLiteral("/big.bin")},
                                                 {EventRecord::UploadInfo, QString::fromUtf8(uploadId)}},
                                     history);

        QTRY_VERIFY_WITH_TIMEOUT(!journalRecord(historyId).isEmpty(), 60000);
        const QString message = journalRecord(historyId).value(EventRecord::Message).toString();
        QVERIFY2(message.contains(QStringLiteral("stays at the storage: ") + cause + QStringLiteral("."))
                     && message.contains(QStringLiteral("It is tried again at the next start."))
                     && !message.contains(QStringLiteral("was removed")),
                 qPrintable(message));
        QCOMPARE(journalRecord(historyId).value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        // A failure of this run, as every failed abort is.
        QTRY_COMPARE_WITH_TIMEOUT(errorsOf(file).size(), 1, 60000);
        const QString failure = errorsOf(file).first().value(EventRecord::Message).toString();
        QVERIFY2(failure.contains(cause) && failure.contains(QStringLiteral("tried again at the next start")),
                 qPrintable(failure));

        AbandonedUploads::waitForAborts();
        QCOMPARE(keptAbortsOf(cloudId, QString::fromUtf8(uploadId)).size(), 1);
        QCOMPARE(b2.server.unfinishedLargeFileIds(), QStringList{QString::fromUtf8(uploadId)});
        QCOMPARE(b2.server.count("b2_cancel_large_file"), attempts);
        QCOMPARE(NrqTest::B2Pauses::taken(), pauses);
        const QStringList logged = NrqTest::LogCapture::matching(QString::fromUtf8(uploadId));
        QVERIFY2(!logged.filter(QStringLiteral("not aborted")).filter(QStringLiteral("kept for the next start")).isEmpty()
                     && logged.filter(QStringLiteral("aborted at the storage")).isEmpty(),
                 qPrintable(logged.join(QLatin1Char('\n'))));
    }
};

SKOVEL_TEST_MAIN(B2AbandonedUploadTest)

#include "tst_b2abandonedupload.moc"
