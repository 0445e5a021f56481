#include "Utility/uuid2string.h"

#include <QUuid>
#include <QtTest>

using NRQ::Utitlity::Uuid2String;

class TestUuid2String : public QObject
{
    Q_OBJECT

private slots:
    void forms_data()
    {
        QTest::addColumn<QUuid>("uuid");
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QString>("windows");
        QTest::newRow("null") << QUuid() << "{00000000-0000-0000-0000-000000000000}"
                              << "00000000-0000-0000-0000-000000000000";
        QTest::newRow("fixed") << QUuid("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}")
                               << "{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"
                               << "67c8770b-44f1-410a-ab9a-f9b5446f13ee";
    }
    void forms()
    {
        QFETCH(QUuid, uuid);
        QFETCH(QString, classic);
        QFETCH(QString, windows);
        QCOMPARE(Uuid2String::classic(uuid), classic);
        QCOMPARE(Uuid2String::windows(uuid), windows);
    }

    void windowsFormParsesBack()
    {
        const QUuid uuid = QUuid::createUuid();
        const QString text = Uuid2String::windows(uuid);
        QCOMPARE(text.size(), 36);
        QCOMPARE(QUuid(text), uuid);
        QCOMPARE(Uuid2String::classic(uuid).size(), 38);
    }
};

QTEST_GUILESS_MAIN(TestUuid2String)
#include "tst_uuid2string.moc"
