// The cloud content model against scripted listings: rows made from containers and
// entries, the factory, the path forms and the default path as tables, folder levels in
// pages of 1000, failures, the last navigation winning over a slow answer, a tab closed
// while a call runs or while a container check is waited for (run under ASan), stop,
// folder sizes and the display values; and Backblaze B2's "name|id" containers through
// the in-process B2 stand-in. Every model is watched by QAbstractItemModelTester.

#include "Core/account.h"
#include "Foundation/Records/listingobject.h"
#include "GUI/Delegates/datetimedelegate.h"
#include "Models/CloudContent/amazons3.h"
#include "Models/CloudContent/amazons3compatible.h"
#include "Models/CloudContent/azure.h"
#include "Models/CloudContent/backblazeb2.h"
#include "Models/CloudContent/minio.h"
#include "Models/CloudContent/pellox.h"
#include "Models/cloudcontentmodel.h"

#include "../../nrqCloud/B2/b2fixture.h"
#include "fakeconnection.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using NRQ::Cloud::Api::ListingObject;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Models::CloudContentModel;
namespace CloudContent = NRQ::Skovel::Models::CloudContent;

namespace {

// The time given to entries by default. It is in UTC, so the texts and comparisons built on it are
// the same in every time zone.
const QDateTime Modified(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

// Goes through ListingObject to get the JSON, so scripted entries carry the keys the model reads.
// By default the entry is a 10-byte file without a file id.
QJsonObject entry(const QString& name, bool folder = false, quint64 size = 10, const QByteArray& fileId = QByteArray())
{
    QJsonObject json = ListingObject(name, Modified, size, fileId, QByteArray("etag"), folder).json();
    return json;
}

// An account on the fake's provider type. DefaultPath is what openDefaultPath() falls back on when
// the test sets no path on the model.
QSharedPointer<Account> fakeAccount(const QString& defaultPath = QString())
{
    QJsonObject record = QJsonObject::fromVariantMap(FakeConnection::config());
    record.insert("DefaultPath", defaultPath);
    return Account::createNew(record);
}

// Holds an id, a type and a name but no access data: enough to choose a model class, not to
// connect.
QSharedPointer<Account> accountOfType(const QString& type)
{
    return Account::createNew(QJsonObject{{"CloudId", QUuid::createUuid().toString()}, {"CloudType", type}, {"Name", "A"}});
}

// A folder of n files "/<prefix>f<i>.txt", listed in pages of 1000 by marker.
QJsonDocument page(const QString& prefix, int total, QString& marker)
{
    // The marker works both ways: it comes in as the start of the page and goes out as the start
    // of the next, empty at the end. With 2500 entries, "" gives 0 to 999 and "1000", "1000" gives
    // 1000 to 1999 and "2000", "2000" gives the last 500 and "".
    const int start = marker.isEmpty() ? 0 : marker.toInt();
    const int end = qMin(total, start + 1000);
    QJsonArray array;
    for (int i = start; i < end; ++i)
        array.append(entry(QStringLiteral("/%1f%2.txt").arg(prefix).arg(i, 4, 10, QLatin1Char('0'))));
    marker = end < total ? QString::number(end) : QString();
    return QJsonDocument(array);
}

// A call held in the pool, shared with it: the call may still wake from the release as
// the case ends, and then reaches nothing freed.
struct Hold
{
    // Released by the call once it runs, so the test knows that it is inside and no longer merely
    // queued.
    QSemaphore entered;
    // Acquired by the call, which stays blocked until the test, or its scope guard, releases it.
    QSemaphore release;
};

// Owns a model together with the observers attached to it. They are attached in the constructor,
// before any navigation, so the counts cover everything the model emits afterwards.
struct Watched
{
    explicit Watched(CloudContentModel* m)
        : model(m)
        , tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest)
        , complite(m, &CloudContentModel::complite)
        , error(m, &CloudContentModel::error)
    {
    }

    // Waits for the n-th complite in all.
    bool waitFor(int n)
    {
        // Waits for up to 600 times 100 ms. The count is looked at before each wait, because
        // QSignalSpy::wait() notices only signals that come after it starts. It also runs the
        // event loop, without which answers from the pool would not be delivered. As n counts from
        // construction, a second navigation waits for 2.
        for (int i = 0; i < 600 && complite.count() < n; ++i)
            complite.wait(100);
        return complite.count() >= n;
    }

    // Declared first, so it is destroyed last: the tester and the spies go before the model they
    // watch.
    std::unique_ptr<CloudContentModel> model;
    QAbstractItemModelTester tester;
    QSignalSpy complite;
    QSignalSpy error;
};

// An invalid value also turns into an empty string here; where the difference matters, the tests
// ask data() and isValid() directly.
QString display(const CloudContentModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// Blocks this thread without running its event loop. Results that finished calls have queued for
// the model are still undelivered on return, so callers run processEvents() before they check.
// Gives false after 30 seconds.
bool waitForPool()
{
    return QThreadPool::globalInstance()->waitForDone(30000);
}

} // namespace

// The listings run on the global thread pool, while the model and the checks live on the main
// thread. Most cases script the fake's answer first, then navigate, wait for complite and read the
// rows. The cases about overtaking and closing hold a call on a semaphore to fix the order of
// events.
class TestCloudContentModel : public QObject
{
    Q_OBJECT

private slots:
    // Both are set up once for the process; registering the fake's provider type can fail, and no
    // case could run without it.
    void initTestCase()
    {
        QVERIFY2(FakeConnection::registerOnce(), "the fake's provider type is taken");
        QVERIFY(NrqTest::B2Fixture::initProcess());
    }

