// test-peers: swift
//
// New folders through the operation manager on its thread: on the local disk directly,
// in an account as an empty folder object (the local-folder connection and Swift's
// s3api), each with its event record; an existing name is refused before anything is
// made, a failure is recorded as "Error", and a folder made on a network share (a mount
// table of the test's own) is recorded as made on a "Network" volume.

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/mountinfosource.h"
#include "Foundation/Connection/cloudfactory.h"
#include "S3/cloudamazons3like.h"

#include "skoveltest.h"
#include "uploadtestsupport.h"
#include "volumetestsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using namespace UploadTest;

namespace {

// Queues the call to the thread the manager lives in and returns before the folder is made. So a
// test fills in the request completely and sets up its signal spies first, and leaves the request
// alone afterwards, as the manager's thread may be using it.
void send(Data* data)
{
    OperationManager* manager = OperationManager::instance();
    QMetaObject::invokeMethod(
        manager, [manager, data] { manager->createNewFolder(data); }, Qt::QueuedConnection);
}

// Folder and name stay separate and the manager joins them, so a name such as "../outside" reaches
// its check unchanged.
Data* localRequest(const QString& folder, const QString& name)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setSourcePath(folder);
    data->setNewFolderName(name);
    return data;
}

// The path starts with the container and ends with a slash, as in "<bucket>/2019/". The known
// names are full paths of the same form, with a closing slash for a folder; the default empty list
// lets any name through.
Data* cloudRequest(const QVariantMap& account, const QString& path, const QString& name,
                   const QStringList& known = QStringList())
{
    auto* data = new Data;
    data->setSourceType(Data::StorageAccount);
    data->setSourceSettings(account);
    data->setSourcePath(path);
    data->setNewFolderName(name);
    data->setSourceKnownNames(known);
    return data;
}

} // namespace

