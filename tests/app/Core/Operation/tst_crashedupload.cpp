// test-peers: swift moto
// test-labels: slow
//
// Multipart uploads cut off by SIGKILL: a child process runs the application's upload
// path (operation manager, queue, upload operation, engine) against Swift's s3api, moto
// as an Amazon account and the local-folder storage; its connection lets k parts through
// and then holds every further request. Once the provider lists k stored parts, this
// process kills the child, offers the upload as a new start does and continues it: no
// stored part is sent again, the object equals the file and nothing of the upload is
// left. A child killed right after the provider issued the upload id, before anything
// could record it: the next start finds that upload at the provider and aborts it, and
// leaves alone another upload of the same key that a running window's record names.

#include "crashtestsupport.h"

using namespace CrashTest;

class CrashedUploadTest : public Fixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpPeers(); }
    void init() { startCase(); }
    void cleanupTestCase() { stopManager(); }

    void killedUploadContinues_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("stored");
        for (const char* kind : {"swift", "moto", "folder"}) {
            QTest::addRow("%s: before the upload id exists", kind) << kind << 0;
            QTest::addRow("%s: after the first part", kind) << kind << 1;
            QTest::addRow("%s: half-way", kind) << kind << Parts / 2;
            QTest::addRow("%s: after the last part, before the completion", kind) << kind << Parts;
        }
    }

    void killedUploadContinues()
    {
        QFETCH(QString, kind);
        QFETCH(int, stored);
        const QString file = m_source + QStringLiteral("/parts.big");
        const QByteArray content = randomBytes((Parts - 1) * Chunk + Chunk / 3);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/parts.big").arg(m_case);

        bool killed = false;
        const QList<int> before = killAfter(kind, file, stored, &killed);
        QVERIFY(killed);
        QCOMPARE(before.size(), stored);

        CountingConnection::reset();
        const QJsonArray offered = EventManager::instance().interruptedUploads();
        if (stored == 0) {
            // Nothing was begun at the provider: nothing to offer; the history tells of the
            // cut-off upload, and the copy starts again.
            QCOMPARE(offered.size(), 0);
            const QJsonArray history = EventManager::instance().load();
            QCOMPARE(history.size(), 1);
            const QJsonObject cut = history.first().toObject();
            QCOMPARE(cut.value(EventRecord::Path).toString(), file);
            QCOMPARE(cut.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
            QVERIFY(!cut.contains(EventRecord::UploadInfo));
            submit(0, m_source, targetOf(kind), {file}, m_accounts.value(kind));
            QVERIFY(waitForRecords(2));
        } else {
            QCOMPARE(offered.size(), 1);
            EventManager::instance().restoreInterruptedUploads();
            QueueOperationManager::instance()->continueInterrupted(
                QUuid(offered.first().toObject().value(EventRecord::Id).toString()));
            QVERIFY(waitForRecords(2));
        }
        const QJsonObject last = EventManager::instance().load().last().toObject();
        QCOMPARE(last.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));

        const QList<quint64> sent = CountingConnection::snapshot().partsSent;
        QList<int> all = before;
        for (quint64 part : sent) {
            QVERIFY2(!before.contains(int(part)), qPrintable(QStringLiteral("part %1 sent twice").arg(part)));
            all.append(int(part));
        }
        std::sort(all.begin(), all.end());
        QList<int> expected;
        for (int i = 1; i <= Parts; ++i)
            expected.append(i);
        QCOMPARE(all, expected);
        const bool equal = objectDigest(kind, key) == sha256(content);
        QVERIFY(equal);
        if (kind != QLatin1String("folder"))
            QCOMPARE(settledUploads(kind, key, {}), QStringList());
        else
            QCOMPARE(folderLeftovers(), QStringList());
        // Whichever process wrote them: no resume record outlives the upload.
        QCOMPARE(storedResumeRecords(), QJsonArray());
        qInfo("%s: parts stored before the kill %d, parts sent after it %d, bytes equal %s", qPrintable(kind),
              int(before.size()), int(sent.size()), equal ? "yes" : "no");
    }

    void killedAfterBeginLeavesNoUpload_data()
    {
        QTest::addColumn<bool>("named");
        // moto is not among the rows: it lists every upload as begun on 2010-11-10, so an
        // upload begun after the record cannot be told from an older one there.
        QTest::newRow("swift") << false;
        QTest::newRow("swift: another upload of the key, which a running window names") << true;
    }

    void killedAfterBeginLeavesNoUpload()
    {
        QFETCH(bool, named);
        const QString kind = QStringLiteral("swift");
        const QString file = m_source + QStringLiteral("/begun.big");
        QVERIFY(writeFile(file, randomBytes((Parts - 1) * Chunk + 10)));
        const QString key = QStringLiteral("case%1/begun.big").arg(m_case);
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
            NRQ::Cloud::Api::CloudFactory::create(m_accounts.value(kind)));
        QVERIFY(connection);
        QStringList kept;
        const QString namedRecord = QUuid::createUuid().toString();
        if (named) {
            // This process uploads the same key meanwhile, its id written ahead.
            const QByteArray uploadId = connection->beginMultipartUpload(m_bucket, QLatin1Char('/') + key, {});
            kept.append(QString::fromUtf8(uploadId));
            QVERIFY(NRQ::Skovel::Core::ResumeStore::instance().write(
                QJsonObject{{EventRecord::Id, namedRecord},
                            {EventRecord::Path, file + QStringLiteral(".other")},
                            {EventRecord::CloudId, SwiftId},
                            {EventRecord::CloudPath, m_bucket + QLatin1Char('/') + key},
                            {EventRecord::UploadInfo, kept.first()}}));
        }
        QVERIFY(killedAfterBegin(kind, file));
        // Begun at the provider, and its id recorded nowhere.
        QCOMPARE(unfinishedUploads(kind, key).size(), kept.size() + 1);
        QVERIFY(uploadIdOf(file).isEmpty());

        // The next start.
        QCOMPARE(EventManager::instance().interruptedUploads().size(), 0);
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        // The abandoned upload gone, the named one still there, which its parts confirm:
        // a listing that has not caught up with an abort of that one too is not taken.
        QCOMPARE(settledUploads(kind, key, kept), kept);
        for (const QString& id : qAsConst(kept))
            QVERIFY2(m_readers.value(kind).ask(QStringLiteral("parts"), key, id).contains(QStringLiteral("parts")),
                     qPrintable(QStringLiteral("upload %1 is listed but gone").arg(id)));
        QVERIFY(EventManager::instance().errors().isEmpty());
        if (named) {
            connection->abortMultipartUpload(m_bucket, QLatin1Char('/') + key, kept.first().toUtf8());
            NRQ::Skovel::Core::ResumeStore::instance().remove({namedRecord});
        }
        QCOMPARE(storedResumeRecords(), QJsonArray());
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(CrashedUploadTest, childMain)
#include "tst_crashedupload.moc"
