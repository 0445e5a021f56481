// test-peers: swift
// test-labels: slow
//
// Cancelled multipart uploads and their continuation after a restart: a child process
// uploads a file of several parts to Swift's s3api and cancels it part-way; its record
// keeps the resume data in the journal. This process (a new operation manager over the
// same journal and account store) continues it from the upload id without sending a
// stored part again, and the object reads back byte for byte. A changed file or a
// removed account is not continued; a cancelled single-request upload stores nothing cut short.

#include "../../../nrqCloud/Operation/countingconnection.h"

#include "Core/Operation/uploadfileoperation.h"
#include "Foundation/Utility/bandwidth.h"
#include "Operation/Engine/operationmanager.h"

#include "heldbandwidth.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>
#include <utime.h>

using namespace UploadTest;
using NrqTest::CountingConnection;

namespace {

const QString AccountId = QStringLiteral("{6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b}");
// The multipart file, and the bytes its held upload gets: one byte short of the file, so
// it cannot end, and more than the parts on the wire can hold without one of them ending.
constexpr qint64 PartsFileSize = 8 * Chunk + 1;
constexpr qint64 PartsHeldBytes = 8 * Chunk;

bool prepare(QVariantMap* account, S3Reader* reader, const QString& bucket)
{
    NrqTestPeers::S3Peer peer;
    QString error;
    if (!NrqTestPeers::s3(&peer, &error))
        return false;
    *account = s3Account(peer, bucket, AccountId);
    *reader = S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), bucket);
    return useChunks();
}

void stopManager()
{
    OperationManager::threadInstance()->quit();
    OperationManager::threadInstance()->wait();
}

// Role "cancel <file> <bucket> <prefix>": uploads the file, held short of its end, and,
// once a part is stored, quits as the main window does (every row cancelled before the
// engine stops, the parts on the wire cut off); prints its record.
int childMain(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("cancel") || arguments.size() < 4)
        return 2;
    const QString file = arguments.at(1);
    QVariantMap account;
    S3Reader reader;
    NRQ::Cloud::OperationManager::setConnectionFactory(&CountingConnection::factory);
    if (!prepare(&account, &reader, arguments.at(2)))
        return 3;
    // The cancel comes while parts are on the wire: the upload cannot end before it.
    HeldBandwidth::holdAfter(PartsHeldBytes);
    submit(0, QFileInfo(file).path(), arguments.at(2) + QLatin1Char('/') + arguments.at(3), {file}, account);
    QElapsedTimer timer;
    timer.start();
    bool cancelled = false;
    while (timer.elapsed() < 120000 && !cancelled) {
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        if (counts.partsSent.size() - counts.partsRunning >= 1) {
            // As the main window does when it closes during transfers.
            OperationManager::cancelAll(60000);
            cancelled = true;
        }
        QTest::qWait(20);
    }
    bool done = cancelled && waitForRecords(1);
    // The parts stored before the cancel are what a continuation skips; those on the wire end.
    timer.restart();
    while (done && CountingConnection::snapshot().partsRunning > 0 && timer.elapsed() < 120000)
        QTest::qWait(20);
    done = done && CountingConnection::snapshot().partsRunning == 0;
    const QJsonObject record = recordOf(file);
    stopManager();
    std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    return done ? 0 : 5;
}

} // namespace

class InterruptedUploadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-resume"));
        // The parts this process sends are counted.
        NRQ::Cloud::OperationManager::setConnectionFactory(&CountingConnection::factory);
        QVERIFY(prepare(&m_account, &m_reader, m_bucket));
        QVERIFY(makeBucket(m_account));
        QVERIFY(addAccounts({m_account}));
        // The manager is up before a queue row is continued, as at start-up.
        QVERIFY(OperationManager::instance());
    }

    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        CountingConnection::reset();
        ++m_case;
        m_source = m_root.path() + QStringLiteral("/case%1").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
    }

    // An abort a case started (a changed file's upload) tells its outcome before the next
    // case empties the journal.
    void cleanup() { NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts(); }

    void cleanupTestCase() { stopManager(); }

    void cancelledMultipartContinuesAfterRestart()
    {
        const QString file = m_source + QStringLiteral("/parts.big");
        // More parts than the engine keeps in flight.
        const QByteArray content = randomBytes(PartsFileSize);
        QVERIFY(writeFile(file, content));
        const QString prefix = QStringLiteral("case%1/").arg(m_case);

        QByteArray output;
        QCOMPARE(SkovelTest::runChild(QStringLiteral("cancel"), {file, m_bucket, prefix}, 180000, &output), 0);
        const QJsonObject record = EventManager::instance().load().last().toObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        const QString uploadId = record.value(EventRecord::UploadInfo).toString();
        QVERIFY(!uploadId.isEmpty());
        QCOMPARE(record.value(EventRecord::CloudId).toString(), AccountId);
        QCOMPARE(record.value(EventRecord::CloudPath).toString(), m_bucket + QLatin1Char('/') + prefix + "parts.big");
        bool number = false;
        record.value(EventRecord::UploadSize).toString().toULongLong(&number);
        QVERIFY(number);
        QCOMPARE(record.value(EventRecord::DateModified).toString(),
                 QFileInfo(file).lastModified().toString(EventRecord::DateFormat));
        QCOMPARE(record.value(EventRecord::FileSize).toString(), QString::number(content.size()));
        const QJsonObject early = m_reader.ask("sha256", prefix + "parts.big");
        QVERIFY2(early.contains("missing"), (QJsonDocument(record).toJson() + output.right(6000)).constData());
        QJsonArray stored = m_reader.ask("parts", prefix + "parts.big", uploadId).value("parts").toArray();
        QVERIFY2(!stored.isEmpty(), output.right(2000).constData());

        // The restart: this process offers the record and continues its row.
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        QCOMPARE(offered.size(), 1);
        EventManager::instance().restoreInterruptedUploads();
        const QUuid row(record.value(EventRecord::Id).toString());
        QueueOperationManager::instance()->continueInterrupted(row);
        QVERIFY(waitForRecords(2));
        const QJsonObject continued = EventManager::instance().load().last().toObject();
        QCOMPARE(continued.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QVERIFY(!continued.contains(EventRecord::UploadInfo));

        const QJsonObject object = m_reader.ask("sha256", prefix + "parts.big");
        QCOMPARE(object.value("sha256").toString(), sha256(content));
        const QList<quint64> sent = CountingConnection::snapshot().partsSent;
        for (const QJsonValue& part : stored)
            QVERIFY2(!sent.contains(quint64(part.toInt())), qPrintable(QString::number(part.toInt())));
        QVERIFY(!sent.isEmpty());
        // The journal no longer offers it.
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
    }

    void changedFileIsNotOffered_data()
    {
        QTest::addColumn<qint64>("sizeChange");
        QTest::addColumn<qint64>("timeChange");
        QTest::newRow("same day, a few seconds later") << qint64(0) << qint64(3);
        QTest::newRow("one byte more") << qint64(1) << qint64(0);
        QTest::newRow("unchanged") << qint64(0) << qint64(0);
    }

    void changedFileIsNotOffered()
    {
        QFETCH(qint64, sizeChange);
        QFETCH(qint64, timeChange);
        const QString file = m_source + QStringLiteral("/f.bin");
        QVERIFY(writeFile(file, QByteArray(100, 'x')));
        // Noon, so a few seconds later is the same day.
        const qint64 noon = QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0)).toSecsSinceEpoch();
        setTime(file, noon);
        QJsonObject record = cancelRecord(file);
        QVERIFY(EventManager::instance().save(QJsonArray{record}));
        if (sizeChange)
            QVERIFY(writeFile(file, QByteArray(100 + int(sizeChange), 'x')));
        setTime(file, noon + timeChange);
        const bool unchanged = sizeChange == 0 && timeChange == 0;
        QCOMPARE(EventManager::instance().interruptedUploads().size(), unchanged ? 1 : 0);
        // Older records carry only the date: the date test alone decides.
        record.remove(EventRecord::FileSize);
        record.remove(EventRecord::TimeModified);
        QVERIFY(EventManager::instance().save(QJsonArray{record}));
        QCOMPARE(EventManager::instance().interruptedUploads().size(), 1);
    }

    void removedAccountFinishesTheRow()
    {
        const QString file = m_source + QStringLiteral("/f.bin");
        QVERIFY(writeFile(file, QByteArray(100, 'x')));
        QJsonObject record = cancelRecord(file);
        record.insert(EventRecord::CloudId, QUuid::createUuid().toString());
        const QUuid row(record.value(EventRecord::Id).toString());
        QueueOperationManager::instance()->addInterruptedItem(file, row, 100, 1, QJsonArray{record});
        QueueOperationManager::instance()->continueInterrupted(row);
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty(), 30000);
        QCOMPARE(CountingConnection::snapshot().calls.value("beginMultipartUpload"), 0);
        QVERIFY(CountingConnection::snapshot().partsSent.isEmpty());
    }

    void cancelledSingleUploadStoresNothingCutShort()
    {
        const QString file = m_source + QStringLiteral("/one.bin");
        const QByteArray content = randomBytes(Chunk / 2);
        QVERIFY(writeFile(file, content));
        const QString prefix = QStringLiteral("case%1/").arg(m_case);
        // Held part-way, so that it runs until the cancel reaches it.
        HeldBandwidth::holdAfter(Chunk / 4);
        const auto release = qScopeGuard(&HeldBandwidth::release);
        const QList<QUuid> rows = submit(0, m_source, m_bucket + QLatin1Char('/') + prefix, {file}, m_account);
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->isRunning(rows.first()), 30000);
        QueueOperationManager::instance()->onRemoveItem(rows.first());
        QVERIFY(waitForRecords(1));
        HeldBandwidth::release();
        const QJsonObject record = recordOf(file);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        QVERIFY(!record.contains(EventRecord::UploadInfo));
        const QJsonObject object = m_reader.ask("sha256", prefix + "one.bin");
        // Either nothing or the whole file: never a part of it.
        if (!object.contains("missing"))
            QCOMPARE(object.value("sha256").toString(), sha256(content));
    }

