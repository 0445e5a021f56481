#include "Foundation/Records/multipledeleteerrorobject.h"

#include <QJsonDocument>
#include <QtTest>

using NRQ::Cloud::Api::MultipleDeleteErrorObject;

class TestMultipleDeleteErrorObject : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void readsDefaults_data();
    void readsDefaults();
};

void TestMultipleDeleteErrorObject::roundTrip_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("AccessDenied") << int(MultipleDeleteErrorObject::AccessDenied);
    QTest::newRow("InternalError") << int(MultipleDeleteErrorObject::InternalError);
    QTest::newRow("OtherError") << int(MultipleDeleteErrorObject::OtherError);
}

void TestMultipleDeleteErrorObject::roundTrip()
{
    QFETCH(int, code);

    const MultipleDeleteErrorObject written(QStringLiteral("dir/\u00fcber.txt"), QStringLiteral("Access Denied"),
                                            static_cast<MultipleDeleteErrorObject::Code>(code));
    QCOMPARE(written.json().keys(), (QStringList{"code", "message", "name"}));
    QCOMPARE(written.json().value("code"), QJsonValue(code));

    const QByteArray text = QJsonDocument(written.json()).toJson();
    const MultipleDeleteErrorObject read(QJsonDocument::fromJson(text).object());
    QCOMPARE(read.name(), QStringLiteral("dir/\u00fcber.txt"));
    QCOMPARE(read.message(), QStringLiteral("Access Denied"));
    QCOMPARE(int(read.code()), code);
}

void TestMultipleDeleteErrorObject::readsDefaults_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<int>("code");

    QTest::newRow("no code") << QJsonObject{{"name", "a"}} << int(MultipleDeleteErrorObject::AccessDenied);
    QTest::newRow("code as text") << QJsonObject{{"code", "1"}} << int(MultipleDeleteErrorObject::AccessDenied);
    QTest::newRow("unknown value kept") << QJsonObject{{"code", 9}} << 9;
}

void TestMultipleDeleteErrorObject::readsDefaults()
{
    QFETCH(QJsonObject, json);
    QFETCH(int, code);

    const MultipleDeleteErrorObject error(json);
    QCOMPARE(int(error.code()), code);
    QVERIFY(MultipleDeleteErrorObject().name().isEmpty());
    QVERIFY(MultipleDeleteErrorObject().message().isEmpty());
}

QTEST_GUILESS_MAIN(TestMultipleDeleteErrorObject)
#include "tst_multipledeleteerrorobject.moc"
