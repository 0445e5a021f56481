// test-peers: azurite
//
// Azure Blob storage has no request that removes uncommitted blocks: the service discards
// them a week after the last one. An upload left there, against azurite, whether declined,
// given up by its operation or kept by a former run: the history says the blocks stay until
// the service discards them, never that they were removed; nothing is kept for a later
// start, no failure is counted, and the blocks are where they were.

#include "../uploadtestsupport.h"
#include "logcapture.h"
#include "skoveltest.h"
#include "threadhold.h"

#include "Config/globalconfig.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "Foundation/Connection/iconnection.h"

#include <memory>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;

namespace {

// Ties the upload records to the account: the same id is registered with the account in
// initTestCase and written as CloudId into each record.
const QString AzureId = QStringLiteral("{7c1e3a5b-9d2f-4e6a-8b0c-1d3f5a7b9c2e}");

} // namespace

// The connection, container and account are set up once and shared by the rows. Each row leaves
// one real uncommitted block, hands its record over in one of three ways, then follows the outcome
// through the history, the log, the error list and the storage itself.
class AzureAbortTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NrqTestPeers::AzuritePeer peer;
        QString error;
        QVERIFY2(NrqTestPeers::azurite(&peer, &error), qPrintable(error));
        NRQ::Skovel::Core::StartUp::configureLibraries();
        NRQ::Skovel::Core::Ssl::SslCertificateManager::instance().init();
        // azurite's https certificate comes from a test authority.
        NRQ::Core::GlobalConfig::instance().setSslCertificateInfo(peer.caFile);
        // A fresh name keeps containers left by other runs from clashing with this one.
        m_container = NrqTestPeers::uniqueName(QStringLiteral("skvabort"));
        m_account = {{QStringLiteral("CloudType"), QStringLiteral("AzureBlob")},
                     {QStringLiteral("CloudId"), AzureId},
                     {QStringLiteral("Name"), QStringLiteral("azurite")},
                     {QStringLiteral("Username"), peer.account},
                     {QStringLiteral("Password"), peer.key},
                     {QStringLiteral("Endpoint"), peer.endpoint}};
        // The same map builds the test's own connection and is registered through addAccounts
        // below, so both describe the same storage.
        m_connection.reset(NRQ::Cloud::Api::CloudFactory::create(m_account));
        QVERIFY(m_connection);
        // createContainers is called through ICloud, while the factory result is held as an
        // IConnection, hence the cast; a null result fails the test here.
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(m_connection.get());
        QVERIFY(cloud && cloud->createContainers(QJsonObject{{QStringLiteral("name"), m_container}}));
        QVERIFY(addAccounts({m_account}));
        QVERIFY(OperationManager::instance());
        // Installed before any row runs, since the rows later search the captured lines for their
        // upload id.
        NrqTest::LogCapture::install();
    }

    // Empties the history, the file of kept aborts and the error list, so that what a row finds
    // there is its own. Removing the file may fail because there is none, which is fine.
    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        QFile::remove(AbandonedUploads::filePath());
        OperationManager::instance()->clearErrors();
    }

    // Runs even when a row stopped at a failed check, so an abort still under way cannot write
    // into the next row after init has cleared everything.
    void cleanup() { AbandonedUploads::waitForAborts(); }

    void cleanupTestCase()
    {
        // quit only asks the event loop to end; wait blocks until the thread has really finished.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void blocksStayUntilDiscarded_data()
    {
        QTest::addColumn<QString>("how");
        // Each text is both the row name and the value that picks the branch in the test, so it
        // must match the literals there; one that matches neither of the first two takes the last
        // branch.
        for (const char* how : {"declined", "given up by its operation", "kept by a former run"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    void blocksStayUntilDiscarded()
    {
        QFETCH(QString, how);
        // "given up by its operation" gives "/given-up-by-its-operation.big", so each row has its
        // own blob. The replacement works on a copy because replace changes its string in place
        // and how is compared again later.
        const QString key = QStringLiteral("/%1.big").arg(QString(how).replace(QLatin1Char(' '), QLatin1Char('-')));
        QByteArray uploadId;
        // The storage calls can throw; catching here puts the exception's text into the test
        // result.
        try {
            uploadId = m_connection->beginMultipartUpload(m_container, key, {});
            QVERIFY(!m_connection->uploadMultipart(m_container, key, uploadId, 1, QByteArray(1024, 'a'), QUuid())
                         .isEmpty());
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        const QString file = QStringLiteral("/home/me") + key;
        // A record as an interrupted upload would have it. The key begins with a slash, so
        // container plus key already makes a full CloudPath, and UploadSize is the text 1024 to
        // match the single block sent above.
        const QJsonObject resume{{EventRecord::Id, QUuid::createUuid().toString()},
                                 {EventRecord::Path, file},
                                 {EventRecord::Type, EventRecord::TypeCopy},
                                 {EventRecord::IsFile, true},
                                 {EventRecord::Status, EventRecord::StatusCancel},
                                 {EventRecord::Message, QString()},
                                 {EventRecord::UploadInfo, QString::fromUtf8(uploadId)},
                                 {EventRecord::UploadSize, QStringLiteral("1024")},
                                 {EventRecord::CloudId, AzureId},
                                 {EventRecord::CloudPath, m_container + key}};
        if (how == QLatin1String("declined")) {
            QVERIFY(EventManager::instance().save(QJsonArray{resume}));
            // What the main window does when the user declines.
            EventManager::instance().abandonResumeData(QJsonArray{resume});
        } else if (how == QLatin1String("given up by its operation")) {
            // The operation's own failure is a copy of the record with error status and a message;
            // abortLater gets both, the upload to give up and the failure to report.
            QJsonObject failed = resume;
            failed.insert(EventRecord::Status, EventRecord::StatusError);
            failed.insert(EventRecord::Message, QStringLiteral("The upload failed."));
            AbandonedUploads::abortLater(resume, failed);
        } else {
            // Writes the file a former run would have left. It is closed before abortPending so
            // that the buffered JSON is on disk when it is read.
            QFile kept(AbandonedUploads::filePath());
            QVERIFY(kept.open(QIODevice::WriteOnly));
            QVERIFY(kept.write(QJsonDocument(QJsonArray{resume}).toJson()) > 0);
            kept.close();
            AbandonedUploads::abortPending();
        }
        // Nothing kept for a later start, which could do no better.
        QCOMPARE(keptAborts(), QJsonArray());
        // Loads the history anew on each call, because the message may arrive only later. The
        // upload id picks out this row's message, and an empty string means it is not there yet.
        const auto told = [&] {
            for (const QJsonValue& value : EventManager::instance().load()) {
                const QString text = value.toObject().value(EventRecord::Message).toString();
                if (text.contains(QString::fromUtf8(uploadId)))
                    return text;
            }
            return QString();
        };
        // Polls for up to 60 seconds and prints the whole history if the message never comes.
        QTRY_VERIFY2_WITH_TIMEOUT(!told().isEmpty(), qPrintable(journalText()), 60000);
        // The message must name the blob and say how long the blocks stay, and it must not claim
        // that they were removed.
        QVERIFY2(told().contains(m_container + key) && told().contains(QStringLiteral("where an abort removes nothing"))
                     && told().contains(QStringLiteral("7 days after the last one was stored"))
                     && !told().contains(QStringLiteral("removed from")),
                 qPrintable(told()));
        if (how == QLatin1String("declined"))
            QVERIFY2(told().contains(QStringLiteral("It was not continued.")), qPrintable(told()));
        QVERIFY2(!NrqTest::LogCapture::matching(QString::fromUtf8(uploadId)).filter(QStringLiteral("left to the storage")).isEmpty(),
                 qPrintable(NrqTest::LogCapture::lines().join(QLatin1Char('\n'))));
        // The error count is read only after the aborts have ended and the operation thread has
        // entered a call posted to it, so that reports queued there earlier have been handled.
        AbandonedUploads::waitForAborts();
        {
            NrqTest::ThreadHold held(OperationManager::instance());
            QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
        }
        // The one error allowed is the upload's own failure in the given-up row. A higher count
        // would mean that the abort was counted as a failure too.
        QCOMPARE(OperationManager::instance()->errors().size(), how == QLatin1String("given up by its operation") ? 1 : 0);
        // The block is still there, uncommitted.
        quint64 marker = 0;
        // Exactly the one block sent at the start is listed. Asked after the aborts have ended,
        // this cannot pass merely because an abort was still to come.
        QCOMPARE(m_connection->listPartsMultipart(m_container, key, uploadId, marker).size(), 1);
    }

private:
    // The whole history as JSON text, for failure messages.
    static QString journalText() { return QString::fromUtf8(QJsonDocument(EventManager::instance().load()).toJson()); }

    QVariantMap m_account;
    QString m_container;
    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_connection;
};

SKOVEL_TEST_MAIN(AzureAbortTest)
#include "tst_azureabort.moc"