private:
    QJsonObject cancelRecord(const QString& file)
    {
        const QFileInfo info(file);
        return QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                           {EventRecord::Path, file},
                           {EventRecord::Type, EventRecord::TypeCopy},
                           {EventRecord::Status, EventRecord::StatusCancel},
                           {EventRecord::UploadInfo, QStringLiteral("upload-id")},
                           {EventRecord::UploadSize, QStringLiteral("50")},
                           {EventRecord::CloudId, AccountId},
                           {EventRecord::CloudPath, m_bucket + QStringLiteral("/x/f.bin")},
                           {EventRecord::DateModified, info.lastModified().toString(EventRecord::DateFormat)},
                           {EventRecord::FileSize, QString::number(info.size())},
                           {EventRecord::TimeModified, QString::number(info.lastModified().toSecsSinceEpoch())}};
    }

    static void setTime(const QString& path, qint64 seconds)
    {
        struct utimbuf times;
        times.actime = static_cast<time_t>(seconds);
        times.modtime = static_cast<time_t>(seconds);
        ::utime(QFile::encodeName(path).constData(), &times);
    }

    QTemporaryDir m_root;
    S3Reader m_reader;
    QVariantMap m_account;
    QString m_bucket;
    QString m_source;
    int m_case = 0;
};

SKOVEL_TEST_MAIN_WITH_CHILD(InterruptedUploadsTest, childMain)
#include "tst_interrupteduploads.moc"
