// The listing of a request's selection gets what the cloud pane knows: a request filled
// by the operation manager from a Backblaze B2 pane (the real content model, over the
// in-process B2 stand-in) lists its selected objects with the model's file ids and
// modification times; an object the pane never listed, and a listing with another
// pane's settings, get none.

#include "Core/Operation/cloudlisting.h"
#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/account.h"
#include "Models/cloudcontentmodel.h"

#include "../../../nrqCloud/B2/b2fixture.h"
#include "fakepanes.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::Operation::CloudListing;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Models::CloudContentModel;
using SkovelTest::FakeLocalModel;
using SkovelTest::FakePaneControl;

// Two objects go into a container, a content model opens their folder, and the ids and times it
// reports become the expected values. The model sits in one pane and a local model in the other,
// so fillData() builds the request from the panes' selection. That request's source settings and
// items feed the listing, whose JSON is compared with the model's values.
class CloudListingPaneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(NrqTest::B2Fixture::initProcess());
        QVERIFY(OperationManager::instance());
    }

    void cleanupTestCase()
    {
        // quit() only asks the event loop to end; wait() blocks until the thread has ended, so it
        // does not run on into process teardown.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void selectedObjectsCarryThePanesIdsAndTimes()
    {
        NrqTest::B2Fixture b2;
        {
            // The block ends this connection before the model is created.
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
                NRQ::Cloud::Api::CloudFactory::create(b2.config()));
            connection->upload(b2.container(), QStringLiteral("docs/a.txt"), QVariantMap(), QByteArray("hello"), QUuid());
            connection->upload(b2.container(), QStringLiteral("docs/b.txt"), QVariantMap(), QByteArray("hi"), QUuid());
        }
        QJsonObject record = QJsonObject::fromVariantMap(b2.config());
        record.insert("Name", "B2");
        record.insert("CloudId", QUuid::createUuid().toString());
        const QSharedPointer<Account> account = Account::createNew(record);
        std::unique_ptr<CloudContentModel> model(CloudContentModel::create(account, account->id(), nullptr));
        QVERIFY(model);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setProperty("ModelType", 2);
        // The spy is in place before the path is opened, so a signal sent during openDefaultPath()
        // is counted too.
        QSignalSpy complite(model.get(), &CloudContentModel::complite);
        model->setDefaultPath(b2.container() + "/docs/");
        model->openDefaultPath();
        QTRY_VERIFY_WITH_TIMEOUT(complite.count() >= 1, 30000);
        QCOMPARE(model->path(), b2.container() + "/docs/");
        // The maps' keys leave out the container: path() gives the container name plus "/docs/",
        // while the key is "/docs/a.txt".
        const QString id = model->fileIds().value("/docs/a.txt");
        const QString modified = model->modifiedTimes().value("/docs/a.txt");
        // A missing JSON value reads as an empty string, so with an empty id or time here the
        // comparisons below could pass with nothing handed over.
        QVERIFY(!id.isEmpty());
        QVERIFY(!modified.isEmpty());
        QVERIFY(model->fileIds().value("/docs/b.txt") != id);

        QTemporaryDir target;
        FakeLocalModel local(target.path(), QUuid::createUuid());
        FakePaneControl panes(nullptr, nullptr);
        panes.show(0, model.get());
        panes.show(1, &local);
        // gone.txt was never uploaded, so the model has no id for it, yet the request must keep
        // both items in this order.
        model->setSelectedItems({{5, b2.container() + "/docs/a.txt"}, {7, b2.container() + "/docs/gone.txt"}});

        Data data;
        OperationManager::instance()->fillData(&data);
        QCOMPARE(data.direction(), int(Data::Download));
        QCOMPARE(data.items().size(), 2);
        CloudListing listing(QUuid::createUuid());
        listing.list(data.sourceSettings(), data.items(), QString());
        QVERIFY(!listing.failed());
        QCOMPARE(listing.objects().size(), 2);
        const QJsonObject known = listing.objects().at(0).json();
        QCOMPARE(known.value("Name").toString(), QStringLiteral("/docs/a.txt"));
        QCOMPARE(known.value("fileId").toString(), id);
        QCOMPARE(known.value("TagLastModified").toString(), modified);
        // Not listed by the pane: found by its name, with no id and no time.
        const QJsonObject unknown = listing.objects().at(1).json();
        QVERIFY(!unknown.contains("fileId"));
        QVERIFY(unknown.value("TagLastModified").toString().isEmpty());

        // Another pane's settings (another account, or another container) get nothing of this pane.
        for (const char* field : {"CloudId", "ContainerName"}) {
            // Each round changes one key of a fresh copy: first a foreign CloudId with the right
            // container, then the reverse, so a match on one alone must not be enough. The item is
            // one the model knows, which leaves the settings as the reason for a missing id.
            QVariantMap other = data.sourceSettings();
            other.insert(QLatin1String(field), QUuid::createUuid().toString());
            CloudListing foreign(QUuid::createUuid());
            foreign.list(other, {data.items().first()}, QString());
            QCOMPARE(foreign.objects().size(), 1);
            QVERIFY2(!foreign.objects().first().json().contains("fileId"), field);
            QVERIFY(foreign.objects().first().json().value("TagLastModified").toString().isEmpty());
        }
        panes.show(0, nullptr);
        panes.show(1, nullptr);
    }
};

SKOVEL_TEST_MAIN(CloudListingPaneTest)

#include "tst_cloudlistingpane.moc"
