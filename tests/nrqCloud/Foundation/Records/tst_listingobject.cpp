#include "Foundation/Records/listingobject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using NRQ::Cloud::Api::ListingObject;

class TestListingObject : public QObject
{
    Q_OBJECT

private slots:
    void constructorWritesOnlyGivenKeys_data();
    void constructorWritesOnlyGivenKeys();
    void roundTripThroughJsonText();
    void sizeAcceptsNumberOrText_data();
    void sizeAcceptsNumberOrText();
    void lastModifiedKeepsInstantToTheSecond_data();
    void lastModifiedKeepsInstantToTheSecond();
    void invalidLastModifiedStoredAsNull();
    void byteFieldsStopAtZeroByte_data();
    void byteFieldsStopAtZeroByte();
    void mistypedKeysReadAsEmpty();
    void etagKeyIsCaseSensitive();
};

void TestListingObject::constructorWritesOnlyGivenKeys_data()
{
    QTest::addColumn<QDateTime>("lastModified");
    QTest::addColumn<QByteArray>("fileId");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QStringList>("keys");

    const QDateTime time(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QTest::newRow("bare") << QDateTime() << QByteArray() << QByteArray()
                          << QStringList{"Name", "Size", "isFolder"};
    QTest::newRow("time only") << time << QByteArray() << QByteArray()
                               << QStringList{"Name", "Size", "TagLastModified", "isFolder"};
    QTest::newRow("everything") << time << QByteArray("4_z27c88f1d") << QByteArray("\"9b2cf535f27731c9\"")
                                << QStringList{"Etag", "Name", "Size", "TagLastModified", "fileId", "isFolder"};
}

void TestListingObject::constructorWritesOnlyGivenKeys()
{
    QFETCH(QDateTime, lastModified);
    QFETCH(QByteArray, fileId);
    QFETCH(QByteArray, etag);
    QFETCH(QStringList, keys);

    const ListingObject entry(QStringLiteral("folder/a.txt"), lastModified, 0, fileId, etag, false);
    QCOMPARE(entry.json().keys(), keys);
    QCOMPARE(entry.json().value("Size"), QJsonValue(0));
    QCOMPARE(entry.json().value("isFolder"), QJsonValue(false));
}

void TestListingObject::roundTripThroughJsonText()
{
    const QDateTime time(QDate(2020, 12, 31), QTime(23, 59, 58), Qt::UTC);
    const quint64 size = 5ull * 1024 * 1024 * 1024 + 3;
    const ListingObject written(QStringLiteral("d\u00e9j\u00e0 vu/+%.bin"), time, size, "fid", "etag-1", true);

    QJsonArray listing;
    listing.append(written.json());
    const QByteArray text = QJsonDocument(listing).toJson(QJsonDocument::Compact);
    const ListingObject read(QJsonDocument::fromJson(text).array().first().toObject());

    QCOMPARE(read.name(), written.name());
    QCOMPARE(read.lastModified(), time);
    QCOMPARE(read.size(), size);
    QCOMPARE(read.fileId(), QByteArray("fid"));
    QCOMPARE(read.eTag(), QByteArray("etag-1"));
    QVERIFY(read.isFolder());
}

void TestListingObject::sizeAcceptsNumberOrText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<quint64>("expected");

    QTest::newRow("number") << QJsonValue(1024) << quint64(1024);
    QTest::newRow("text") << QJsonValue(QStringLiteral("1024")) << quint64(1024);
    QTest::newRow("fraction rounds") << QJsonValue(1023.6) << quint64(1024);
    QTest::newRow("2^53 exact") << QJsonValue(9007199254740992.0) << quint64(9007199254740992ull);
    QTest::newRow("text beyond double") << QJsonValue(QStringLiteral("18446744073709551615"))
                                        << quint64(18446744073709551615ull);
    QTest::newRow("not a number") << QJsonValue(QStringLiteral("12kB")) << quint64(0);
    QTest::newRow("negative number") << QJsonValue(-5) << quint64(0);
    QTest::newRow("negative text") << QJsonValue(QStringLiteral("-5")) << quint64(0);
    QTest::newRow("too large") << QJsonValue(1e30) << quint64(0);
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << quint64(0);
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << quint64(0);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << quint64(0);
}

