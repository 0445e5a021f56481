#include "Exception/exception.h"

#include <QtTest>

class TestException : public QObject
{
    Q_OBJECT

private slots:
    void invalidDataIsCaughtAsItsBases_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("ascii") << QStringLiteral("Wrong container header");
        QTest::newRow("non-ascii") << QStringLiteral("Ошибка: Größe ✓");
        QTest::newRow("empty") << QString();
    }
    void invalidDataIsCaughtAsItsBases()
    {
        QFETCH(QString, message);
        try {
            throw NRQ::Exception::InvalidData(message);
        } catch (const NRQ::Exception::Base& e) {
            QCOMPARE(e.message(), message);
            QCOMPARE(QByteArray(e.what()), message.toUtf8());
        }
        try {
            throw NRQ::Exception::InvalidData(message);
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    void copiesKeepTheirText()
    {
        const char* what = nullptr;
        NRQ::Exception::Base copy(QStringLiteral("placeholder"));
        {
            NRQ::Exception::Base original(QStringLiteral("first"));
            copy = original;
        }
        what = copy.what();
        QCOMPARE(QByteArray(what), QByteArray("first"));
        QCOMPARE(copy.message(), QStringLiteral("first"));
    }
};

QTEST_GUILESS_MAIN(TestException)
#include "tst_exception.moc"