// The cases on S3 share one bucket, made once in initTestCase, while local cases get a numbered
// folder each. A case sets up its spies, sends a request, waits for the signal and then separately
// for the journal record, because the one does not promise that the other is already there.
class NewFolderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        const QString python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        QVERIFY2(!python.isEmpty(), "no Python 3 with boto3 for the independent client");
        // Objects are looked up through boto3 and not through the connection that made them, so an
        // error in that connection cannot hide itself.
        m_reader = S3Reader(peer, python, NrqTestPeers::uniqueName(QStringLiteral("photos")));
        m_s3 = s3Account(peer, m_reader.bucket(), QUuid::createUuid().toString());
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_s3));
        QVERIFY(connection);
        // The bucket must exist before the first case runs, as a new folder is only an object
        // inside it. The cast to a reference throws if the factory returns another kind of
        // connection.
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_reader.bucket()}}));
    }

    void init()
    {
        // With an empty journal, waitForRecords(1) and load().first() can only mean the record of
        // the current case.
        QVERIFY(EventManager::instance().clearHistory());
        // Qt Test calls init before each data row as well, so rows of one test do not find each
        // other's files.
        m_folder = m_root.path() + QStringLiteral("/case%1").arg(++m_case);
        QVERIFY(QDir().mkpath(m_folder));
    }

    void cleanupTestCase()
    {
        // The event loop is told to end and the thread is then waited for, so it no longer runs
        // when the test object and its temporary folder go.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void localFolder()
    {
        QSignalSpy created(OperationManager::instance(), &OperationManager::createdFolder);
        send(localRequest(m_folder, QStringLiteral("trip")));
        // The count is checked first because wait() only notices signals that arrive after it is
        // called. One sent between the request and this line would otherwise cost 30 seconds and
        // fail the test.
        QVERIFY(created.count() > 0 || created.wait(30000));
        QCOMPARE(created.first().at(0).toString(), m_folder + QStringLiteral("/trip"));
        QCOMPARE(created.first().at(1).toInt(), 1);
        QVERIFY(QFileInfo(m_folder + QStringLiteral("/trip")).isDir());
        QVERIFY(waitForRecords(1));
        const QJsonObject record = recordOf(m_folder + QStringLiteral("/trip"));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(record.value(EventRecord::Type).toString(), QString(EventRecord::TypeNewFolder));
        QCOMPARE(record.value(EventRecord::IsFile).toBool(), false);
        QVERIFY(QDateTime::fromString(record.value(EventRecord::DateTime).toString(), "dd.MM.yyyy hh.mm.ss").isValid());
    }

    void localFolderOnANetworkVolume()
    {
        // The case folder is an NFS share in the watcher's mount table.
        const QString table = m_root.path() + QStringLiteral("/mountinfo");
        const QString sys = m_root.path() + QStringLiteral("/sys");
        QVERIFY(QDir().mkpath(sys));
        // The second mount hangs below mount 28, the root, and %1 becomes the case folder. A path
        // such as <case folder>/shared thus belongs to the nfs4 entry and not to the ext4 one.
        QVERIFY(writeFile(table, QStringLiteral("28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                                "51 28 0:60 / %1 rw - nfs4 nas.example:/export rw\n")
                                     .arg(m_folder)
                                     .toUtf8()));
        // The table and folder names are captured by value, as the watcher keeps the factory and
        // calls it after this statement. It has to be set before start().
        VolumesTest::watcher().setSourceFactory([table, sys]() {
            return std::unique_ptr<NRQ::Skovel::Core::VolumeSource>(new NRQ::Skovel::Core::MountInfoSource(table, sys));
        });
        VolumesTest::watcher().start();
        QTRY_VERIFY_WITH_TIMEOUT(!VolumesTest::idOf(m_folder).isNull(), 60000);
        const QUuid share = VolumesTest::idOf(m_folder);
        // The volume must stay known after the watcher stops: it is looked up on the next line,
        // and its name is compared with the record at the end.
        VolumesTest::watcher().stop();
        const QSharedPointer<NRQ::Skovel::Core::MountPoint> volume = VolumesTest::watcher().mountPoint(share);
        QVERIFY(volume && volume->isNetwork());

        Data* data = localRequest(m_folder, QStringLiteral("shared"));
        // The folder really lies on the test's own disk; only the mount table makes this id a
        // network volume.
        data->setSourceId(share);
        send(data);
        QVERIFY(waitForRecords(1));
        QVERIFY(QFileInfo(m_folder + QStringLiteral("/shared")).isDir());
        const QJsonObject record = recordOf(m_folder + QStringLiteral("/shared"));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(record.value(EventRecord::Target).toString(), QString(EventRecord::VolumeNetwork));
        QCOMPARE(record.value(EventRecord::TargetName).toString(), volume->name());
    }

    // A folder that is already there is a refusal and not an error: folderExist carries the bare
    // name, createdFolder stays silent and the journal stays empty. A file of that name takes the
    // error path instead, as the next test shows.
    void localFolderThatExists()
    {
        QVERIFY(QDir().mkpath(m_folder + QStringLiteral("/trip")));
        QSignalSpy exists(OperationManager::instance(), &OperationManager::folderExist);
        QSignalSpy created(OperationManager::instance(), &OperationManager::createdFolder);
        send(localRequest(m_folder, QStringLiteral("trip")));
        QVERIFY(exists.count() > 0 || exists.wait(30000));
        QCOMPARE(exists.first().at(0).toString(), QStringLiteral("trip"));
        QCOMPARE(created.count(), 0);
        QVERIFY(EventManager::instance().load().isEmpty());
    }

    void localFolderThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a file of that name") << "taken";
        // From <root>/caseN this name would lead to <root>/outside, which the test checks was not
        // made.
        QTest::newRow("a path, not a name") << "../outside";
    }

    void localFolderThatCannotBeMade()
    {
        QFETCH(QString, name);
        QVERIFY(writeFile(m_folder + QStringLiteral("/taken"), "x"));
        QSignalSpy created(OperationManager::instance(), &OperationManager::createdFolder);
        send(localRequest(m_folder, name));
        // createdFolder is also sent after a failed attempt, so it marks the end of the work; the
        // record's status tells how it went.
        QVERIFY(created.count() > 0 || created.wait(30000));
        QVERIFY(waitForRecords(1));
        const QJsonObject record = EventManager::instance().load().first().toObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        // The folder's path and why it was not made.
        const QString message = record.value(EventRecord::Message).toString();
        // The path in the message is the folder and the name as given, not tidied up: "<case
        // folder>/../outside: " for the second row.
        QVERIFY2(message.startsWith(m_folder + QLatin1Char('/') + name + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(name == QLatin1String("taken") ? QStringLiteral("exists") : QStringLiteral("not a valid")),
                 qPrintable(message));
        QVERIFY(!QFileInfo::exists(m_root.path() + QStringLiteral("/outside")));
    }

    void cloudFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::newRow("trip") << "trip" << "/2019/trip/";
        // Only the leading container name is removed.
        QTest::newRow("a name holding the container's") << "my%c" << "/2019/my%c/";
    }

    void cloudFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        QSignalSpy created(OperationManager::instance(), &OperationManager::createdFolder);
        const QString container = m_reader.bucket();
        // The bucket's name is only known at run time, so the rows carry %c in its place. For a
        // bucket "b" the name is "myb" and the key "/2019/myb/": the "b/" in front goes, the one
        // inside the name stays.
        name.replace(QStringLiteral("%c"), container);
        key.replace(QStringLiteral("%c"), container);
        send(cloudRequest(m_s3, container + QStringLiteral("/2019/"), name));
        QVERIFY(created.count() > 0 || created.wait(30000));
        QCOMPARE(created.first().at(0).toString(), key);
        QCOMPARE(created.first().at(1).toInt(), 2);
        // The signal's key has a leading slash and the stored object's has not, so "/2019/trip/"
        // is looked up as "2019/trip/".
        QVERIFY(!m_reader.ask("sha256", key.mid(1)).contains("missing"));
        QVERIFY(waitForRecords(1));
        const QJsonObject record = EventManager::instance().load().first().toObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(record.value(EventRecord::Path).toString(), key);
    }

    // The container "box" is dropped from the path, so the folder lands in store/2019/trip. The
    // level 2019 does not exist beforehand and has to be made along with it.
    void folderInTheLocalFolderConnection()
    {
        const QString store = m_folder + QStringLiteral("/store");
        QVERIFY(QDir().mkpath(store));
        QSignalSpy created(OperationManager::instance(), &OperationManager::createdFolder);
        send(cloudRequest(folderAccount(store, QUuid::createUuid().toString()), QStringLiteral("box/2019/"),
                          QStringLiteral("trip")));
        QVERIFY(created.count() > 0 || created.wait(30000));
        QVERIFY(QFileInfo(store + QStringLiteral("/2019/trip")).isDir());
    }

    void cloudFolderThatExists()
    {
        QSignalSpy exists(OperationManager::instance(), &OperationManager::folderExist);
        const QString path = m_reader.bucket() + QStringLiteral("/2019/");
        // The bucket holds no such folder; the name is only in the list sent along. The refusal
        // therefore rests on that list, and the last check shows that nothing was uploaded.
        send(cloudRequest(m_s3, path, QStringLiteral("known"), {path + QStringLiteral("known/")}));
        QVERIFY(exists.count() > 0 || exists.wait(30000));
        QVERIFY(m_reader.ask("sha256", QStringLiteral("2019/known/")).contains("missing"));
    }

    void failedCloudFolder()
    {
        // Changes a copy, so the account the other cases use keeps its working key.
        QVariantMap wrong = m_s3;
        wrong.insert(NRQ::Cloud::Config::S3::SecretKey, QStringLiteral("not-the-secret"));
        QSignalSpy created(OperationManager::instance(), &OperationManager::createdFolder);
        send(cloudRequest(wrong, m_reader.bucket() + QStringLiteral("/2019/"), QStringLiteral("denied")));
        QVERIFY(created.count() > 0 || created.wait(30000));
        QVERIFY(waitForRecords(1));
        const QJsonObject record = EventManager::instance().load().first().toObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
        // The failed request's key must not end up in the journal, in the message or in any other
        // field.
        QVERIFY(!QJsonDocument(record).toJson().contains("not-the-secret"));
        QVERIFY(m_reader.ask("sha256", QStringLiteral("2019/denied/")).contains("missing"));
    }

    // Calls the operation directly, without the manager or its thread, so the event is already
    // counted when createFolder returns. The result code is expected to be 0 although the secret
    // is wrong, so 0 must not be read as success.
    void oneShotCallKeepsItsResultCode()
    {
        QVariantMap wrong = m_s3;
        wrong.insert(NRQ::Cloud::Config::S3::SecretKey, QStringLiteral("not-the-secret"));
        NRQ::Skovel::Core::Operation::Cloud::CloudOperation call(wrong);
        QSignalSpy events(&call, &NRQ::Skovel::Core::Operation::Cloud::CloudOperation::sendEvent);
        call.createFolder(QStringLiteral("/x/"));
        QCOMPARE(events.count(), 1);
        QCOMPARE(call.resultCode(), 0);
    }

private:
    QTemporaryDir m_root;
    S3Reader m_reader;
    QVariantMap m_s3;
    QString m_folder;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(NewFolderTest)
#include "tst_newfolder.moc"
