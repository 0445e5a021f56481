#include "Foundation/Utility/retry.h"

#include "Config/globalconfig.h"

#include <QMutex>
#include <QtTest>

using NRQ::Cloud::Utility::Retry;
using NRQ::Core::GlobalConfig;

namespace {

QStringList g_lines;

void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_lines.append(text);
}

QString lastLineTail()
{
    // Drop the "[ NRC ] [ n ] " prefix.
    const QString line = g_lines.isEmpty() ? QString() : g_lines.last();
    return line.section(QLatin1String("] "), 2);
}

} // namespace

class TestRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("1.nrq.log.info=true"));
        m_previous = qInstallMessageHandler(capture);
    }
    void cleanupTestCase() { qInstallMessageHandler(m_previous); }

    void init()
    {
        g_lines.clear();
        GlobalConfig::instance().setRetryCount(5);
        GlobalConfig::instance().setRetryTimeout(2000);
        GlobalConfig::instance().setSpecialRetryTimeout(1000);
    }

    void zeroPausesTakeTheConfiguredDefaults()
    {
        GlobalConfig::instance().setRetryTimeout(3);
        GlobalConfig::instance().setSpecialRetryTimeout(2);
        Retry retry(QStringLiteral("CloudHttpPrivate"), 0, 0);
        retry.retry();
        QCOMPARE(lastLineTail(), QStringLiteral("CloudHttpPrivate request timeout: 3 msec 1 / 5"));
        retry.retry();
        QCOMPARE(lastLineTail(), QStringLiteral("CloudHttpPrivate request timeout: 6 msec 2 / 5"));
        retry.specialRetry();
        QCOMPARE(lastLineTail(), QStringLiteral("CloudHttpPrivate request special timeout: 2 msec 1 / 500"));
    }

    void givenPauseWinsOverTheDefault()
    {
        GlobalConfig::instance().setSpecialRetryTimeout(1);
        Retry retry(QStringLiteral("B2"), 7, 0);
        retry.retry();
        QCOMPARE(lastLineTail(), QStringLiteral("B2 request timeout: 7 msec 1 / 5"));
        retry.specialRetry();
        QCOMPARE(lastLineTail(), QStringLiteral("B2 request special timeout: 1 msec 1 / 500"));
    }

    void ordinaryBudgetEndsAtTheLimit()
    {
        Retry retry(QStringLiteral("CloudHttpPrivate"), 1, 1);
        QVERIFY(bool(retry));
        for (int i = 1; i <= 4; ++i) {
            retry.retry();
            QVERIFY(bool(retry));
        }
        retry.retry();
        QVERIFY(!bool(retry));
        QCOMPARE(retry.retryCount(), 5u);
        // The fifth pause is five pauses long and comes before the caller gives up.
        QCOMPARE(lastLineTail(), QStringLiteral("CloudHttpPrivate request timeout: 5 msec 5 / 5"));
        QCOMPARE(retry.message(),
                 QStringLiteral("Cannot establish connection to the cloud service, maximum number of retry "
                                "attempts was reached"));
    }

    void specialBudgetEndsOnItsOwn()
    {
        GlobalConfig::instance().setSpecialRetryTimeout(0);
        Retry retry(QStringLiteral("BackBlaze"), 1, 0);
        // A configured special pause of 0 still counts and logs, without sleeping.
        for (int i = 0; i < 499; ++i)
            retry.specialRetry();
        QVERIFY(bool(retry));
        retry.specialRetry();
        QVERIFY(!bool(retry));
        QCOMPARE(retry.retryCount(), 0u);
        QCOMPARE(retry.message(),
                 QStringLiteral("BackBlaze servers are busy. 500 retries done. Please try again later."));
    }

    void pauseHookTakesEveryPauseInsteadOfSleeping()
    {
        // Pauses of an hour would stop the test if they were slept.
        Retry retry(QStringLiteral("B2"), 3600000, 7200000);
        QList<quint32> pauses;
        retry.setPause([&pauses](quint32 ms) { pauses.append(ms); });
        retry.retry();
        retry.retry();
        retry.specialRetry();
        QCOMPARE(pauses, (QList<quint32>{3600000, 7200000, 7200000}));
        QCOMPARE(retry.retryCount(), 2u);
        QCOMPARE(lastLineTail(), QStringLiteral("B2 request special timeout: 7200000 msec 1 / 500"));

        // A null hook puts the sleep back.
        GlobalConfig::instance().setRetryTimeout(1);
        Retry plain(QStringLiteral("x"), 0, 1);
        plain.setPause([&pauses](quint32 ms) { pauses.append(ms); });
        plain.setPause(Retry::Pause());
        plain.retry();
        QCOMPARE(pauses.size(), 3);
    }

    void limitIsReadAtConstruction()
    {
        GlobalConfig::instance().setRetryCount(1);
        Retry one(QStringLiteral("x"), 1, 1);
        GlobalConfig::instance().setRetryCount(5);
        one.retry();
        QVERIFY(!bool(one));
    }

private:
    QtMessageHandler m_previous = nullptr;
};

QTEST_GUILESS_MAIN(TestRetry)
#include "tst_retry.moc"
