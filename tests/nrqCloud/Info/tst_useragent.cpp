#include <QtTest>

#include "Info/useragent.h"

#include <QVersionNumber>

using namespace NRQ::Cloud;

class TestUserAgent : public QObject
{
    Q_OBJECT

private slots:
    void fillsSegments_data();
    void fillsSegments();
};

void TestUserAgent::fillsSegments_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("segments");
    QTest::addColumn<QString>("expected");

    const QString two = QStringLiteral("Backup/%1.%2");
    const QString three = QStringLiteral("Backup/%1.%2.%3");
    QTest::newRow("four segments, two used") << two << "3.2.2.132" << 2 << "Backup/3.2";
    QTest::newRow("four segments, three used") << three << "3.2.2.132" << 3 << "Backup/3.2.2";
    QTest::newRow("one segment") << two << "7" << 2 << "Backup/7.0";
    QTest::newRow("two segments, three used") << three << "3.2" << 3 << "Backup/3.2.0";
    QTest::newRow("empty version") << two << "" << 2 << "Backup/0.0";
    QTest::newRow("leading zeros dropped") << two << "03.010" << 2 << "Backup/3.10";
    QTest::newRow("multi-digit") << two << "12.345.6" << 2 << "Backup/12.345";
    QTest::newRow("text around")
        << QStringLiteral("A (%1.%2) (") << "3.2.2.132" << 2 << "A (3.2) (";
}

void TestUserAgent::fillsSegments()
{
    QFETCH(QString, pattern);
    QFETCH(QString, version);
    QFETCH(int, segments);
    QFETCH(QString, expected);
    QCOMPARE(Info::versionedUserAgent(pattern, QVersionNumber::fromString(version), segments),
             expected);
}

QTEST_GUILESS_MAIN(TestUserAgent)
#include "tst_useragent.moc"
