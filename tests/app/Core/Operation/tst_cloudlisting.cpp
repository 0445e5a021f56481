// The recursive cloud listing over a scripted connection: selected objects cost no
// request and carry what the pane knows (a B2 file id only when known), folders are
// listed page after page by their markers, a failed or cut-off page marks the walk
// failed, objects outside the folder are dropped, and a cancel of the row stops it.

#include "Core/Operation/cloudlisting.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudtype.h"

#include "fakeconnection.h"
#include "skoveltest.h"

#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::Core::Operation::CloudListing;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using Selection = QList<QPair<quint64, QString>>;

namespace {

// Pages of a folder of count objects "name-i", size i, 1000 a page.
QJsonDocument page(const QString& prefix, QString& marker, int count)
{
    // The marker is the index of the next object as decimal text; an empty one means the first
    // page.
    const int start = marker.isEmpty() ? 0 : marker.toInt();
    QJsonArray array;
    for (int i = start; i < qMin(count, start + 1000); ++i)
        array.append(QJsonObject{{"Name", prefix + QStringLiteral("name-%1").arg(i)}, {"Size", i}});
    // With 2500 objects the markers go "1000", "2000", then empty. Exactly 1000 objects end after
    // one page, because 1000 is not below 1000, so no empty page follows.
    marker = start + 1000 < count ? QString::number(start + 1000) : QString();
    return QJsonDocument(array);
}

QStringList namesOf(const QList<NRQ::Cloud::Api::ListingObject>& objects)
{
    QStringList names;
    for (const NRQ::Cloud::Api::ListingObject& object : objects)
        names << object.name();
    return names;
}

} // namespace

