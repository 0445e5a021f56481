#include "Utility/stringfilters.h"

#include <QtTest>

using NRQ::Utility::StringFilters;

class TestStringFilters : public QObject
{
    Q_OBJECT

private slots:
    void prefixFilter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("every listed character") << "a/b:c*?<>|d" << "abcd";
        QTest::newRow("backslash and quote") << "a\\b\"c" << "abc";
        QTest::newRow("all nine only") << "/\\:*?\"><|" << "";
        QTest::newRow("repeated") << "//a::b||" << "ab";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("allowed punctuation kept") << "a.b-c_d e(1)[2]{3}'#%&+,;=@!~" << "a.b-c_d e(1)[2]{3}'#%&+,;=@!~";
        QTest::newRow("non-latin kept") << QString::fromUtf8("f\xc3\xa9/\xe6\x96\x87") << QString::fromUtf8("f\xc3\xa9\xe6\x96\x87");
    }
    void prefixFilter()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StringFilters::prefixFilter(input), expected);
    }

    void removeTrailingChar_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QChar>("c");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two slashes") << "a//" << QChar('/') << "a";
        QTest::newRow("only slashes") << "///" << QChar('/') << "";
        QTest::newRow("empty") << "" << QChar('/') << "";
        QTest::newRow("none trailing") << "abc" << QChar('/') << "abc";
        QTest::newRow("inner kept") << "/a/b/" << QChar('/') << "/a/b";
        QTest::newRow("other char") << "name..." << QChar('.') << "name";
        QTest::newRow("only trailing run") << "a.b." << QChar('.') << "a.b";
    }
    void removeTrailingChar()
    {
        QFETCH(QString, input);
        QFETCH(QChar, c);
        QFETCH(QString, expected);
        QCOMPARE(StringFilters::removeTrailingChar(input, c), expected);
    }

    void escape_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quote") << "a\"b" << "a\\\"b";
        QTest::newRow("backslash") << "a\\b" << "a\\\\b";
        QTest::newRow("backslash before quote") << "\\\"" << "\\\\\\\"";
        QTest::newRow("at both ends") << "\"x\"" << "\\\"x\\\"";
        QTest::newRow("plain") << "a b/c'd" << "a b/c'd";
        QTest::newRow("empty") << "" << "";
    }
    void escape()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StringFilters::escape(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestStringFilters)
#include "tst_stringfilters.moc"
