// test-peers: swift moto
//
// Downloads as the user starts them: a cloud-to-local request goes to the operation
// manager, which lists each item in the cloud (Swift's s3api, and moto as an Amazon
// account for an object and a tree, through the real engine),
// maps every object below the target folder, asks about existing files and queues one
// download per object; the journal keeps one record per object. Covers an object and a
// folder tree, the overwrite answers, a move that deletes only what was stored locally,
// and hostile names from a scripted listing, which are refused and land nowhere.

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "fakeconnection.h"
#include "motoaccount.h"
#include "peers.h"
#include "progresswait.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;
namespace Config = NRQ::Cloud::Config;
using Selection = QList<QPair<quint64, QString>>;

namespace {

// A file that can't be opened reads as an empty array, so a missing file and an empty one look the
// same here. The cases compare against non-empty contents, which a missing file can't match.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, since opening a file for writing doesn't create them. An old
// file is truncated, and a short or failed write counts as failure because the written count must
// equal the data's size.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// In these cases type 0 is a copy and type 1 a move. Each item pairs a number with a path that
// starts with the bucket: a folder ends in a slash and carries 0, while "/docs/a.txt", an object
// holding its own 11-character key, carries 11.
QList<QUuid> submit(int type, const QVariantMap& account, const QString& sourcePath, const QString& targetPath,
                    const Selection& items)
{
    return UploadTest::submitDownload(type, account, sourcePath, targetPath, items);
}

// Succeeds when the queue is empty and the journal holds exactly count records, polling for up to
// 60 seconds. The loop waits for at least count and the final comparison is exact, so a fourth
// record where 3 are expected gives false instead of passing unnoticed. With a count of 0 the
// empty queue alone ends the wait.
bool waitForRecords(int count)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (QueueOperationManager::instance()->items().isEmpty() && EventManager::instance().load().size() >= count) {
            // The queue is empty: only records already posted can still come.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return EventManager::instance().load().size() == count;
        }
        // Keeps the event loop running between polls. Blocking here would stop the slots that run
        // on this thread, the answers to overwrite questions among them.
        QTest::qWait(20);
    }
    return UploadTest::recordsNotReached(count);
}

// A later record with the same path replaces the earlier one, so the map's size is no count of
// records; waitForRecords does the counting. Paths are kept literally: "/docs/dup.txt" and
// "docs/dup.txt" are two keys.
QMap<QString, QJsonObject> recordsByPath()
{
    QMap<QString, QJsonObject> records;
    for (const QJsonValue& value : EventManager::instance().load())
        records.insert(value.toObject().value(EventRecord::Path).toString(), value.toObject());
    return records;
}

// Paths relative to root, hidden files included, so a leftover temporary file would show too.
// Empty folders don't appear, and linked folders below root aren't entered. Sorting is needed
// because the iterator promises no order, while the cases compare whole lists.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Stands in for the user at the overwrite question. It has to exist before the download is
// submitted, or a question could be raised with nobody connected to answer it. Answers are used
// from the front, and once they run out each further question gets Yes, so an unexpected question
// shows up in the recorded list instead of stalling the case.
class Answerer : public QObject
{
public:
    explicit Answerer(QList<int> answers)
        : m_answers(std::move(answers))
    {
        connect(OperationManager::instance(), &OperationManager::warningWindow, this,
                [this](const QString& fileName, QObject* holder) {
                    questions.append(fileName);
                    OperationManager* manager = OperationManager::instance();
                    // The answer goes back with the same holder the signal brought, together with
                    // the question open on it at this moment, which ties it to the right request.
                    manager->answer(holder, manager->openQuestion(holder),
                                    m_answers.isEmpty() ? int(QMessageBox::Yes) : m_answers.takeFirst());
                });
    }

    QStringList questions;

private:
    QList<int> m_answers;
};

} // namespace