// The script is shared by the whole class, so init resets it before every row. list() does its
// work before it returns, which is why the cases check results right after the call without
// waiting.
class CloudListingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(FakeConnection::registerOnce()); }
    void init() { FakeConnection::reset(); }
    // The lookup is static and would otherwise stay in place for later cases. cleanup also runs
    // after a failed check, so a failing case does not leave its lookup behind.
    void cleanup() { CloudListing::setObjectLookup(nullptr); }

    void keys_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("container and folder") << "bucket/docs/" << "/docs/";
        QTest::newRow("container and object") << "bucket/docs/a.txt" << "/docs/a.txt";
        QTest::newRow("leading slash") << "/docs/a.txt" << "/docs/a.txt";
        QTest::newRow("container only") << "bucket/" << "/";
    }

    // Everything before the first slash is the container and is cut off, while the slash stays:
    // "bucket/docs/" gives "/docs/" and "bucket/" gives "/". A path that starts with a slash has
    // no container and is kept whole.
    void keys()
    {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QCOMPARE(CloudListing::keyOf(path), key);
    }

    void selectedObjectsCostNoRequest_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("withId");
        QTest::newRow("BackBlaze") << NRQ::Cloud::TypeName::BackBlaze << true;
        QTest::newRow("other kind") << QString() << false;
    }

    void selectedObjectsCostNoRequest()
    {
        QFETCH(QString, type);
        QFETCH(bool, withId);
        QVariantMap config = FakeConnection::config();
        // The row without a type keeps the type from the fake's own settings.
        if (!type.isEmpty())
            config.insert("CloudType", type);
        // The lookup receives the key without the container, so "c/a/known.txt" is asked for as
        // "/a/known.txt". For other keys it returns an empty entry, which stands for an object the
        // pane knows nothing about.
        CloudListing::setObjectLookup([](const QVariantMap&, const QString& key) {
            if (key == "/a/known.txt")
                return CloudListing::KnownObject{"01.02.2021 03:04:05", "id-1"};
            return CloudListing::KnownObject{};
        });
        CloudListing listing(QUuid::createUuid());
        QSignalSpy completed(&listing, &CloudListing::completed);
        listing.list(config, Selection{{100, "c/a/known.txt"}, {0, "c/a/empty.txt"}}, QString());
        QCOMPARE(FakeConnection::script().listingCalls.load(), 0);
        QCOMPARE(completed.count(), 1);
        // The selected empty object counts as 1, which gives 100 + 1 = 101.
        QCOMPARE(listing.totalSize(), quint64(101));
        QCOMPARE(listing.objects().size(), 2);
        const QJsonObject known = listing.objects().at(0).json();
        QCOMPARE(known.value("Name").toString(), QString("/a/known.txt"));
        QCOMPARE(known.value("TagLastModified").toString(), QString("01.02.2021 03:04:05"));
        // The lookup returns an id in both rows, but it may only reach the object for BackBlaze.
        QCOMPARE(known.contains("fileId"), withId);
        // No id known: listed by name, never with an empty id.
        QVERIFY(!listing.objects().at(1).json().contains("fileId"));
        QVERIFY(!listing.failed());
    }

    void foldersFollowMarkers_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("requests");
        QTest::newRow("empty folder") << 0 << 1;
        QTest::newRow("one page") << 10 << 1;
        QTest::newRow("2500 objects") << 2500 << 3;
    }

    void foldersFollowMarkers()
    {
        QFETCH(int, count);
        QFETCH(int, requests);
        QStringList markers;
        FakeConnection::script().listing = [&](const QString& container, const QString& prefix, QString& marker) {
            // Noted before page() overwrites it, so the list holds the markers as the walk sent
            // them. A wrong container or prefix gets an empty document and fails the object count.
            markers << marker;
            return container == "bucket" && prefix == "/docs/" ? page("/docs/", marker, count) : QJsonDocument();
        };
        QVariantMap config = FakeConnection::config();
        config.insert("ContainerName", "bucket");
        CloudListing listing(QUuid::createUuid());
        QSignalSpy pages(&listing, &CloudListing::finished);
        listing.list(config, Selection{{0, "bucket/docs/"}}, QString());
        QCOMPARE(FakeConnection::script().listingCalls.load(), requests);
        // The finished signal comes once per page, an empty folder's single page included.
        QCOMPARE(pages.count(), requests);
        // Object i has size i, so the total checked further down is count * (count - 1) / 2: 45
        // for 10 objects, 3123750 for 2500.
        QCOMPARE(listing.objects().size(), count);
        if (count == 2500)
            QCOMPARE(markers, QStringList({QString(), "1000", "2000"}));
        // Empty objects inside a folder add nothing.
        QCOMPARE(listing.totalSize(), quint64(count) * quint64(qMax(count - 1, 0)) / 2);
        QVERIFY(!listing.failed());
    }

    void failedPageFailsTheWalk_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("second page fails") << "error";
        QTest::newRow("terminated") << "terminated";
    }

    // The first page succeeds and leaves the marker "1000"; the second request throws. The walk
    // must stop there, at two calls out of a possible three, and being terminated counts as a
    // failure too, so a partial list cannot pass for a complete one.
    void failedPageFailsTheWalk()
    {
        QFETCH(QString, failure);
        FakeConnection::script().listing = [&](const QString&, const QString& prefix, QString& marker) {
            if (!marker.isEmpty()) {
                if (failure == "terminated")
                    throw NRQ::Cloud::Api::Exception::Terminated();
                throw NRQ::Cloud::Api::Exception::Network(7, "connection reset");
            }
            return page(prefix, marker, 2500);
        };
        CloudListing listing(QUuid::createUuid());
        listing.list(FakeConnection::config(), Selection{{0, "bucket/docs/"}}, QString());
        QVERIFY(listing.failed());
        QVERIFY(!listing.errorMessage().isEmpty());
        QCOMPARE(FakeConnection::script().listingCalls.load(), 2);
    }

    void objectsOutsideTheFolderDropped()
    {
        // "/docsx/out.txt" shares the text "/docs" but not "/docs/". The sizes 1, 2 and 4 make
        // every mixture of objects give a different total, so 1 proves that the dropped ones are
        // not counted.
        FakeConnection::script().listing = [](const QString&, const QString&, QString& marker) {
            marker.clear();
            return QJsonDocument(QJsonArray{QJsonObject{{"Name", "/docs/in.txt"}, {"Size", 1}},
                                            QJsonObject{{"Name", "/other/out.txt"}, {"Size", 2}},
                                            QJsonObject{{"Name", "/docsx/out.txt"}, {"Size", 4}}});
        };
        CloudListing listing(QUuid::createUuid());
        listing.list(FakeConnection::config(), Selection{{0, "bucket/docs/"}}, QString());
        QCOMPARE(namesOf(listing.objects()), QStringList{"/docs/in.txt"});
        QCOMPARE(listing.totalSize(), quint64(1));
    }

    void cancelOfItsRowStops()
    {
        const QUuid row = QUuid::createUuid();
        CloudListing listing(row);
        FakeConnection::script().listing = [&](const QString&, const QString& prefix, QString& marker) {
            // Another row's cancel changes nothing; its own stops the walk after this page.
            emit QueueOperationManager::instance()->cancelOperation(QUuid::createUuid());
            // The marker is empty on the first request, so only the foreign cancel is sent and
            // 1000 objects are kept. On the second the row's own cancel arrives during the
            // request, and that page is thrown away: the count stays at 1000, not 2000.
            if (!marker.isEmpty())
                emit QueueOperationManager::instance()->cancelOperation(row);
            return page(prefix, marker, 5000);
        };
        QSignalSpy completed(&listing, &CloudListing::completed);
        listing.list(FakeConnection::config(), Selection{{0, "bucket/docs/"}, {0, "bucket/more/"}}, QString());
        // Two calls also show that the second folder, "bucket/more/", is never asked for.
        QCOMPARE(FakeConnection::script().listingCalls.load(), 2);
        QCOMPARE(listing.objects().size(), 1000);
        QVERIFY(listing.isStopped());
        // A stopped walk still reports its completion, so a caller waiting for the signal is
        // released.
        QVERIFY(completed.count() >= 1);
    }
};

// The test class is declared in this source file and not in a header, so the moc output has to be
// included after it.
SKOVEL_TEST_MAIN(CloudListingTest)
#include "tst_cloudlisting.moc"
