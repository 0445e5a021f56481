/*
 * Checks that ProgressCoalescer merges small byte counts into few reports without losing or
 * inventing a byte. A FakeClock supplies the time, so the 50 ms interval passes only when a test
 * advances it, and the sink handed to a coalescer records what goes out. Reports for a transfer
 * come in pairs, first the null id for the global totals, then the transfer's own id. Several
 * tests let the coalescer leave its scope before they look, since its destructor sends what is
 * still held.
 */
#include "Foundation/Progress/progresscoalescer.h"

#include "fakeclock.h"

#include <QUuid>
#include <QtTest>

#include <memory>

using NRQ::Cloud::Utility::ProgressCoalescer;
using NrqTest::FakeClock;

namespace {

struct Report
{
    QUuid id;
    quint64 downloaded;
    quint64 uploaded;
};

// One step of a transfer: bytes moved, then simulated time passing.
struct Step
{
    quint64 downloaded;
    quint64 uploaded;
    qint64 afterNs;
};

constexpr quint64 MiB = 1024 * 1024;

} // namespace

// Qt Test carries row values as QVariant, which needs these list types declared as metatypes. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<qint64>)

class TestProgressCoalescer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so time and recorded reports start
    // afresh.
    void init()
    {
        m_clock.reset(new FakeClock);
        m_reports.clear();
    }

    void holdsBackUntilIntervalOrByteStep()
    {
        const QUuid id = QUuid::createUuid();
        ProgressCoalescer progress(id, m_clock->now(), sink());
        // 3000 bytes are far below a MiB and no time passes, so neither limit is met.
        progress.add(0, 1000);
        progress.add(0, 2000);
        QVERIFY(m_reports.isEmpty());
        m_clock->advanceMs(49);
        progress.add(0, 1);
        QVERIFY(m_reports.isEmpty());
        m_clock->advanceMs(1);
        // At 50 ms this call releases all that was held together with its own bytes: 1000 + 2000 +
        // 1 + 10 = 3011 up and 5 down.
        progress.add(5, 10);
        // The global totals first, then the transfer; the same increments to both.
        QCOMPARE(m_reports.size(), 2);
        QVERIFY(m_reports.at(0).id.isNull());
        QCOMPARE(m_reports.at(1).id, id);
        for (const Report& r : qAsConst(m_reports)) {
            QCOMPARE(r.downloaded, quint64(5));
            QCOMPARE(r.uploaded, quint64(3011));
        }
        // A MiB goes out at once, whatever the clock says.
        progress.add(MiB - 1, 0);
        QCOMPARE(m_reports.size(), 2);
        // MiB - 1 plus 1 reaches the step exactly, so the limit is inclusive. The clock has not
        // moved since the last report, which leaves the byte count as the only trigger.
        progress.add(1, 0);
        QCOMPARE(m_reports.size(), 4);
        QCOMPARE(m_reports.at(3).downloaded, MiB);
    }

    void finalCountIsExact_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QList<Step> small;
        for (int i = 0; i < 5000; ++i)
            small.append({0, 1024, 100000}); // 1 KiB each 0.1 ms: the local-folder pattern
        QTest::newRow("many small uploads") << small;
        QList<Step> windows;
        for (int i = 0; i < 300; ++i)
            windows.append({25600, 0, 3 * FakeClock::Ms});
        QTest::newRow("download windows") << windows;
        // Each step is above a MiB while no time passes, so only the byte limit can release these.
        QList<Step> large;
        for (int i = 0; i < 7; ++i)
            large.append({0, 3 * MiB + 17, 0});
        QTest::newRow("large steps, clock frozen") << large;
        QList<Step> slow;
        for (int i = 0; i < 20; ++i)
            slow.append({7, 11, 200 * FakeClock::Ms});
        QTest::newRow("slow transfer") << slow;
        QTest::newRow("one byte") << QList<Step>{{1, 0, 0}};
    }

    void finalCountIsExact()
    {
        QFETCH(QList<Step>, steps);
        const QUuid id = QUuid::createUuid();
        quint64 downloaded = 0;
        quint64 uploaded = 0;
        qint64 duration = 0;
        {
            ProgressCoalescer progress(id, m_clock->now(), sink());
            for (const Step& step : qAsConst(steps)) {
                progress.add(step.downloaded, step.uploaded);
                downloaded += step.downloaded;
                uploaded += step.uploaded;
                m_clock->advanceNs(step.afterNs);
                duration += step.afterNs;
            }
            // The block closes after this flush, so the sums below would also catch bytes that the
            // destructor sent a second time.
            progress.flush();
            QVERIFY(!m_reports.isEmpty());
        }
        quint64 sentDown = 0;
        quint64 sentUp = 0;
        quint64 globalDown = 0;
        quint64 globalUp = 0;
        int transferReports = 0;
        for (const Report& r : qAsConst(m_reports)) {
            if (r.id.isNull()) {
                globalDown += r.downloaded;
                globalUp += r.uploaded;
            } else {
                QCOMPARE(r.id, id);
                sentDown += r.downloaded;
                sentUp += r.uploaded;
                ++transferReports;
            }
        }
        QCOMPARE(sentDown, downloaded);
        QCOMPARE(sentUp, uploaded);
        QCOMPARE(globalDown, downloaded);
        QCOMPARE(globalUp, uploaded);
        // At most one report per 50 ms and one per MiB, and the last one.
        const qint64 bound = duration / (50 * FakeClock::Ms) + qint64((downloaded + uploaded) / MiB) + 1;
        QVERIFY2(transferReports <= bound, qPrintable(QStringLiteral("%1 reports, bound %2").arg(transferReports).arg(bound)));
    }

    void nullIdReportsOnlyTheTotals()
    {
        ProgressCoalescer progress(QUuid(), m_clock->now(), sink());
        // A null id names no transfer, so the usual pair shrinks to the one report for the totals.
        progress.add(10, 20);
        progress.flush();
        QCOMPARE(m_reports.size(), 1);
        QVERIFY(m_reports.first().id.isNull());
        // Nothing held back: flushing again sends nothing.
        progress.flush();
        QCOMPARE(m_reports.size(), 1);
    }

    void everyTransferEndsWithItsReport()
    {
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        {
            ProgressCoalescer progress(first, m_clock->now(), sink());
            progress.add(0, 300);
            // A new transfer first sends what the former one still held.
            progress.start(second);
            // The second transfer has moved no bytes yet. The 300 belong to the first, so start()
            // must send them before it switches the id.
            QCOMPARE(m_reports.size(), 2);
            QCOMPARE(m_reports.at(1).id, first);
            QCOMPARE(m_reports.at(1).uploaded, quint64(300));
            QCOMPARE(progress.id(), second);
            progress.add(40, 0);
        }
        // Going out of scope sends the rest.
        QCOMPARE(m_reports.size(), 4);
        QCOMPARE(m_reports.at(3).id, second);
        QCOMPARE(m_reports.at(3).downloaded, quint64(40));
    }

    void takeBackGoesFirstAgainstWhatIsHeldBack_data()
    {
        // Amounts are unsigned in both directions of the call; only the resulting reports carry a
        // sign.
        QTest::addColumn<quint64>("added");
        QTest::addColumn<bool>("flushed");
        QTest::addColumn<quint64>("takenBack");
        // The increments the transfer's reports carry, the flush at the end included.
        QTest::addColumn<QList<qint64>>("reports");
        QTest::newRow("all of it held back: nothing goes out")
            << quint64(1000) << false << quint64(1000) << QList<qint64>{};
        // 1000 held less 400 leaves 600, so the sink sees a smaller report and no negative one.
        QTest::newRow("part of it held back: the rest goes out")
            << quint64(1000) << false << quint64(400) << QList<qint64>{600};
        // After the flush nothing is held to subtract from, so the bytes have to go out as a
        // negative increment.
        QTest::newRow("sent already: taken back at once")
            << quint64(1000) << true << quint64(1000) << QList<qint64>{1000, -1000};
        // 3 MiB pass the byte step and leave within add() already, so the flush behind it must not
        // add another report.
        QTest::newRow("sent already, part of it")
            << quint64(3 * MiB) << true << quint64(MiB + 5) << QList<qint64>{qint64(3 * MiB), -qint64(MiB + 5)};
    }

    void takeBackGoesFirstAgainstWhatIsHeldBack()
    {
        QFETCH(quint64, added);
        QFETCH(bool, flushed);
        QFETCH(quint64, takenBack);
        QFETCH(QList<qint64>, reports);
        const QUuid id = QUuid::createUuid();
        // Both lists stand outside the block because the destructor still calls the sink, which
        // appends to them.
        QList<qint64> transfer;
        QList<qint64> totals;
        {
            // The parameters are signed here, unlike those of sink(), so that negative increments
            // arrive as such.
            ProgressCoalescer progress(id, m_clock->now(), [&](const QUuid& to, qint64 downloaded, qint64 uploaded) {
                QCOMPARE(downloaded, qint64(0));
                (to.isNull() ? totals : transfer).append(uploaded);
            });
            progress.add(0, added);
            if (flushed)
                progress.flush();
            progress.takeBack(0, takenBack);
        }
        QCOMPARE(transfer, reports);
        // The global totals get the same reports.
        QCOMPARE(totals, reports);
    }

private:
    // The lambda captures this; the test object and its list outlive the coalescers, which are
    // locals of the tests.
    ProgressCoalescer::Sink sink()
    {
        return [this](const QUuid& id, quint64 downloaded, quint64 uploaded) {
            m_reports.append({id, downloaded, uploaded});
        };
    }

    std::unique_ptr<FakeClock> m_clock;
    QList<Report> m_reports;
};

QTEST_GUILESS_MAIN(TestProgressCoalescer)
#include "tst_progresscoalescer.moc"