// Every data row works with its own bucket and target folder, but the journal, the queue and the
// scripted connection are shared by the whole process. That is why init() resets state before
// anything is submitted, and why a case must wait for its records before it ends.
class DownloadPreparationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(moto)
        m_peer = peer;
        QVERIFY(m_root.isValid());
        QVERIFY(FakeConnection::registerOnce());
        NRQ::Cloud::OperationManager::setThreadCount(2);
        NRQ::Cloud::Utility::ProgressReporter reporter;
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        // A progress record must get through before the first case starts. A failure here, as with
        // any check in initTestCase(), keeps all the cases from running.
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               true));
    }

    // Runs before each data row, not once per test function.
    void init()
    {
        // waitForRecords counts the whole journal, so one record left by an earlier row would turn
        // an expected 3 into 4.
        QVERIFY(EventManager::instance().clearHistory());
        FakeConnection::reset();
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-prep"));
        // Must come before createBucket(), which picks the storage through account(). Otherwise
        // the row after a moto one would make its bucket there.
        m_onMoto = false;
        QVERIFY(createBucket());
        // A new folder for each row, as a file left by the row before would raise an overwrite
        // question nobody expects.
        m_target = m_root.path() + QStringLiteral("/case%1").arg(++m_case);
        QVERIFY(QDir().mkpath(m_target));
    }

    void cleanupTestCase()
    {
        // quit() only asks the thread's event loop to end; wait() blocks until the thread has
        // really finished, so it isn't still running when the process tears down.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void objectAndFolderTree_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("swift") << "swift";
        QTest::newRow("moto") << "moto";
    }

    void objectAndFolderTree()
    {
        QFETCH(QString, peer);
        if (peer == QLatin1String("moto")) {
            // The flag is set first so that account() points to moto, then the same bucket name is
            // created there. The bucket init() made on Swift stays empty in this row.
            m_onMoto = true;
            QVERIFY(createBucket());
        }
        QVERIFY(storeTree());
        submit(0, account(), m_bucket + "/docs/", m_target,
               Selection{{11, m_bucket + "/docs/a.txt"}, {0, m_bucket + "/docs/tree/"}});
        // Two selected items give three records: one for a.txt and one for each of the two objects
        // below tree/.
        QVERIFY(waitForRecords(3));
        QCOMPARE(filesBelow(m_target), QStringList({"a.txt", "tree/b.txt", "tree/sub/c.txt"}));
        QCOMPARE(fileBytes(m_target + "/a.txt"), QByteArray("/docs/a.txt"));
        QCOMPARE(fileBytes(m_target + "/tree/sub/c.txt"), QByteArray("/docs/tree/sub/c.txt"));
        for (const QJsonObject& record : recordsByPath())
            QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        // A copy keeps the objects.
        QCOMPARE(cloudNames().size(), 4);
    }

    void searchResultsAndRepeatedFolderNames_data()
    {
        QTest::addColumn<QString>("sourcePath");
        QTest::addColumn<QStringList>("files");
        // From search results a folder keeps its whole tree below its own name.
        QTest::newRow("search results") << QString() << QStringList({"tree/docs/d.txt", "tree/sub/docs/e.txt"});
        // Only the leading folder is cut, never the same name deeper down.
        QTest::newRow("pane folder") << "%1/docs/" << QStringList({"tree/docs/d.txt", "tree/sub/docs/e.txt"});
    }

    void searchResultsAndRepeatedFolderNames()
    {
        QFETCH(QString, sourcePath);
        QFETCH(QStringList, files);
        QVERIFY(store({"/docs/tree/docs/d.txt", "/docs/tree/sub/docs/e.txt"}));
        // The data function runs before init() has named this row's bucket, so the row holds a %1
        // that is filled here. The empty path is passed on without arg(), which would warn about
        // the missing placeholder.
        submit(0, account(), sourcePath.isEmpty() ? QString() : sourcePath.arg(m_bucket), m_target,
               Selection{{0, m_bucket + "/docs/tree/"}});
        QVERIFY(waitForRecords(2));
        // With "docs/" as the pane folder, "/docs/tree/docs/d.txt" becomes "tree/docs/d.txt".
        // Cutting every "docs/" would give "tree/d.txt" and fail here.
        QCOMPARE(filesBelow(m_target), files);
        QCOMPARE(fileBytes(m_target + "/tree/sub/docs/e.txt"), QByteArray("/docs/tree/sub/docs/e.txt"));
    }

    void overwriteAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("records");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QByteArray("/docs/a.txt") << 1;
        QTest::newRow("no") << int(QMessageBox::No) << QByteArray("old") << 0;
        QTest::newRow("no to all") << int(QMessageBox::NoToAll) << QByteArray("old") << 0;
    }

    // A declined object leaves no journal record at all, neither success nor error, which is why
    // both refusals expect 0.
    void overwriteAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QByteArray, after);
        QFETCH(int, records);
        QVERIFY(storeTree());
        QVERIFY(writeFile(m_target + "/a.txt", "old"));
        Answerer answerer({answer});
        submit(0, account(), m_bucket + "/docs/", m_target, Selection{{11, m_bucket + "/docs/a.txt"}});
        QVERIFY(waitForRecords(records));
        // Exactly one question, naming the file relative to the target folder.
        QCOMPARE(answerer.questions, QStringList{"a.txt"});
        QCOMPARE(fileBytes(m_target + "/a.txt"), after);
    }

    void moveDeletesOnlyWhatWasStored()
    {
        QVERIFY(storeTree());
        // The tree cannot be written: a file stands where its folder would be.
        QVERIFY(writeFile(m_target + "/tree", "in the way"));
        submit(1, account(), m_bucket + "/docs/", m_target,
               Selection{{11, m_bucket + "/docs/a.txt"}, {0, m_bucket + "/docs/tree/"}});
        // One success and two errors: both objects below tree/ fail on the blocking file, and each
        // gets its own record.
        QVERIFY(waitForRecords(3));
        const QMap<QString, QJsonObject> records = recordsByPath();
        QCOMPARE(records.value("/docs/a.txt").value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(records.value("/docs/a.txt").value(EventRecord::Type).toString(), QString(EventRecord::TypeMove));
        QCOMPARE(records.value("/docs/tree/b.txt").value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(records.value("/docs/tree/b.txt").value(EventRecord::Code).toInt(), 14);
        QCOMPARE(fileBytes(m_target + "/a.txt"), QByteArray("/docs/a.txt"));
        // The listing is polled because the object's deletion need not be visible in the cloud the
        // moment its record is. Of the four stored names only "/docs/a.txt" may go: the two failed
        // ones must survive the move, and "/other.txt" was never selected.
        QTRY_COMPARE_WITH_TIMEOUT(cloudNames(), QStringList({"/docs/tree/b.txt", "/docs/tree/sub/c.txt", "/other.txt"}),
                                  30000);
    }

    void hostileNamesRefused()
    {
        FakeConnection::script().listing = [](const QString&, const QString&, QString& marker) {
            marker.clear();
            return QJsonDocument(QJsonArray{QJsonObject{{"Name", "/docs/../../evil.txt"}, {"Size", 1}},
                                            QJsonObject{{"Name", QString("/docs/bad\x01name.txt")}, {"Size", 1}},
                                            QJsonObject{{"Name", "/docs/./dot.txt"}, {"Size", 1}},
                                            QJsonObject{{"Name", "///docs/abs.txt"}, {"Size", 1}},
                                            QJsonObject{{"Name", "/docs/dup.txt"}, {"Size", 1}},
                                            QJsonObject{{"Name", "docs/dup.txt"}, {"Size", 1}}});
        };
        QVariantMap config = FakeConnection::config();
        config.insert("ContainerName", "bucket");
        // The target lies one level deeper so that an escape stays detectable.
        // "docs/../../evil.txt" below inner would resolve to evil.txt in m_target, which the
        // searches at the end cover.
        const QString target = m_target + "/inner";
        QVERIFY(QDir().mkpath(target));
        submit(0, config, "bucket/", target, Selection{{0, "bucket/docs/"}});
        // Refused names are journaled as well, so all six listed objects must leave a record.
        QVERIFY(waitForRecords(6));
        const QMap<QString, QJsonObject> records = recordsByPath();
        // "docs/dup.txt" is refused because it maps to the same local file as "/docs/dup.txt"
        // listed before it; the other three are refused for the name itself.
        for (const QString& name : {QString("/docs/../../evil.txt"), QString("/docs/bad\x01name.txt"),
                                    QString("/docs/./dot.txt"), QString("docs/dup.txt")}) {
            QVERIFY2(records.contains(name), qPrintable(name));
            QCOMPARE(records.value(name).value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
            QCOMPARE(records.value(name).value(EventRecord::IsFile), QJsonValue(true));
        }
        // The absolute name was planned below the target (the scripted connection has no data).
        QVERIFY(records.contains("//docs/abs.txt"));
        QVERIFY(filesBelow(m_root.path()).filter("evil").isEmpty());
        QVERIFY(filesBelow(m_target).isEmpty());
    }

    void linkedFolderNotFollowed()
    {
        QVERIFY(storeTree());
        QTemporaryDir elsewhere;
        // The link stands where the folder tree/ would be made. Following it would write b.txt and
        // sub/c.txt outside the chosen target.
        QVERIFY(QFile::link(elsewhere.path(), m_target + "/tree"));
        submit(0, account(), m_bucket + "/docs/", m_target, Selection{{0, m_bucket + "/docs/tree/"}});
        QVERIFY(waitForRecords(2));
        for (const QJsonObject& record : recordsByPath())
            QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(filesBelow(elsewhere.path()).isEmpty());
    }

private:
    // Built anew on each call from m_onMoto and m_bucket, so both must be set before anything that
    // connects.
    QVariantMap account() const
    {
        if (m_onMoto)
            return motoAccount(m_bucket, QStringLiteral("{6f1c0d9e-7a21-4b3e-9d4c-2a8e5b7f1c33}"));
        return {{Config::CloudType, NRQ::Cloud::TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{2b4e28ba-2fa1-11d2-883f-0016d3cca427}")},
                {Config::Endpoint, QStringLiteral("http://") + m_peer.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_peer.accessKey},
                {Config::S3::SecretKey, m_peer.secretKey},
                {Config::S3::Region, m_peer.region},
                {Config::S3::Signature, QStringLiteral("V4")},
                {QStringLiteral("ContainerName"), m_bucket},
                {QStringLiteral("Name"), QStringLiteral("swift account")}};
    }

    bool createBucket() const
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account()));
        auto* s3 = dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like*>(connection.get());
        QJsonObject bucket{{QStringLiteral("name"), m_bucket}};
        if (m_onMoto)
            bucket.insert(QStringLiteral("region"), account().value(Config::S3::Region).toString());
        // dynamic_cast of a null pointer gives null, so this one check covers both a connection
        // that wasn't created and one of another type.
        return s3 && s3->createContainers(bucket);
    }

    // "/other.txt" lies outside /docs/ on purpose: a download or move that reaches too far would
    // show in the files or in the cloud listing.
    bool storeTree() { return store({"/docs/a.txt", "/docs/tree/b.txt", "/docs/tree/sub/c.txt", "/other.txt"}); }

    // Objects holding their own keys.
    bool store(const QStringList& keys) { return UploadTest::storeOwnKeys(account(), keys); }

    // Reads a single page of up to 1000 names and ignores the marker, which is enough for the
    // handful of objects a case stores.
    QStringList cloudNames() const
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account()));
        QString marker;
        QStringList names;
        for (const QJsonValue& value : connection->listing(m_bucket, "/", marker, QString(), 1000).array())
            names << value.toObject().value("Name").toString();
        names.sort();
        return names;
    }

    NrqTestPeers::S3Peer m_peer;
    QTemporaryDir m_root;
    QString m_target;
    QString m_bucket;
    bool m_onMoto = false;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(DownloadPreparationTest)
#include "tst_downloadpreparation.moc"
