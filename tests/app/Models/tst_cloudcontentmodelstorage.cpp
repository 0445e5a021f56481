// test-peers: swift
// test-labels: slow
// The cloud content model on real storage: an S3 Compatible account on Swift's s3api
// (containers, folder levels, 2,500 objects in three pages, the ".." row back to the
// root, a wrong secret shown as an error) and a local-folder storage (folder levels in
// pages, a missing folder). Every model is watched by QAbstractItemModelTester.

#include "Config/globalconfig.h"
#include "Core/account.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "Models/cloudcontentmodel.h"

#include "manyobjects.h"
#include "peers.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Models::CloudContentModel;

namespace {

// An empty secret selects the peer's real key from the environment. A non-empty one replaces only
// that field, so aWrongSecretIsShown gets an account that reaches the same endpoint and differs
// only in its key. Every call makes a new CloudId, so two records don't share an id.
QJsonObject swiftRecord(const QString& secret = QString())
{
    return QJsonObject{{"Name", "Swift"},
                       {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", "S3Compatible"},
                       {"Endpoint", "http://" + qEnvironmentVariable("NRQ_PEER_S3_ENDPOINT")},
                       {"UseSsl", false},
                       {"Signature", "V4"},
                       {"Region", qEnvironmentVariable("NRQ_PEER_S3_REGION")},
                       {"AccessKey", qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY")},
                       {"SecretKey", secret.isEmpty() ? qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY") : secret},
                       {"DefaultPath", ""}};
}

// Reaches the storage without the model, for seeding the bucket. The caller owns the returned
// connection.
std::unique_ptr<NRQ::Cloud::Api::IConnection> connectTo(const QString& bucket)
{
    QVariantMap config = swiftRecord().toVariantMap();
    config.insert("ContainerName", bucket);
    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
    return connection;
}

// Takes ownership of the model and attaches the tester and both spies before anything is opened,
// so their counts start from zero. The model is declared first and therefore destroyed last, after
// the objects that watch it.
struct Watched
{
    explicit Watched(CloudContentModel* m)
        : model(m)
        , tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest)
        , complite(m, &CloudContentModel::complite)
        , error(m, &CloudContentModel::error)
    {
    }

    // Here n is the total number of signals since construction, not the number still to come. Each
    // round waits at most 100 ms with the event loop running, so the limit is about 60 seconds,
    // and a count already reached returns at once.
    bool waitFor(int n)
    {
        for (int i = 0; i < 600 && complite.count() < n; ++i)
            complite.wait(100);
        return complite.count() >= n;
    }

    // Opens the path and waits for its last page.
    bool open(const QString& path, int pages = 1)
    {
        // Taken before openPath so that a signal emitted during the call is counted too. With one
        // signal seen and pages = 2, the wait is for a total of three.
        const int before = complite.count();
        model->openPath(path);
        // Draining the global pool keeps workers from still running while the caller checks the
        // model. A timeout in either wait gives false.
        return waitFor(before + pages) && QThreadPool::globalInstance()->waitForDone(30000);
    }

    // The rows after "..", sorted: the provider's order lists files before folders.
    QStringList below(int column) const
    {
        // The parameter hides the method of the same name, hence the explicit this.
        QStringList texts = this->column(column);
        // Column 0 decides whether the first row is dropped, whichever column was asked for,
        // because ".." appears only there. value(0) gives an empty string for an empty model, so
        // nothing is removed then.
        if (this->column(0).value(0) == QLatin1String(".."))
            texts.removeFirst();
        // Each column is sorted by itself, so equal positions in two results need not belong to
        // the same row.
        texts.sort();
        return texts;
    }

    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row, column)).toString();
        return texts;
    }

    std::unique_ptr<CloudContentModel> model;
    QAbstractItemModelTester tester;
    QSignalSpy complite;
    QSignalSpy error;
};

} // namespace

