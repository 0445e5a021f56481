// The container rule of a Backblaze B2 Default path: "container|id" before the first "/".

#include "GUI/Accounts/backblazepath.h"

#include <QtTest>

class TestBackBlazePath : public QObject
{
    Q_OBJECT

private slots:
    void containerRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("container and id") << "photos|4a48fe8875c6214145260818" << true;
        QTest::newRow("with a slash") << "photos|4a48/" << true;
        QTest::newRow("with folders") << "photos|4a48/2024/june/" << true;
        QTest::newRow("no bar") << "photos/2024/" << false;
        QTest::newRow("bar first") << "|4a48/" << false;
        QTest::newRow("bar last") << "photos|/" << false;
        QTest::newRow("bar only") << "|" << false;
        QTest::newRow("leading slash") << "/photos|4a48/" << false;
        QTest::newRow("bar only after the first slash") << "photos/a|b/" << false;
        QTest::newRow("two bars") << "a|b|c/" << true;
    }

    void containerRule()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        QCOMPARE(NRQ::Skovel::GUI::Settings::BackBlazePath::keepsContainerRule(text), kept);
    }
};

QTEST_GUILESS_MAIN(TestBackBlazePath)

#include "tst_backblazepath.moc"