void TestListingObject::sizeAcceptsNumberOrText()
{
    QFETCH(QJsonValue, value);
    QFETCH(quint64, expected);

    QJsonObject json;
    if (!value.isUndefined())
        json.insert("Size", value);
    QCOMPARE(ListingObject(json).size(), expected);
}

void TestListingObject::lastModifiedKeepsInstantToTheSecond_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");

    const QDate date(2019, 7, 1);
    QTest::newRow("utc with ms") << QDateTime(date, QTime(10, 20, 30, 999), Qt::UTC) << "2019-07-01T10:20:30Z";
    QTest::newRow("offset") << QDateTime(date, QTime(10, 20, 30), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
                            << "2019-07-01T10:20:30-03:30";
    QTest::newRow("local") << QDateTime(date, QTime(10, 20, 30), Qt::LocalTime) << "2019-07-01T10:20:30";
}

void TestListingObject::lastModifiedKeepsInstantToTheSecond()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);

    ListingObject entry;
    entry.setLastModified(time);
    QCOMPARE(entry.json().value("TagLastModified").toString(), text);

    const QDateTime read = entry.lastModified();
    QVERIFY(read.isValid());
    QCOMPARE(read.timeSpec(), time.timeSpec());
    QCOMPARE(read.toSecsSinceEpoch(), time.toSecsSinceEpoch());
    QCOMPARE(read.time().msec(), 0);
}

void TestListingObject::invalidLastModifiedStoredAsNull()
{
    ListingObject entry;
    entry.setLastModified(QDateTime(QDate(2020, 1, 1), QTime(1, 1), Qt::UTC));
    entry.setLastModified(QDateTime());
    QVERIFY(entry.json().contains("TagLastModified"));
    QVERIFY(entry.json().value("TagLastModified").isNull());
    QVERIFY(!entry.lastModified().isValid());
    QVERIFY(!ListingObject().lastModified().isValid());
}

void TestListingObject::byteFieldsStopAtZeroByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("stored");

    QTest::newRow("plain") << QByteArray("\"abc\"") << "\"abc\"";
    QTest::newRow("zero byte") << QByteArray("ab\0cd", 5) << "ab";
    QTest::newRow("utf-8") << QByteArray("\xc3\xa9t\xc3\xa9") << QStringLiteral("\u00e9t\u00e9");
    QTest::newRow("null") << QByteArray() << "";
}

void TestListingObject::byteFieldsStopAtZeroByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, stored);

    ListingObject entry;
    entry.setEtag(bytes);
    entry.setFileId(bytes);
    QVERIFY(entry.json().value("Etag").isString());
    QVERIFY(entry.json().value("fileId").isString());
    QCOMPARE(entry.json().value("Etag").toString(), stored);
    QCOMPARE(entry.json().value("fileId").toString(), stored);
    QCOMPARE(entry.eTag(), stored.toUtf8());
    QCOMPARE(entry.fileId(), stored.toUtf8());
}

void TestListingObject::mistypedKeysReadAsEmpty()
{
    const ListingObject entry(QJsonObject{{"Name", 12}, {"isFolder", "true"}, {"Etag", 5}, {"fileId", true},
                                          {"TagLastModified", 1600000000}});
    QVERIFY(entry.name().isEmpty());
    QVERIFY(!entry.isFolder());
    QVERIFY(entry.eTag().isEmpty());
    QVERIFY(entry.fileId().isEmpty());
    QVERIFY(!entry.lastModified().isValid());
    QVERIFY(!ListingObject().isFolder());
}

void TestListingObject::etagKeyIsCaseSensitive()
{
    const ListingObject entry(QJsonObject{{"ETag", "abc"}});
    QVERIFY(entry.eTag().isEmpty());

    ListingObject written;
    written.setEtag("xyz");
    QVERIFY(!written.json().contains("ETag"));
}

QTEST_GUILESS_MAIN(TestListingObject)
#include "tst_listingobject.moc"
