// test-peers: swift
// test-labels: slow
//
// Closing a window that holds no session lock during an upload whose abort never reaches
// the provider: the window copies a file of four parts into a bucket of Swift's s3api through
// a relay that holds the upload in its second part and, behind it, one that holds every abort
// request, and is closed (Yes to the question) once the peer holds the first part. The close
// returns once its wait for the aborts runs out (shortened here), and the upload stays kept
// for the next start, which aborts it at the provider; the history says it was kept because
// the program ended, and then that it was removed.

#include "Core/Operation/abandoneduploads.h"
#include "Foundation/Http/clientcurl.h"

#include "locklesscopy.h"
#include "peers.h"
#include "requestrelay.h"

#include <QSemaphore>

#include <atomic>
#include <memory>
#include <thread>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::Operation::AbandonedUploads;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

const QRegularExpression AbortLine(QStringLiteral("^DELETE \\S*[?&]uploadId="));
// How long a close that still waits for the held abort is given before the hold goes, so
// that the failing test ends.
constexpr int CloseBoundMs = 120000;

} // namespace

class TestMainWindowLocklessAbort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        QVERIFY(m_relay.start(peer.port));
        QString failure;
        QVERIFY2(m_copy.prepare(peer, m_relay.port(), &failure), qPrintable(failure));
    }

    void closeLeavesAHeldAbortKept()
    {
        StartedWindow window;
        QString failure;
        QVERIFY2(m_copy.untilPartStored(*window, &failure), qPrintable(failure));
        const QStringList begun = m_copy.unfinishedUploads();
        QCOMPARE(begun.size(), 1);

        m_relay.hold(QStringLiteral("abort"), AbortLine);
        window->setAbortWaitMs(300);
        // A close that waits for the held abort does not return: the hold goes after a bound
        // and the test fails.
        struct Watch
        {
            QSemaphore returned;
            std::atomic<bool> released{false};
        };
        const auto watch = std::make_shared<Watch>();
        NrqTest::RequestRelay* relay = &m_relay; // lives as long as the test object
        std::thread watchdog([watch, relay] {
            if (!watch->returned.tryAcquire(1, CloseBoundMs)) {
                watch->released = true;
                relay->release(QStringLiteral("abort"));
            }
        });
        const bool closed = closeWithYes(*window, &failure);
        watch->returned.release();
        watchdog.join();
        QVERIFY2(!watch->released, "the close had not returned 120 s after it began, with the abort held at the relay");
        QVERIFY2(closed, qPrintable(failure));

        // The stop of the transfers ends the held request; the upload stays at the provider,
        // kept for the next start.
        AbandonedUploads::waitForAborts();
        const QJsonArray kept = UploadTest::keptAborts();
        QVERIFY2(kept.size() == 1 && kept.first().toObject().value(EventRecord::UploadInfo).toString() == begun.first(),
                 qPrintable(QJsonDocument(kept).toJson()));
        QCOMPARE(m_copy.unfinishedUploads(), begun);
        // The history says why it stays: the program ended, not a refusal of the provider.
        const QString uploadId = begun.first();
        const auto lastWord = [uploadId] {
            QString last;
            for (const QJsonValue& value : NRQ::Skovel::Core::EventManager::instance().load()) {
                const QString text = value.toObject().value(EventRecord::Message).toString();
                if (text.contains(uploadId))
                    last = text;
            }
            return last;
        };
        QVERIFY2(lastWord().contains(QStringLiteral("the program ended before the storage answered"))
                     && lastWord().contains(QStringLiteral("It is kept for the next start"))
                     && !lastWord().contains(QStringLiteral("terminated by user")),
                 qPrintable(lastWord()));
        for (const QJsonValue& value : NRQ::Skovel::Core::EventManager::instance().errors())
            QVERIFY2(!value.toObject().value(EventRecord::Message).toString().contains(uploadId),
                     qPrintable(value.toObject().value(EventRecord::Message).toString()));

        // Transfers run again, as at the next start, whose pass aborts the kept upload: the
        // history's last word on it is its removal.
        NRQ::Cloud::Api::ClientCurl::Terminate = false;
        m_relay.release(QStringLiteral("abort"));
        AbandonedUploads::abortPending();
        QCOMPARE(UploadTest::keptAborts(), QJsonArray());
        QCOMPARE(UploadTest::settledListing([this] { return m_copy.unfinishedUploads(); }, {}), QStringList());
        QVERIFY2(lastWord().contains(QStringLiteral("was removed from the storage")), qPrintable(lastWord()));
    }

private:
    NrqTest::RequestRelay m_relay;
    LocklessCopy m_copy;
};

SKOVEL_TEST_MAIN(TestMainWindowLocklessAbort)
#include "tst_mainwindowlocklessabort.moc"