    // The script and its call counter are shared by the cases, so scripted answers must not carry
    // over.
    void init() { FakeConnection::reset(); }

    void cleanup()
    {
        // A call still running would read the script while the next case replaces it, so the pool
        // is emptied first.
        QVERIFY(waitForPool());
        // Objects given to deleteLater() wait for an event loop to return; here they are destroyed
        // before the next case begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void containerRow()
    {
        const CloudContentModel::Item item(QStringLiteral("photos"), Modified);
        QCOMPARE(item.name, QStringLiteral("photos"));
        QCOMPARE(item.kind, 0);
        QCOMPARE(item.size, quint64(0));
        // A container's path ends in "/", so the names below it can be appended directly.
        QCOMPARE(item.path, QStringLiteral("photos/"));
        QCOMPARE(item.modified, Modified);
    }

    void objectRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        // The shown name is the last part of the key without the closing slash: "2019/raw/" shows
        // "raw", while the path keeps the whole key behind the container.
        QTest::newRow("folder") << "2019/raw/" << true << "raw" << 2 << "photos/2019/raw/";
        // A key may start with "/" or not; both forms give a single slash after the container, as
        // "photos/docs/2019/" shows.
        QTest::newRow("S3 folder") << "/docs/2019/" << true << "2019" << 2 << "photos/docs/2019/";
        QTest::newRow("S3 file") << "/a.txt" << false << "a.txt" << 1 << "photos/a.txt";
        QTest::newRow("B2 file") << "a.txt" << false << "a.txt" << 1 << "photos/a.txt";
        QTest::newRow("deep file") << "docs/report.pdf" << false << "report.pdf" << 1 << "photos/docs/report.pdf";
    }

    void objectRow()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(QString, shown);
        QFETCH(int, kind);
        QFETCH(QString, path);
        const CloudContentModel::Item item(QStringLiteral("photos"), ListingObject(entry(name, folder, 42)));
        QCOMPARE(item.name, shown);
        QCOMPARE(item.kind, kind);
        QCOMPARE(item.path, path);
        QCOMPARE(item.size, quint64(42));
        QCOMPARE(item.modified, Modified);
        // An entry without values: no time, no size, a file.
        const CloudContentModel::Item bare(QStringLiteral("c"), ListingObject(QJsonObject{{"Name", "x"}}));
        QVERIFY(!bare.modified.isValid());
        QCOMPARE(bare.size, quint64(0));
        QCOMPARE(bare.kind, 1);
    }

