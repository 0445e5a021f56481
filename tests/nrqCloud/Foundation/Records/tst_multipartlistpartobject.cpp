#include "Foundation/Records/multipartlistpartobject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using NRQ::Cloud::Api::MultipartListPartObject;

class TestMultipartListPartObject : public QObject
{
    Q_OBJECT

private slots:
    void settersStoreDecimalText_data();
    void settersStoreDecimalText();
    void readsNumbersAndTexts_data();
    void readsNumbersAndTexts();
    void etagKeyIsCaseSensitive();
    void roundTripThroughJsonText();
};

void TestMultipartListPartObject::settersStoreDecimalText_data()
{
    QTest::addColumn<quint64>("partNumber");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("partText");
    QTest::addColumn<QString>("sizeText");

    QTest::newRow("typical") << quint64(7) << quint64(5242880) << "7" << "5242880";
    QTest::newRow("zero") << quint64(0) << quint64(0) << "0" << "0";
    QTest::newRow("largest") << quint64(10000) << quint64(18446744073709551615ull) << "10000"
                             << "18446744073709551615";
}

void TestMultipartListPartObject::settersStoreDecimalText()
{
    QFETCH(quint64, partNumber);
    QFETCH(quint64, size);
    QFETCH(QString, partText);
    QFETCH(QString, sizeText);

    MultipartListPartObject part;
    part.setPartNumber(partNumber);
    part.setSize(size);
    QCOMPARE(part.json().value("PartNumber"), QJsonValue(partText));
    QCOMPARE(part.json().value("Size"), QJsonValue(sizeText));
    QCOMPARE(part.partNumber(), partNumber);
    QCOMPARE(part.size(), size);
}

void TestMultipartListPartObject::readsNumbersAndTexts_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<quint64>("partNumber");
    QTest::addColumn<quint64>("size");

    QTest::newRow("numbers") << QJsonObject{{"PartNumber", 7}, {"Size", 5242880}} << quint64(7) << quint64(5242880);
    QTest::newRow("texts") << QJsonObject{{"PartNumber", "7"}, {"Size", "5242880"}} << quint64(7) << quint64(5242880);
    QTest::newRow("missing") << QJsonObject{} << quint64(0) << quint64(0);
    QTest::newRow("garbage") << QJsonObject{{"PartNumber", "seven"}, {"Size", QJsonArray{1}}} << quint64(0)
                             << quint64(0);
    QTest::newRow("negative") << QJsonObject{{"PartNumber", -1}, {"Size", "-1"}} << quint64(0) << quint64(0);
}

void TestMultipartListPartObject::readsNumbersAndTexts()
{
    QFETCH(QJsonObject, json);
    QFETCH(quint64, partNumber);
    QFETCH(quint64, size);

    const MultipartListPartObject part(json);
    QCOMPARE(part.partNumber(), partNumber);
    QCOMPARE(part.size(), size);
    QCOMPARE(part.json(), json);
}

void TestMultipartListPartObject::etagKeyIsCaseSensitive()
{
    QVERIFY(MultipartListPartObject(QJsonObject{{"Etag", "abc"}}).eTag().isEmpty());
    QCOMPARE(MultipartListPartObject(QJsonObject{{"ETag", "abc"}}).eTag(), QByteArray("abc"));

    MultipartListPartObject part;
    part.setEtag(QByteArray());
    QCOMPARE(part.json().value("ETag"), QJsonValue(QStringLiteral("")));
}

void TestMultipartListPartObject::roundTripThroughJsonText()
{
    MultipartListPartObject part;
    part.setPartNumber(3);
    part.setSize(9007199254740993ull); // 2^53 + 1: not exact as a JSON number
    part.setEtag("\"d41d8cd98f00b204e9800998ecf8427e\"");

    const QByteArray text = QJsonDocument(part.json()).toJson();
    const MultipartListPartObject read(QJsonDocument::fromJson(text).object());
    QCOMPARE(read.partNumber(), quint64(3));
    QCOMPARE(read.size(), quint64(9007199254740993ull));
    QCOMPARE(read.eTag(), QByteArray("\"d41d8cd98f00b204e9800998ecf8427e\""));
}

QTEST_GUILESS_MAIN(TestMultipartListPartObject)
#include "tst_multipartlistpartobject.moc"
