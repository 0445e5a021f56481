// test-peers: swift
// test-labels: slow
//
// The offer of an interrupted upload answered after the journal dropped its record: the
// journal is close to its 1000 records, the oldest a cancelled multipart upload at Swift's
// s3api with its first part stored. The next accepted copy window asks whether to continue
// it; while that question is open more records drop it, and its upload is aborted. The user's
// Yes then continues nothing: a message names the upload that can no longer be continued,
// nothing goes to its id, the peer lists no unfinished upload of the key, and the copy
// that was accepted ends as a success.

#include "../Core/Operation/uploadtestsupport.h"

#include "Core/Operation/queueoperationmanager.h"

#include "mainwindowdriver.h"
#include "peers.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <memory>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

// Records the journal can take after the cancelled upload's before the limit drops it.
constexpr int Room = 2;

} // namespace

class TestMainWindowTrimmedOffer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        UploadTest::useChunks();
        m_source = QDir::cleanPath(QDir::homePath() + QStringLiteral("/../work/source"));
        QVERIFY(QDir().mkpath(m_source));
        QVERIFY(UploadTest::writeFile(m_source + QStringLiteral("/small.txt"), "small"));
        m_file = m_source + QStringLiteral("/parts.big");
        const QByteArray content = UploadTest::randomBytes(2 * UploadTest::Chunk + 10);
        QVERIFY(UploadTest::writeFile(m_file, content));

        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvtrim"));
        m_account = QUuid::createUuid();
        const QVariantMap config = UploadTest::s3Account(peer, m_bucket, m_account.toString());
        QVERIFY(UploadTest::addBucketAccount(config));
        m_reader = UploadTest::S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);

        // A cancel of its upload left it so: begun, its first part stored.
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
        QVERIFY(connection);
        m_uploadId = connection->beginMultipartUpload(m_bucket, QStringLiteral("/parts.big"), {});
        QVERIFY(!m_uploadId.isEmpty());
        QVERIFY(!connection
                     ->uploadMultipart(m_bucket, QStringLiteral("/parts.big"), m_uploadId, 1,
                                       content.left(int(UploadTest::Chunk)), QUuid())
                     .isEmpty());
        const QFileInfo info(m_file);
        QJsonArray records{QJsonObject{
            {EventRecord::Id, QUuid::createUuid().toString()},
            {EventRecord::Path, m_file},
            {EventRecord::Type, EventRecord::TypeCopy},
            {EventRecord::IsFile, true},
            {EventRecord::Status, EventRecord::StatusCancel},
            {EventRecord::UploadInfo, QString::fromUtf8(m_uploadId)},
            {EventRecord::UploadSize, QString::number(UploadTest::Chunk)},
            {EventRecord::CloudId, m_account.toString()},
            {EventRecord::CloudPath, m_bucket + QStringLiteral("/parts.big")},
            {EventRecord::DateModified, info.lastModified().toString(EventRecord::DateFormat)},
            {EventRecord::FileSize, QString::number(info.size())},
            {EventRecord::TimeModified, QString::number(info.lastModified().toSecsSinceEpoch())}}};
        // Room for the records that may come before the question (the copy's own): the
        // question's action fills the journal past its limit.
        for (int i = 1; i < EventManager::Limit - Room; ++i)
            records.append(UploadTest::copiedFileRecord(i));
        QVERIFY(EventManager::instance().save(records));
        QCOMPARE(m_reader.unfinishedUploads(QStringLiteral("parts.big")), QStringList{QString::fromUtf8(m_uploadId)});
    }

    void yesAfterTheDropSaysItIsGone()
    {
        StartedWindow window;
        QVERIFY(QTest::qWaitForWindowActive(&*window, 60000));
        QString failure;
        const QUuid volume = rootVolume(*window, &failure);
        QVERIFY2(!volume.isNull(), qPrintable(failure));
        QVERIFY2(showBoth(*window, volume, m_source, m_account, m_bucket + "/", &failure), qPrintable(failure));
        QVERIFY2(clickRow(pane(*window, 0), QStringLiteral("small.txt"), 60000, &failure), qPrintable(failure));

        // The question waits for its answer while another record reaches the journal.
        QString offer;
        SkovelTest::ModalAnswer yes(
            [&offer](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->text().contains(QStringLiteral("Unfinished uploads found")))
                    return false;
                offer = box->text();
                QList<QJsonObject> more;
                for (int i = 0; i <= Room; ++i)
                    more.append(UploadTest::copiedFileRecord(EventManager::Limit + i));
                EventManager::instance().appendEvents(more);
                box->button(QMessageBox::Yes)->click();
                return true;
            },
            300000);
        QString told;
        SkovelTest::ModalAnswer ok(
            [&told](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->text().contains(QStringLiteral("can no longer be continued")))
                    return false;
                told = box->text();
                box->button(QMessageBox::Ok)->click();
                return true;
            },
            300000);
        QVERIFY2(copyWithF5(*window, &failure), qPrintable(failure));
        const auto state = [] {
            return QStringLiteral("shown: %1; queue rows: %2; journal: %3 records, %4 successes")
                .arg(shownWindows())
                .arg(QueueOperationManager::instance()->items().size())
                .arg(EventManager::instance().load().size())
                .arg(journalRecords(EventRecord::StatusSuccess).size());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(yes.answered() == 1, qPrintable(state()), 240000);
        QTRY_VERIFY2_WITH_TIMEOUT(ok.answered() == 1, qPrintable(state()), 240000);
        QVERIFY2(told.contains(m_file + QStringLiteral(": the history, which keeps the last 1000 operations, dropped "
                                                      "its record")),
                 qPrintable(told));

        // The accepted copy ends; the upload was neither continued nor left at the peer.
        const auto copied = [] {
            for (const QJsonObject& record : journalRecords(EventRecord::StatusSuccess)) {
                if (record.value(EventRecord::Path).toString().endsWith(QStringLiteral("/small.txt")))
                    return true;
            }
            return false;
        };
        // The journal takes the records of ended operations from a writer of its own.
        QTRY_VERIFY2_WITH_TIMEOUT(copied(), qPrintable(state()), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty(), 120000);
        QCOMPARE(UploadTest::settledListing([this] { return m_reader.unfinishedUploads(QStringLiteral("parts.big")); }, {}),
                 QStringList());
        QVERIFY(m_reader.ask(QStringLiteral("sha256"), QStringLiteral("parts.big")).value("missing").toBool());
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
        QVERIFY(window->close());
    }

private:
    QString m_source;
    QString m_file;
    QString m_bucket;
    QUuid m_account;
    QByteArray m_uploadId;
    UploadTest::S3Reader m_reader;
};

SKOVEL_TEST_MAIN(TestMainWindowTrimmedOffer)
#include "tst_mainwindowtrimmedoffer.moc"