    void factory_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("className");
        QTest::newRow("AmazonS3") << "AmazonS3" << CloudContent::AmazonS3::staticMetaObject.className();
        QTest::newRow("AzureBlob") << "AzureBlob" << CloudContent::Azure::staticMetaObject.className();
        QTest::newRow("S3Compatible") << "S3Compatible" << CloudContent::AmazonS3Compatible::staticMetaObject.className();
        QTest::newRow("Minio") << "Minio" << CloudContent::Minio::staticMetaObject.className();
        QTest::newRow("Pellox") << "Pellox" << CloudContent::Pellox::staticMetaObject.className();
        QTest::newRow("BackBlaze") << "BackBlaze" << CloudContent::BackBlazeB2::staticMetaObject.className();
        // An empty class name marks a type for which create() must return null.
        QTest::newRow("GoogleStorage") << "GoogleStorage" << QString();
        QTest::newRow("FileSystem") << "FileSystem" << QString();
    }

    void factory()
    {
        QFETCH(QString, type);
        QFETCH(QString, className);
        QObject parent;
        CloudContentModel* model = CloudContentModel::create(accountOfType(type), QUuid::createUuid(), &parent);
        if (className.isEmpty()) {
            QVERIFY(model == nullptr);
            return;
        }
        QVERIFY(model);
        QCOMPARE(QString::fromLatin1(model->metaObject()->className()), className);
        // The cast is needed because the model's own parent(index) hides QObject::parent().
        QCOMPARE(static_cast<QObject*>(model)->parent(), &parent);
        QCOMPARE(model->columnCount(), 5);
        // A missing account gives null as well, so callers have to check the result in any case.
        QVERIFY(CloudContentModel::create(QSharedPointer<Account>(), QUuid(), &parent) == nullptr);
    }

    void construction()
    {
        const QSharedPointer<Account> account = fakeAccount();
        const QUuid id = QUuid::createUuid();
        CloudContentModel model(account, id, nullptr);
        QCOMPARE(model.accountId(), id);
        QCOMPARE(model.accountName(), QStringLiteral("Fake"));
        QCOMPARE(model.cloudType(), int(FakeConnection::Type));
        // Listings run under an id of their own, not the account's.
        QVERIFY(model.settings().value("CloudId").toString() != account->configuration().value("CloudId").toString());
        // The comparison above would also hold for an empty value, so the id must be a real one
        // too.
        QVERIFY(!QUuid(model.settings().value("CloudId").toString()).isNull());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Date Modified"));
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Path"));
        QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
        QCOMPARE(QString::fromLatin1(NRQ::Skovel::Models::Nrq_CloudContentModel), QStringLiteral("Nrq_CloudContentModel"));
    }

    void pathForms_data()
    {
        QTest::addColumn<QString>("open");
        // The container list needs a mark of its own, because an empty prefix already means the
        // root of a container.
        QTest::addColumn<QString>("prefix");  // listed; "-" for the container list
        QTest::addColumn<QString>("committed");
        QTest::addColumn<QString>("parentRow"); // path of the ".." row
        QTest::newRow("empty") << "" << "-" << "" << "";
        QTest::newRow("slash") << "/" << "-" << "/" << "";
        // From the root of a container ".." carries an empty path, which opens the container list.
        QTest::newRow("container root") << "c/" << "" << "c/" << "";
        // The parent of a first level is written "c//". Opening that form lists the prefix "/" and
        // commits the path as "c/", as the last row of the table checks.
        QTest::newRow("first level") << "c/a/" << "a/" << "c/a/" << "c//";
        QTest::newRow("second level") << "c/a/b/" << "a/b/" << "c/a/b/" << "c/a/";
        QTest::newRow("parent of a first level") << "c//" << "/" << "c/" << "";
    }

    void pathForms()
    {
        QFETCH(QString, open);
        QFETCH(QString, prefix);
        QFETCH(QString, committed);
        QFETCH(QString, parentRow);
        // The listing runs on the pool and stays in the script: it owns what it writes.
        const auto listed = std::make_shared<QStringList>();
        // Records container and prefix as "c|a/" and clears the marker, which ends the listing
        // after one page.
        FakeConnection::script().listing = [listed](const QString& container, const QString& p, QString& marker) {
            *listed << container + "|" + p;
            marker.clear();
            // The prefix "/" is replaced by an empty one, so the entry is called "/x.txt" and not
            // "//x.txt".
            return QJsonDocument(QJsonArray{entry("/" + (p == "/" ? QString() : p) + "x.txt")});
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath(open);
        QVERIFY(w.waitFor(1));
        QCOMPARE(w.model->path(), committed);
        // The container list must not ask for an object listing, and there is no ".." row to check
        // after it.
        if (prefix == "-") {
            QVERIFY(listed->isEmpty());
            return;
        }
        QCOMPARE(*listed, QStringList{"c|" + prefix});
        // The ".." row, which the model adds by itself, and "x.txt".
        QCOMPARE(w.model->rowCount(), 2);
        QCOMPARE(display(*w.model, 0, 0), QStringLiteral(".."));
        QCOMPARE(display(*w.model, 0, 4), parentRow);
        QCOMPARE(w.model->settings().value("ContainerName").toString(), QStringLiteral("c"));
        QVERIFY(w.error.isEmpty());
    }

    void defaultPath_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("checked"); // container checked; empty: the container list
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("committed");
        // "/photos/2019" loses its leading slash and gains a closing one: container "photos",
        // prefix "2019/".
        QTest::newRow("leading slash, no trailing") << "/photos/2019" << "photos" << "2019/" << "photos/2019/";
        QTest::newRow("container only") << "photos" << "photos" << "" << "photos/";
        QTest::newRow("none") << "" << "" << "" << "";
    }

    void defaultPath()
    {
        QFETCH(QString, given);
        QFETCH(QString, checked);
        QFETCH(QString, prefix);
        QFETCH(QString, committed);
        const auto checks = std::make_shared<QStringList>();
        const auto prefixes = std::make_shared<QStringList>();
        // Returning without an exception accepts the container; its name is kept to show what was
        // checked.
        FakeConnection::script().checkConfig = [checks](const QString& container, QVariantMap&) { *checks << container; };
        FakeConnection::script().listing = [prefixes](const QString&, const QString& p, QString& marker) {
            *prefixes << p;
            marker.clear();
            return QJsonDocument(QJsonArray());
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        // Set on the model directly, since fakeAccount() is made here with an empty DefaultPath.
        w.model->setDefaultPath(given);
        w.model->openDefaultPath();
        QVERIFY(w.waitFor(1));
        QCOMPARE(w.model->path(), committed);
        // The fake has no containers: its container list is a check of the storage alone.
        checks->removeAll(QString());
        // Equality, not containment: the container is checked once, and a path without a container
        // is not checked under any name.
        QCOMPARE(*checks, checked.isEmpty() ? QStringList() : QStringList{checked});
        QCOMPARE(*prefixes, checked.isEmpty() ? QStringList() : QStringList{prefix});
    }

    void theAccountsDefaultPathIsOpenedOnce()
    {
        const auto prefixes = std::make_shared<QStringList>();
        FakeConnection::script().listing = [prefixes](const QString&, const QString& p, QString& marker) {
            *prefixes << p;
            marker.clear();
            return QJsonDocument(QJsonArray());
        };
        // The path comes from the account's record here, with no setDefaultPath() call.
        Watched w(new CloudContentModel(fakeAccount("box/in/"), QUuid::createUuid(), nullptr));
        w.model->openDefaultPath();
        QVERIFY(w.waitFor(1));
        QCOMPARE(w.model->path(), QStringLiteral("box/in/"));
        w.model->openPath("box/");
        QVERIFY(w.waitFor(2));
        // Opening "box/" lists the empty prefix. Had the default path been applied again, the
        // second entry would be "in/" too.
        QCOMPARE(*prefixes, (QStringList{"in/", ""}));
    }

    void theFoldersOwnEntryIsNoRow()
    {
        FakeConnection::script().listing = [](const QString&, const QString&, QString& marker) {
            marker.clear();
            // Object stores may list a folder's own key among its contents. Shown as a row it
            // would be a folder inside itself, with the path just opened.
            QJsonObject own = entry("/a/", true, 0);
            return QJsonDocument(QJsonArray{own, entry("/a/b/", true, 0), entry("/a/c.txt")});
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath("c/a/");
        QVERIFY(w.waitFor(1));
        // "..", "b" and "c.txt": three rows from three entries, since the folder's own one is left
        // out and ".." is added.
        QCOMPARE(w.model->rowCount(), 3);
        QCOMPARE(display(*w.model, 1, 4), QStringLiteral("c/a/b/"));
        QCOMPARE(display(*w.model, 2, 4), QStringLiteral("c/a/c.txt"));
    }

    // 2500 entries in three pages: one ".." row and 2500 rows, complite per page; the
    // keys of every page are kept, not those of the last page alone.
    void pagesOfAThousand()
    {
        const auto markers = std::make_shared<QList<int>>();
        FakeConnection::script().listing = [markers](const QString&, const QString& p, QString& marker) {
            *markers << (marker.isEmpty() ? 0 : marker.toInt());
            return page(p, 2500, marker);
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        QSignalSpy update(w.model.get(), &CloudContentModel::update);
        w.model->openPath("c/big/");
        QVERIFY(w.waitFor(3));
        // After the third page the pool is drained and the events are run, so a fourth page or
        // signal would have arrived before the counts are compared. It also means that no call is
        // still writing to markers.
        QVERIFY(waitForPool());
        QCoreApplication::processEvents();
        QCOMPARE(w.complite.count(), 3);
        QCOMPARE(*markers, (QList<int>{0, 1000, 2000}));
        QCOMPARE(w.model->rowCount(), 2501);
        QCOMPARE(update.count(), 3);
        // Row 0 is "..", so entry 2499 is in row 2500.
        QCOMPARE(display(*w.model, 2500, 4), QStringLiteral("c/big/f2499.txt"));
        QCOMPARE(w.model->modifiedTimes().size(), 2500);
        // The keys are paths inside the container with a leading slash, "/big/f0000.txt", while
        // the path column shows "c/big/f0000.txt".
        QCOMPARE(w.model->modifiedTimes().value("/big/f0000.txt"), Modified.toString("dd.MM.yyyy hh:mm:ss"));
        QCOMPARE(w.model->listedPaths().size(), 2500);
        // entry() gives no file id here, and entries without one are not put into the map.
        QVERIFY(w.model->fileIds().isEmpty());
        QCOMPARE(w.model->path(), QStringLiteral("c/big/"));
    }

    void aFailedSecondPageShowsTheContainers()
    {
        FakeConnection::script().listing = [](const QString&, const QString& p, QString& marker) -> QJsonDocument {
            // The first call has an empty marker and succeeds with 1000 entries and the marker
            // "1000"; the second call throws on the pool's thread, and its text must reach the
            // error signal.
            if (!marker.isEmpty())
                throw NRQ::Cloud::Api::Exception::AccessDenied(QByteArray(), QStringLiteral("page two refused"));
            return page(p, 2500, marker);
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath("c/big/");
        // One complite for the first page and one for the container list that replaces it.
        QVERIFY(w.waitFor(2));
        QTRY_COMPARE_WITH_TIMEOUT(w.error.count(), 1, 30000);
        QVERIFY(w.error.first().first().toString().contains("page two refused"));
        // The fake has no containers: the container list is empty.
        QCOMPARE(w.model->rowCount(), 0);
        QCOMPARE(w.model->path(), QStringLiteral("/"));
    }

    // A reload of A still under way when the user opens B: only B's rows and path stay.
    void aSlowAnswerIsOvertaken()
    {
        // Shared with the pool's call, which may still wake from it as the case ends.
        const auto slow = std::make_shared<QSemaphore>();
        // Runs on every way out, a failed QVERIFY included. Without it the blocked call would stay
        // in the pool, and cleanup() would wait its 30 seconds and fail.
        const auto unblock = qScopeGuard([slow]() { slow->release(100); });
        FakeConnection::script().listing = [slow](const QString&, const QString& p, QString& marker) {
            // The prefix decides which call blocks, so "fast/" can be answered while "slow/" is
            // still held.
            if (p == "slow/")
                slow->acquire();
            marker.clear();
            // The file is named after its folder, "only-in-fast.txt" for "fast/", so a row tells
            // which listing it came from.
            return QJsonDocument(QJsonArray{entry("/" + p + "only-in-" + p.chopped(1) + ".txt")});
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath("c/slow/");
        w.model->openPath("c/fast/");
        QVERIFY(w.waitFor(1));
        QCOMPARE(w.model->path(), QStringLiteral("c/fast/"));
        slow->release();
        // The old answer must have finished and had its chance to be delivered; checked earlier,
        // the case would pass without testing anything.
        QVERIFY(waitForPool());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The overtaken listing ends silently, without a complite of its own.
        QCOMPARE(w.complite.count(), 1);
        QCOMPARE(w.model->path(), QStringLiteral("c/fast/"));
        QCOMPARE(display(*w.model, 1, 0), QStringLiteral("only-in-fast.txt"));
    }

    void aTabClosedDuringAListing()
    {
        const auto hold = std::make_shared<Hold>();
        const auto unblock = qScopeGuard([hold]() { hold->release.release(100); });
        FakeConnection::script().listing = [hold](const QString& , const QString& p, QString& marker) {
            hold->entered.release();
            hold->release.acquire();
            // 1500 entries need two pages, so a model that went on listing would make a second
            // call.
            return page(p, 1500, marker);
        };
        // Not a Watched, because the test deletes the model itself halfway through. The QPointer
        // turns null when that happens.
        QPointer<CloudContentModel> model = new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr);
        model->openPath("c/a/");
        // Makes sure that the call is under way; otherwise the model might be deleted before the
        // listing had begun.
        QVERIFY(hold->entered.tryAcquire(1, 30000));
        delete model;
        // Released only after the delete, so the answer finds the model gone.
        hold->release.release();
        QVERIFY(waitForPool());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The late answer reached nothing and asked for no further page.
        QCOMPARE(FakeConnection::script().listingCalls.load(), 1);
    }

    // The container check inside openPath is waited for in a local event loop, in which
    // the tab closes.
    void aTabClosedDuringTheContainerCheck()
    {
        const auto hold = std::make_shared<Hold>();
        const auto unblock = qScopeGuard([hold]() { hold->release.release(100); });
        FakeConnection::script().checkConfig = [hold](const QString&, QVariantMap&) {
            hold->entered.release();
            hold->release.acquire();
        };
        // A plain pointer, since the lambda below deletes the model; an owner such as Watched
        // would delete it a second time.
        auto* model = new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr);
        bool returned = false;
        // The timer fires in the event loop that openPath() runs while it waits. The lambda makes
        // sure the check is running, deletes the model, and then lets the check finish, so
        // openPath() resumes on an object that no longer exists.
        QTimer::singleShot(0, model, [hold, model]() {
            QVERIFY(hold->entered.tryAcquire(1, 30000));
            delete model;
            hold->release.release();
        });
        model->openPath("other/x/");
        // Reached only if openPath() comes back; after the delete it must not touch its members on
        // the way out.
        returned = true;
        QVERIFY(returned);
        QVERIFY(waitForPool());
        // The check itself succeeds, yet no listing may follow it for a model that is gone.
        QCOMPARE(FakeConnection::script().listingCalls.load(), 0);
    }

    void aPageAfterStopAddsNothing()
    {
        const auto release = std::make_shared<QSemaphore>();
        const auto unblock = qScopeGuard([release]() { release->release(100); });
        FakeConnection::script().listing = [release](const QString&, const QString& p, QString& marker) {
            // The first page passes, later ones block, which leaves time to call stop() between
            // them.
            if (!marker.isEmpty())
                release->acquire();
            return page(p, 2500, marker);
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath("c/a/");
        QVERIFY(w.waitFor(1));
        // The first stop() answers false and a second one true; the return value does not report
        // success.
        QCOMPARE(w.model->stop(), false);
        QCOMPARE(w.model->stop(), true);
        release->release();
        QVERIFY(waitForPool());
        QCoreApplication::processEvents();
        // ".." and the first 1000 entries, which stay in place after the stop.
        QCOMPARE(w.model->rowCount(), 1001);
        // The second page was fetched and its rows dropped, and no third one was asked for
        // although its marker was set.
        QCOMPARE(FakeConnection::script().listingCalls.load(), 2);
    }

    void folderSizes()
    {
        FakeConnection::script().listing = [](const QString&, const QString& p, QString& marker) {
            marker.clear();
            // The same two names in whichever folder is opened, so row 1 is a folder and row 2 a
            // file throughout the case.
            return QJsonDocument(QJsonArray{entry("/" + p + "sub/", true, 0), entry("/" + p + "f.txt", false, 1024)});
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath("c/a/");
        QVERIFY(w.waitFor(1));
        // A folder's size is not known from a listing, so a placeholder is shown until
        // setFolderSize() supplies a text. Files show their own size, 1024 bytes as "1 KB".
        QCOMPARE(display(*w.model, 1, 1), QStringLiteral("--"));
        QCOMPARE(display(*w.model, 2, 1), QStringLiteral("1 KB"));
        w.model->setFolderSize(1, QStringLiteral("calculate"));
        QCOMPARE(display(*w.model, 1, 1), QStringLiteral("calculate"));
        // Reloading the same folder builds the rows anew, but the text that was set must survive
        // it.
        w.model->updateModel();
        QVERIFY(w.waitFor(2));
        QCOMPARE(display(*w.model, 1, 1), QStringLiteral("calculate"));
        w.model->openPath("c/b/");
        QVERIFY(w.waitFor(3));
        // Row 1 is now "c/b/sub/", another folder in the same position, and must not inherit the
        // text set for "c/a/sub/".
        QCOMPARE(display(*w.model, 1, 1), QStringLiteral("--"));
        w.model->setFolderSize(1, QStringLiteral("3 KB"));
        w.model->clearFolderSizes();
        QCOMPARE(display(*w.model, 1, 1), QStringLiteral("--"));
    }

    void displayValues()
    {
        // Three o'clock on 1 January 1970 in UTC is a valid QDateTime, but the model treats it as
        // a time that is not known.
        const QDateTime noDate(QDate(1970, 1, 1), QTime(3, 0), Qt::UTC);
        FakeConnection::script().listing = [noDate](const QString&, const QString&, QString& marker) {
            marker.clear();
            // After ".." these become row 1 (a folder), row 2 (a file with an extension) and row 3
            // (a file without one).
            return QJsonDocument(QJsonArray{entry("/new/", true, 0), entry("/r.pdf", false, 2048),
                                            ListingObject("/old", noDate, 5, QByteArray(), QByteArray(), false).json()});
        };
        Watched w(new CloudContentModel(fakeAccount(), QUuid::createUuid(), nullptr));
        w.model->openPath("docs/");
        QVERIFY(w.waitFor(1));
        const CloudContentModel& m = *w.model;
        QCOMPARE(display(m, 1, 0), QStringLiteral("new"));
        QCOMPARE(display(m, 1, 2), QStringLiteral("Folder"));
        // A folder's date cell is empty even though the entry carries a time.
        QVERIFY(!m.data(m.index(1, 3)).isValid());
        QCOMPARE(display(m, 2, 2), QStringLiteral("pdf"));
        QCOMPARE(display(m, 2, 3), NRQ::Skovel::GUI::Delegates::DateTimeDelegate::dateText(Modified));
        // UserRole gives the raw values behind the size, type and date texts, here 2048, kind 1
        // and the time; the name and path columns have none.
        QCOMPARE(m.data(m.index(2, 1), Qt::UserRole).value<quint64>(), quint64(2048));
        QCOMPARE(m.data(m.index(2, 2), Qt::UserRole).toInt(), 1);
        QCOMPARE(m.data(m.index(2, 3), Qt::UserRole).toDateTime(), Modified);
        QVERIFY(!m.data(m.index(2, 0), Qt::UserRole).isValid());
        QVERIFY(!m.data(m.index(2, 4), Qt::UserRole).isValid());
        QCOMPARE(display(m, 3, 2), QStringLiteral("File"));
        // The "unknown" time shows no date, but sorts by itself.
        QVERIFY(!m.data(m.index(3, 3)).isValid());
        QCOMPARE(m.data(m.index(3, 3), Qt::UserRole).toDateTime(), noDate);
        QVERIFY(!m.data(m.index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!m.data(m.index(1, 1), Qt::DecorationRole).isValid());
        // Row 9 does not exist, so index() gives an invalid index, and data() must answer it with
        // an empty value.
        QVERIFY(!m.data(m.index(9, 0)).isValid());
        // The row of a path, as the pane selects it after a listing.
        QCOMPARE(m.indexByName("/new/", 4).row(), 1);
        QVERIFY(!m.indexByName("/none/", 4).isValid());
    }

    void nameChangedReloadsItsOwnAccountOnly()
    {
        FakeConnection::script().listing = [](const QString&, const QString&, QString& marker) {
            marker.clear();
            return QJsonDocument(QJsonArray());
        };
        const QUuid id = QUuid::createUuid();
        Watched w(new CloudContentModel(fakeAccount(), id, nullptr));
        w.model->openPath("c/a/");
        QVERIFY(w.waitFor(1));
        // A different id: neither the name nor the listing may change.
        w.model->nameChanged("Other", QUuid::createUuid());
        QCOMPARE(w.model->accountName(), QStringLiteral("Fake"));
        w.model->nameChanged("Renamed", id);
        QCOMPARE(w.model->accountName(), QStringLiteral("Renamed"));
        QVERIFY(w.waitFor(2));
        // One call for openPath() and one for the rename of the own account; the rename of the
        // other account caused none.
        QCOMPARE(FakeConnection::script().listingCalls.load(), 2);
    }

    // Backblaze B2 names its containers "name|id": the name alone is shown; a default
    // path without the id is not opened; keys get one leading "/".
    void backblazeContainers()
    {
        NrqTest::B2Fixture b2;
        {
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(b2.config()));
            // Uploaded through a connection of its own, which is closed at the end of the block,
            // so the models find the file by listing.
            connection->upload(b2.container(), QStringLiteral("docs/a.txt"), QVariantMap(), QByteArray("hello"), QUuid());
        }
        QJsonObject record = QJsonObject::fromVariantMap(b2.config());
        // Name and CloudId are not taken from the connection settings, so they are added to make
        // the record a complete account.
        record.insert("Name", "B2");
        record.insert("CloudId", QUuid::createUuid().toString());
        const QSharedPointer<Account> account = Account::createNew(record);

        Watched list(CloudContentModel::create(account, account->id(), nullptr));
        // Neither the model nor the account has a default path, so the container list is opened.
        list.model->openDefaultPath();
        QVERIFY(list.waitFor(1));
        // One container and nothing else: the container list has no ".." row.
        QCOMPARE(list.model->rowCount(), 1);
        QCOMPARE(display(*list.model, 0, 0), QStringLiteral("photos-bucket"));
        QCOMPARE(display(*list.model, 0, 2), QStringLiteral("Container"));
        // The path keeps the full "name|id" although the name column shows the name alone, so
        // opening the row passes the id on.
        QCOMPARE(display(*list.model, 0, 4), b2.container() + "/");

        Watched withoutId(CloudContentModel::create(account, account->id(), nullptr));
        withoutId.model->setDefaultPath("photos-bucket/");
        withoutId.model->openDefaultPath();
        QVERIFY(withoutId.waitFor(1));
        // The path stays empty and the one row is the container: the model falls back to the
        // container list.
        QCOMPARE(withoutId.model->path(), QString());
        QCOMPARE(withoutId.model->rowCount(), 1);

        Watched opened(CloudContentModel::create(account, account->id(), nullptr));
        opened.model->setDefaultPath(b2.container() + "/docs/");
        opened.model->openDefaultPath();
        QVERIFY(opened.waitFor(1));
        QCOMPARE(opened.model->path(), b2.container() + "/docs/");
        // ".." and "a.txt".
        QCOMPARE(opened.model->rowCount(), 2);
        QCOMPARE(display(*opened.model, 1, 0), QStringLiteral("a.txt"));
        QCOMPARE(display(*opened.model, 1, 4), b2.container() + "/docs/a.txt");
        // The file was uploaded as "docs/a.txt", without a leading slash; the maps are keyed with
        // one, as for the other providers.
        QVERIFY(opened.model->modifiedTimes().contains("/docs/a.txt"));
        // Unlike the fake's entries, files listed from B2 carry an id, which is kept under the
        // same key.
        QVERIFY(!opened.model->fileIds().value("/docs/a.txt").isEmpty());
    }
};

SKOVEL_TEST_MAIN(TestCloudContentModel)

#include "tst_cloudcontentmodel.moc"
