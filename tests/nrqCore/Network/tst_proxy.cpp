#include <QtTest>

#include "Network/proxy.h"

#include <atomic>

using NRQ::Core::Network::Proxy;

namespace {

// A fresh allocation on every call, so each set() frees the texts it replaces.
QString fresh(char c, int length)
{
    return QString(length, QLatin1Char(c));
}

} // namespace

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

    // The application may set the proxy while transfers read it.
    void concurrentSetAndReaders()
    {
        Proxy& proxy = Proxy::instance();
        const int writes = 20000;
        std::atomic<bool> writing{true};
        std::atomic<int> torn{0};
        std::atomic<int> reads{0};

        QThread* writer = QThread::create([&]() {
            for (int i = 0; i < writes; ++i) {
                if (i % 2)
                    proxy.set(true, fresh('a', 9), 3128, fresh('u', 5), fresh('p', 33));
                else
                    proxy.set(false, fresh('b', 257), 8080, fresh('v', 130), fresh('q', 2));
            }
            writing = false;
        });
        QVector<QThread*> readers;
        for (int r = 0; r < 4; ++r) {
            readers.append(QThread::create([&]() {
                do {
                    const QString address = proxy.address();
                    const QString user = proxy.user();
                    const QString password = proxy.password();
                    const uint port = proxy.port();
                    proxy.used();
                    if ((!address.isEmpty() && address != fresh('a', 9) && address != fresh('b', 257))
                        || (!user.isEmpty() && user != fresh('u', 5) && user != fresh('v', 130))
                        || (!password.isEmpty() && password != fresh('p', 33) && password != fresh('q', 2))
                        || (port != 0 && port != 3128 && port != 8080))
                        ++torn;
                    ++reads;
                } while (writing);
            }));
        }
        for (QThread* reader : readers)
            reader->start();
        writer->start();
        writer->wait();
        for (QThread* reader : readers) {
            reader->wait();
            delete reader;
        }
        delete writer;

        QCOMPARE(torn.load(), 0);
        QVERIFY(reads.load() > 0);
        proxy.set(false, QString(), 0, QString(), QString());
    }

    // A transfer takes all fields at once: never the address of one proxy with the port of another.
    void settingsAreOneConsistentRecord()
    {
        Proxy& proxy = Proxy::instance();
        std::atomic<bool> writing{true};
        std::atomic<int> mixed{0};
        QThread* writer = QThread::create([&]() {
            for (int i = 0; i < 20000; ++i) {
                if (i % 2)
                    proxy.set(true, fresh('a', 9), 3128, fresh('u', 5), fresh('p', 33));
                else
                    proxy.set(false, fresh('b', 257), 8080, fresh('v', 130), fresh('q', 2));
            }
            writing = false;
        });
        QThread* reader = QThread::create([&]() {
            do {
                const Proxy::Settings s = proxy.settings();
                const bool first = s.used && s.address == fresh('a', 9) && s.port == 3128
                                   && s.user == fresh('u', 5) && s.password == fresh('p', 33);
                const bool second = !s.used && s.address == fresh('b', 257) && s.port == 8080
                                    && s.user == fresh('v', 130) && s.password == fresh('q', 2);
                const bool initial = !s.used && s.address.isEmpty() && s.port == 0;
                if (!first && !second && !initial)
                    ++mixed;
            } while (writing);
        });
        reader->start();
        writer->start();
        writer->wait();
        reader->wait();
        delete reader;
        delete writer;
        QCOMPARE(mixed.load(), 0);
        proxy.set(false, QString(), 0, QString(), QString());
    }
};

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
