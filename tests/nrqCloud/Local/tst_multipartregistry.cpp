/*
 * Checks the bookkeeping of multipart uploads: which part can be placed next, and how uploads are
 * stored and found. Parts are numbered from 1 and are placed in order, while those that come too
 * early wait. The registry finds an upload by root path and id together; insert() creates the id,
 * and adopt() files an upload under an id that already exists. find() fills the caller's object,
 * whereas change() runs a function on the stored entry.
 */
#include "Local/multipartregistry.h"

#include <QUuid>
#include <QtTest>

using NRQ::Cloud::Api::MultipartRegistry;
using NRQ::Cloud::Api::MultipartUpload;

class TestMultipartRegistry : public QObject
{
    Q_OBJECT

private slots:
    void nextNumberFollowsThePlacedParts();
    void placeableWaitingParts_data();
    void placeableWaitingParts();
    void entriesLiveUntilTakenOrRemoved();
    void anIdIsKnownOnItsOwnRootOnly();
};

void TestMultipartRegistry::nextNumberFollowsThePlacedParts()
{
    MultipartUpload upload;
    QCOMPARE(upload.nextNumber(), quint64(1));
    upload.placed.insert(1, MultipartUpload::Placed{0, 10, "a"});
    upload.placed.insert(2, MultipartUpload::Placed{10, 5, "b"});
    // Parts 1 and 2 are placed, so 3 is next; with nothing placed it was 1.
    QCOMPARE(upload.nextNumber(), quint64(3));
}

void TestMultipartRegistry::placeableWaitingParts_data()
{
    QTest::addColumn<QList<quint64>>("placed");
    QTest::addColumn<QList<quint64>>("waiting");
    QTest::addColumn<bool>("placeable");
    // A waiting part is placeable if it is the next number or one already placed. With 1 and 2
    // placed the next is 3, yet a waiting 1 counts because it was sent again. With only 1 placed
    // the next is 2, so 3 and 4 have to stay. One placeable part is enough, as with 1 and 3
    // waiting and nothing placed.
    QTest::newRow("nothing waits") << QList<quint64>{1} << QList<quint64>{} << false;
    QTest::newRow("the next one") << QList<quint64>{1} << QList<quint64>{2} << true;
    QTest::newRow("the first one") << QList<quint64>{} << QList<quint64>{1, 3} << true;
    QTest::newRow("one sent again") << QList<quint64>{1, 2} << QList<quint64>{1} << true;
    QTest::newRow("only later ones") << QList<quint64>{1} << QList<quint64>{3, 4} << false;
}

void TestMultipartRegistry::placeableWaitingParts()
{
    QFETCH(QList<quint64>, placed);
    QFETCH(QList<quint64>, waiting);
    QFETCH(bool, placeable);
    MultipartUpload upload;
    // Default values will do, as the expected results depend on the part numbers alone.
    for (quint64 number : placed)
        upload.placed.insert(number, MultipartUpload::Placed());
    for (quint64 number : waiting)
        upload.waiting.insert(number, MultipartUpload::Waiting());
    QCOMPARE(upload.hasPlaceableWaiting(), placeable);
}

void TestMultipartRegistry::entriesLiveUntilTakenOrRemoved()
{
    const QString root = QStringLiteral("/data/store/");
    MultipartRegistry registry;
    MultipartUpload upload;
    upload.rootPath = root;
    upload.destination = QStringLiteral("f.bin");
    const QByteArray id = registry.insert(upload);
    // The text form of a UUID with braces: 32 hex digits, 4 hyphens and 2 braces make 38.
    QCOMPARE(id.size(), 38);
    QVERIFY(!QUuid(id).isNull());
    // Storing the same upload again makes a second entry under a new id. It is left alone from
    // here on and is the one still counted at the end.
    QVERIFY(registry.insert(upload) != id);
    QCOMPARE(registry.size(), 2);

    // The function's return value decides whether the entry goes: false keeps it along with the
    // new length, true removes it.
    QVERIFY(registry.change(root, id, [](MultipartUpload& entry) {
        entry.length = 42;
        return false;
    }));
    MultipartUpload found;
    QVERIFY(registry.find(root, id, found));
    QCOMPARE(found.length, qint64(42));
    QCOMPARE(found.destination, QStringLiteral("f.bin"));

    // A change that asks for it removes the entry.
    QVERIFY(registry.change(root, id, [](MultipartUpload&) { return true; }));
    QVERIFY(!registry.find(root, id, found));
    // Once the entry is gone, change() reports false whatever the function would return.
    QVERIFY(!registry.change(root, id, [](MultipartUpload&) { return false; }));
    QVERIFY(!registry.take(root, id, found));
    QCOMPARE(registry.size(), 1);
}

void TestMultipartRegistry::anIdIsKnownOnItsOwnRootOnly()
{
    MultipartRegistry registry;
    MultipartUpload upload;
    upload.rootPath = QStringLiteral("/data/one/");
    const QByteArray id = registry.insert(upload);
    const QString other = QStringLiteral("/data/two/");
    MultipartUpload found;
    QVERIFY(!registry.find(other, id, found));
    // The function asks for removal, so if the wrong root were accepted the entry would be gone
    // and the find() on its own root below would fail.
    QVERIFY(!registry.change(other, id, [](MultipartUpload&) { return true; }));
    QVERIFY(!registry.take(other, id, found));
    QVERIFY(registry.find(upload.rootPath, id, found));

    // The same id read back from another folder's records is an upload of its own.
    MultipartUpload adopted;
    adopted.rootPath = other;
    adopted.length = 7;
    QVERIFY(registry.adopt(id, adopted));
    // The pair of root and id is taken by now, so a second adopt() is refused.
    QVERIFY(!registry.adopt(id, adopted));
    QVERIFY(registry.find(other, id, found));
    QCOMPARE(found.length, qint64(7));
    QVERIFY(registry.find(upload.rootPath, id, found));
    // The length is still 0 here and 7 under the other root, so adopting the id there left this
    // entry untouched.
    QCOMPARE(found.length, qint64(0));
    QCOMPARE(registry.size(), 2);
}

QTEST_GUILESS_MAIN(TestMultipartRegistry)
#include "tst_multipartregistry.moc"
