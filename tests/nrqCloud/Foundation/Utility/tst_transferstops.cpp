// The pause a retry sits out for a transfer: a stop of that transfer, or of the pausing
// thread's call, ends it; a stop of another transfer does not.

#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/transferstops.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Cloud::Utility::CallStop;
using NRQ::Cloud::Utility::TransferStops;

namespace {

// Far longer than any bound below: a pause that is sat out shows as a thread that never ends.
constexpr quint32 LongPauseMs = 30 * 60 * 1000;
constexpr int BoundMs = 120000;

} // namespace

class TestTransferStops : public QObject
{
    Q_OBJECT

private slots:
    void stopEndsThePause_data()
    {
        QTest::addColumn<bool>("byCall"); // the thread's call stop rather than the transfer's
        QTest::addColumn<bool>("beforehand"); // stopped before the pause begins
        QTest::newRow("transfer stopped during the pause") << false << false;
        QTest::newRow("transfer stopped before the pause") << false << true;
        QTest::newRow("call stopped during the pause") << true << false;
    }

    void stopEndsThePause()
    {
        QFETCH(bool, byCall);
        QFETCH(bool, beforehand);
        const QUuid transfer = QUuid::createUuid();
        const CallStop call;
        if (beforehand)
            TransferStops::stop(transfer);
        // Owned by the thread's lambda: nothing the thread touches lives on this stack.
        auto started = std::make_shared<QSemaphore>();
        QThread* pausing = QThread::create([transfer, call, started]() {
            const CallStop::Scope scope(call);
            started->release();
            TransferStops::pause(transfer, LongPauseMs);
        });
        QSignalSpy finished(pausing, &QThread::finished);
        pausing->start();
        QVERIFY(started->tryAcquire(1, BoundMs));
        if (!beforehand) {
            if (byCall)
                call.raise();
            else
                TransferStops::stop(transfer);
        }
        const bool ended = pausing->isFinished() || finished.wait(BoundMs);
        if (!ended) {
            // Not left running behind the next case: the pause is ended by its call stop.
            call.raise();
            pausing->wait();
        }
        delete pausing;
        QVERIFY2(ended, "the pause went on after the stop");
    }

    void otherTransfersStopLeavesThePause()
    {
        const QUuid transfer = QUuid::createUuid();
        TransferStops::stop(QUuid::createUuid());
        QElapsedTimer paused;
        paused.start();
        TransferStops::pause(transfer, 300);
        QVERIFY2(paused.elapsed() >= 250, qPrintable(QString::number(paused.elapsed())));
        QVERIFY(!TransferStops::isStopped(transfer));
    }
};

QTEST_GUILESS_MAIN(TestTransferStops)
#include "tst_transferstops.moc"