// Qt Test runs the slots in declaration order after initTestCase, and skips them if that fails.
// Each test builds its own accounts and models; the seeded bucket is shared and only read.
class TestCloudContentModelStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        Q_UNUSED(peer)
        NRQ::Skovel::Core::StartUp::configureLibraries();
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvmodel"));
        auto connection = connectTo(m_bucket);
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        QVERIFY(cloud);
        QVERIFY(cloud->createContainers(QJsonObject{{"name", m_bucket}, {"region", qEnvironmentVariable("NRQ_PEER_S3_REGION")}}));
        // These keys produce the tree the folder test expects: "dir" holding a.txt and "sub", with
        // top.txt beside it. The four-byte body is what later shows as "4 bytes".
        for (const QString key : {"/dir/a.txt", "/dir/sub/b.txt", "/top.txt"})
            connection->upload(m_bucket, key, QVariantMap(), QByteArray("data"), QUuid());
        // The index is padded to four digits, so 7 becomes "/many/o0007" and name order equals
        // numeric order. The paging test relies on this for its first and last names.
        const QStringList failures = NrqTest::storeManyObjects(
            [this] { return connectTo(m_bucket); }, m_bucket, 2500,
            [](int i) { return QStringLiteral("/many/o%1").arg(i, 4, 10, QLatin1Char('0')); },
            [](int i) { return QByteArray::number(i); });
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("objects not stored: ") + failures.join(QStringLiteral("; "))));
        // The tests' own requests fail fast.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
    }

    void containersAndFolderLevels()
    {
        const QSharedPointer<Account> account = Account::createNew(swiftRecord());
        Watched w(CloudContentModel::create(account, account->id(), nullptr));
        w.model->openDefaultPath();
        QVERIFY(w.waitFor(1));
        QVERIFY(w.error.isEmpty());
        // Looked up by name, since the account may list other buckets as well.
        const int bucketRow = w.column(0).indexOf(m_bucket);
        QVERIFY(bucketRow >= 0);
        QCOMPARE(w.model->data(w.model->index(bucketRow, 2)).toString(), QStringLiteral("Bucket"));
        QCOMPARE(w.model->data(w.model->index(bucketRow, 4)).toString(), m_bucket + "/");
        QCOMPARE(w.model->path(), QString());

        QVERIFY(w.open(m_bucket + "/"));
        QCOMPARE(w.column(0).first(), QStringLiteral(".."));
        QCOMPARE(w.below(0), (QStringList{"dir", "many", "top.txt"}));
        QCOMPARE(w.below(2), (QStringList{"Folder", "Folder", "txt"}));
        QCOMPARE(w.model->path(), m_bucket + "/");

        QVERIFY(w.open(m_bucket + "/dir/"));
        QCOMPARE(w.below(0), (QStringList{"a.txt", "sub"}));
        // The parent of a first-level folder is the bucket plus the root key "/", hence the double
        // slash. Opening it below must still yield the path with a single one.
        QCOMPARE(w.column(4).first(), m_bucket + "//");
        QCOMPARE(w.below(4), (QStringList{m_bucket + "/dir/a.txt", m_bucket + "/dir/sub/"}));
        const int file = w.column(0).indexOf("a.txt");
        QCOMPARE(w.model->data(w.model->index(file, 1)).toString(), QStringLiteral("4 bytes"));
        QVERIFY(w.model->modifiedTimes().contains("/dir/a.txt"));

        // The ".." row of a first-level folder leads back to the container's root.
        QVERIFY(w.open(w.model->data(w.model->index(0, 4)).toString()));
        QCOMPARE(w.model->path(), m_bucket + "/");
        // The rows are "..", "dir", "many" and "top.txt".
        QCOMPARE(w.model->rowCount(), 4);
        QVERIFY(w.error.isEmpty());
    }

    void moreThanAThousandObjects()
    {
        const QSharedPointer<Account> account = Account::createNew(swiftRecord());
        Watched w(CloudContentModel::create(account, account->id(), nullptr));
        // 2,500 objects arrive as pages of 1,000, 1,000 and 500, with one complite for each.
        QVERIFY(w.open(m_bucket + "/many/", 3));
        // open() accepts more signals than requested, so the exact count is checked here.
        QCOMPARE(w.complite.count(), 3);
        QCOMPARE(w.model->rowCount(), 2501);
        const QStringList names = w.column(0);
        QCOMPARE(names.first(), QStringLiteral(".."));
        QCOMPARE(names.at(1), QStringLiteral("o0000"));
        QCOMPARE(names.last(), QStringLiteral("o2499"));
        // As many distinct names as rows means that no object was repeated across a page boundary.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 2501);
        // The ".." row counts as a row but has no entry here or in listedPaths.
        QCOMPARE(w.model->modifiedTimes().size(), 2500);
        QCOMPARE(w.model->listedPaths().size(), 2500);
    }

    void aWrongSecretIsShown()
    {
        const QSharedPointer<Account> account = Account::createNew(swiftRecord(QStringLiteral("not-the-secret")));
        Watched w(CloudContentModel::create(account, account->id(), nullptr));
        w.model->openDefaultPath();
        // complite arrives after a failed listing too, so it marks the end of a request and not
        // its success.
        QVERIFY(w.waitFor(1));
        QCOMPARE(w.model->rowCount(), 0);
        QCOMPARE(w.error.count(), 1);
        QVERIFY(!w.error.first().first().toString().isEmpty());
        QVERIFY(!w.error.first().first().toString().contains("not-the-secret"));

        // A folder that cannot be listed: back to the (failing) container list.
        w.model->openPath(m_bucket + "/dir/");
        // One error is left from the first listing; the folder and the container list it falls
        // back to add one each, making three.
        QTRY_COMPARE_WITH_TIMEOUT(w.error.count(), 3, 30000);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        // Delivers what the finished workers may have queued for this thread before the final
        // state is read.
        QCoreApplication::processEvents();
        QCOMPARE(w.model->path(), QStringLiteral("/"));
        QCOMPARE(w.model->rowCount(), 0);
    }

    void localFolderStorage()
    {
        // Declared before the models, so the directory is removed only after they are gone.
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("sub/inner"));
        for (int i = 0; i < 1200; ++i) {
            QFile file(root.filePath(QStringLiteral("sub/f%1.txt").arg(i, 4, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QJsonObject record{{"Name", "Folder"}, {"CloudId", QUuid::createUuid().toString()}, {"CloudType", "FileSystem"},
                           {"Path", root.path()}};
        const QSharedPointer<Account> account = Account::createNew(record);
        Watched w(new CloudContentModel(account, account->id(), nullptr));
        w.model->openDefaultPath();
        QVERIFY(w.waitFor(1));
        QVERIFY(w.error.isEmpty());
        // The default path gives no rows and no error for this storage, although the root holds
        // "sub". Its contents are reached through the "local/" prefix.
        QCOMPARE(w.model->rowCount(), 0);

        QVERIFY(w.open("local/sub/", 2));
        // One row for "..", one for "inner" and 1,200 for the files, 1,202 in total.
        QCOMPARE(w.model->rowCount(), 1 + 1 + 1200);
        QVERIFY(w.column(0).contains("inner"));
        QVERIFY(w.column(0).contains("f1199.txt"));
        QVERIFY(w.error.isEmpty());

        // "gone" is never created under the root. The new CloudId keeps this account distinct from
        // the working one above.
        record.insert("Path", root.filePath("gone"));
        record.insert("CloudId", QUuid::createUuid().toString());
        const QSharedPointer<Account> missing = Account::createNew(record);
        Watched failing(new CloudContentModel(missing, missing->id(), nullptr));
        failing.model->openDefaultPath();
        QVERIFY(failing.waitFor(1));
        QCOMPARE(failing.error.count(), 1);
    }

private:
    QString m_bucket;
};

SKOVEL_TEST_MAIN(TestCloudContentModelStorage)

#include "tst_cloudcontentmodelstorage.moc"
