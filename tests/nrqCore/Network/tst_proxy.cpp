#include <QtTest>

#include "Network/proxy.h"

using NRQ::Core::Network::Proxy;

class TestProxy : public QObject
{
    Q_OBJECT

private slots:
    void noProxyByDefault()
    {
        const Proxy& p = Proxy::instance();
        QVERIFY(!p.used());
        QVERIFY(p.address().isEmpty());
        QCOMPARE(p.port(), 0u);
        QVERIFY(p.user().isEmpty());
        QVERIFY(p.password().isEmpty());
    }

    void setAssignsAllFields()
    {
        Proxy::instance().set(true, "proxy.local", 3128, "u", "p");
        const Proxy& p = Proxy::instance();
        QVERIFY(p.used());
        QCOMPARE(p.address(), QStringLiteral("proxy.local"));
        QCOMPARE(p.port(), 3128u);
        QCOMPARE(p.user(), QStringLiteral("u"));
        QCOMPARE(p.password(), QStringLiteral("p"));
        Proxy::instance().set(false, QString(), 0, QString(), QString());
        QVERIFY(!Proxy::instance().used());
        QVERIFY(Proxy::instance().password().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
