// What the Endpoint field shows after editing finished (Add: the scheme of the Use SSL box;
// Edit: the typed scheme, which also sets the flag) and after Use SSL is toggled.

#include "GUI/Accounts/endpointtext.h"

#include <QtTest>

namespace EndpointText = NRQ::Skovel::GUI::Settings::EndpointText;

class TestEndpointText : public QObject
{
    Q_OBJECT

private slots:
    void finishedInAdd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("useSsl");
        QTest::addColumn<QString>("shown");
        QTest::newRow("host and port, SSL on") << "s3.example:9000" << true << "https://s3.example:9000";
        QTest::newRow("host and port, SSL off") << "s3.example:9000" << false << "http://s3.example:9000";
        QTest::newRow("http replaced by the box") << "http://s3.example:9000" << true << "https://s3.example:9000";
        QTest::newRow("https replaced by the box") << "https://s3.example" << false << "http://s3.example";
        QTest::newRow("user part dropped") << "user@s3.example:9000" << true << "https://s3.example:9000";
        QTest::newRow("path kept") << "s3.example/base" << true << "https://s3.example/base";
        QTest::newRow("port not a number stays") << "s3.example:abc" << true << "s3.example:abc";
        QTest::newRow("port zero stays") << "s3.example:0" << true << "s3.example:0";
        QTest::newRow("surrounding blanks trimmed") << "  s3.example  " << true << "https://s3.example";
        QTest::newRow("empty stays empty") << "" << true << "";
        QTest::newRow("blanks stay") << "   " << false << "   ";
    }

    void finishedInAdd()
    {
        QFETCH(QString, text);
        QFETCH(bool, useSsl);
        QFETCH(QString, shown);
        QCOMPARE(EndpointText::finishedInAdd(text, useSsl), shown);
    }

    void finishedInEdit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sslBefore");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("sslAfter");
        QTest::newRow("http kept, flag off") << "http://127.0.0.1:8080" << true << "http://127.0.0.1:8080" << false;
        QTest::newRow("https kept, flag on") << "https://s3.example" << false << "https://s3.example" << true;
        QTest::newRow("no scheme gets https") << "127.0.0.1:8080" << false << "https://127.0.0.1:8080" << true;
        QTest::newRow("empty stays, flag unchanged") << "" << false << "" << false;
        QTest::newRow("bad port stays, flag unchanged") << "host:x" << false << "host:x" << false;
    }

    void finishedInEdit()
    {
        QFETCH(QString, text);
        QFETCH(bool, sslBefore);
        QFETCH(QString, shown);
        QFETCH(bool, sslAfter);
        bool useSsl = sslBefore;
        QCOMPARE(EndpointText::finishedInEdit(text, useSsl), shown);
        QCOMPARE(useSsl, sslAfter);
    }

    void schemeSwitched_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("useSsl");
        QTest::addColumn<QString>("shown");
        QTest::newRow("https to http") << "https://s3.example:9000" << false << "http://s3.example:9000";
        QTest::newRow("http to https") << "http://s3.example" << true << "https://s3.example";
        QTest::newRow("no http stays") << "s3.example:9000" << false << "s3.example:9000";
        QTest::newRow("empty stays") << "" << true << "";
        QTest::newRow("http without slashes stays") << "httpbin.example" << true << "httpbin.example";
        QTest::newRow("case-sensitive") << "HTTP://s3.example" << true << "HTTP://s3.example";
    }

    void schemeSwitched()
    {
        QFETCH(QString, text);
        QFETCH(bool, useSsl);
        QFETCH(QString, shown);
        QCOMPARE(EndpointText::schemeSwitched(text, useSsl), shown);
    }
};

QTEST_GUILESS_MAIN(TestEndpointText)

#include "tst_endpointtext.moc"
