// One-shot provider calls: every call ends with exactly one finished() whatever fails
// (a cloud exception, a foreign one, a kind without a connection class), a listing the
// user stopped ends with stopped() only, codes are never cleared, and a wait in CloudCall
// ends at its deadline while the call still runs.

#include "Core/Operation/Cloud/cloudcall.h"
#include "Core/Operation/Cloud/cloudoperation.h"
#include "Foundation/Exception/exception.h"

#include "fakeconnection.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <stdexcept>

using NRQ::Skovel::Core::Operation::Cloud::CloudCall;
using NRQ::Skovel::Core::Operation::Cloud::CloudOperation;
namespace Exception = NRQ::Cloud::Api::Exception;

namespace {

// Builds an array of count objects: entries(2) gives o0 with size 0 and o1 with size 1. The cases
// compare only how many entries arrive, so names and sizes are free to change.
QJsonDocument entries(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QJsonObject{{"Name", QStringLiteral("o%1").arg(i)}, {"Size", i}});
    return QJsonDocument(array);
}

} // namespace

// The fake's script is static and shared by all cases, so each case installs its own behaviour
// before it makes the call. Cases that use CloudOperation directly run the call on the test's
// thread; those that go through CloudCall::run() have it run on a pool thread.
class TestCloudOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(FakeConnection::registerOnce(), "the fake's provider type is taken"); }
    // Runs before every data row too. Some scripts capture locals of their case by reference
    // (calls, callThread), so no script may be left in place for the next one.
    void init() { FakeConnection::reset(); }

    void kindsWithoutConnectionFail_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("unknown name") << "Nonsense";
        QTest::newRow("no type") << QString();
    }

    void kindsWithoutConnectionFail()
    {
        QFETCH(QString, type);
        QVariantMap config{{"CloudId", QUuid::createUuid().toString()}};
        // The "no type" row carries a null string, which leaves the CloudType key out of the map
        // altogether; an empty value under that key would be a different input.
        if (!type.isNull())
            config.insert("CloudType", type);
        // A new operation for each call: the result code stays at 1 once set, so a shared one
        // would let the second and third call pass on the first one's failure.
        for (const QString call : {"containers", "listing", "checkConfig"}) {
            CloudOperation operation(config);
            QVERIFY(!operation.hasClient());
            QSignalSpy finished(&operation, &CloudOperation::finished);
            QString marker;
            QVariantMap settings = config;
            if (call == "containers")
                operation.containers();
            else if (call == "listing")
                operation.listing("c", QString(), marker, "/", 10);
            else
                operation.checkConfig("c", settings);
            // Checked straight after the call returns, with no event loop in between, so the
            // signal has to be emitted during the call even when there is no client to ask.
            QCOMPARE(finished.count(), 1);
            QCOMPARE(operation.resultCode(), 1);
            QVERIFY(!operation.errorMessage().isEmpty());
        }
    }

    void listingPages()
    {
        // An empty marker asks for the first page and gets "page2" back; any other marker gets a
        // null one, which means the last page.
        FakeConnection::script().listing = [](const QString&, const QString&, QString& marker) {
            marker = marker.isEmpty() ? QStringLiteral("page2") : QString();
            return entries(2);
        };
        CloudOperation operation(FakeConnection::config());
        QSignalSpy finished(&operation, &CloudOperation::finished);
        QString marker;
        operation.listing("c", "p/", marker, "/", 2);
        QCOMPARE(operation.marker(), QStringLiteral("page2"));
        QCOMPARE(operation.prefix(), QStringLiteral("p/"));
        QCOMPARE(operation.listingResult().size(), 2);
        operation.listing("c", "p/", marker, "/", 2);
        // The fake gives a null marker only when it was handed a non-empty one, so this also shows
        // that "page2" from the first call reached the second.
        QVERIFY(operation.marker().isNull());
        QCOMPARE(finished.count(), 2);
        QCOMPARE(operation.resultCode(), 0);
    }

    void failuresEndWithOneFinished_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("cloud exception") << 0 << "Access Denied";
        QTest::newRow("standard exception") << 1 << "bad thing";
        // The thrown int carries no text, so its row has an empty message and the text check below
        // is skipped for it.
        QTest::newRow("foreign exception") << 2 << QString();
    }

    void failuresEndWithOneFinished()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        const auto thrower = [kind, message]() {
            if (kind == 0)
                throw Exception::AccessDenied(QByteArray(), message);
            if (kind == 1)
                throw std::runtime_error(message.toStdString());
            // An int has no exception base class, so only a catch-all handler can turn it into a
            // result code and a finished().
            throw 42;
        };
        // The return after thrower() is never reached; it is there because the compiler cannot
        // tell that thrower() always throws.
        FakeConnection::script().listing = [thrower](const QString&, const QString&, QString&) -> QJsonDocument {
            thrower();
            return QJsonDocument();
        };
        FakeConnection::script().checkConfig = [thrower](const QString&, QVariantMap&) { thrower(); };

        for (const QString call : {"containers", "listing", "checkConfig"}) {
            const QVariantMap config = FakeConnection::config();
            CloudOperation operation(config);
            QSignalSpy finished(&operation, &CloudOperation::finished);
            QString marker;
            QVariantMap settings = config;
            // Added to the caller's copy only, after the operation was built from config. If
            // Region shows up in operation.settings() afterwards, the failed check has adopted the
            // caller's map.
            settings.insert("Region", "added");
            if (call == "containers")
                operation.containers();
            else if (call == "listing")
                operation.listing("c", "p/", marker, "/", 10);
            else
                operation.checkConfig("c", settings);
            QCOMPARE(finished.count(), 1);
            QCOMPARE(operation.resultCode(), 1);
            if (!message.isEmpty())
                QVERIFY2(operation.errorMessage().contains(message), qPrintable(operation.errorMessage()));
            QVERIFY(operation.listingResult().isEmpty());
            // A failed check leaves the configuration as it was.
            QVERIFY(!operation.settings().contains("Region"));
        }
    }

    void stoppedListingEndsWithStopped()
    {
        // The return type has to be spelled out: a body that only throws would be deduced as void.
        FakeConnection::script().listing = [](const QString&, const QString&, QString& marker) -> QJsonDocument {
            // Changed before the throw, so that there is a half-made result which the operation
            // must not take over.
            marker = QStringLiteral("never");
            throw Exception::Terminated();
        };
        CloudOperation operation(FakeConnection::config());
        // A value of its own tells an untouched marker from one that was cleared: both would look
        // empty otherwise.
        operation.marker() = QStringLiteral("before");
        QSignalSpy finished(&operation, &CloudOperation::finished);
        QSignalSpy stopped(&operation, &CloudOperation::stopped);
        QString marker;
        operation.listing("c", "p/", marker, "/", 10);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(stopped.count(), 1);
        // A stop sets the same code as a failure, so callers tell the two apart by the signal or
        // the message, not by the code.
        QCOMPARE(operation.resultCode(), 1);
        QCOMPARE(operation.errorMessage(), QStringLiteral("Command is terminated by user"));
        QCOMPARE(operation.marker(), QStringLiteral("before"));
        // The prefix "p/" was passed in but is not kept; after a successful listing, as in
        // listingPages(), it is.
        QVERIFY(operation.prefix().isEmpty());
    }

    void checkConfigCompletesTheConfiguration()
    {
        FakeConnection::script().checkConfig = [](const QString& container, QVariantMap& config) {
            config.insert("Region", container + "-region");
        };
        CloudOperation operation(FakeConnection::config());
        // The check completes this copy, and the operation takes it over on success: "bucket" goes
        // in, and settings() then holds Region "bucket-region".
        QVariantMap settings = operation.settings();
        operation.checkConfig("bucket", settings);
        QCOMPARE(operation.resultCode(), 0);
        QCOMPARE(operation.settings().value("Region").toString(), QStringLiteral("bucket-region"));
    }

    void laterSuccessKeepsTheCode()
    {
        int calls = 0;
        FakeConnection::script().listing = [&calls](const QString&, const QString&, QString&) -> QJsonDocument {
            if (++calls == 1)
                throw Exception::AccessDenied(QByteArray(), QStringLiteral("denied"));
            return entries(1);
        };
        CloudOperation operation(FakeConnection::config());
        QString marker;
        operation.listing("c", QString(), marker, "/", 10);
        operation.listing("c", QString(), marker, "/", 10);
        QCOMPARE(operation.listingResult().size(), 1);
        // The second call delivered its entry, yet the code still tells of the first. Whoever
        // reuses an operation cannot read the latest call's outcome from resultCode().
        QCOMPARE(operation.resultCode(), 1);
    }

    // Uses the real local-folder connection instead of the fake: the prefix "sub/" lists the one
    // file in it, and a root folder that does not exist makes containers() fail.
    void localFolderStorage()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("sub"));
        QFile file(root.filePath("sub/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        const QVariantMap config{{"CloudType", "FileSystem"}, {"CloudId", QUuid::createUuid().toString()}, {"Path", root.path()}};

        CloudOperation containers(config);
        containers.containers();
        QCOMPARE(containers.resultCode(), 0);

        CloudOperation listing(config);
        QString marker;
        listing.listing(QString(), "sub/", marker, "/", 100);
        QCOMPARE(listing.resultCode(), 0);
        QCOMPARE(listing.listingResult().size(), 1);

        QVariantMap missing = config;
        missing.insert("Path", root.filePath("gone"));
        CloudOperation failing(missing);
        failing.containers();
        QCOMPARE(failing.resultCode(), 1);
    }

    void callRunsOnThePoolAndIsWaitedFor()
    {
        Qt::HANDLE callThread = nullptr;
        // Written on the pool's thread and read here only after run() has returned Finished, so
        // the two accesses do not overlap.
        FakeConnection::script().listing = [&callThread](const QString&, const QString&, QString&) {
            callThread = QThread::currentThreadId();
            return entries(3);
        };
        // Becomes null when the operation is deleted, without keeping it alive as another shared
        // pointer would.
        QPointer<CloudOperation> watched;
        {
            const QSharedPointer<CloudOperation> operation = CloudCall::make(FakeConnection::config());
            watched = operation.data();
            const CloudCall::Outcome outcome = CloudCall::run(operation, [](CloudOperation& call) {
                QString marker;
                call.listing("c", QString(), marker, "/", 10);
            });
            QCOMPARE(outcome, CloudCall::Outcome::Finished);
            QCOMPARE(operation->listingResult().size(), 3);
            QVERIFY(callThread != QThread::currentThreadId());
        }
        // The waiter held the last reference: deleted at once, on its own thread.
        QVERIFY(watched.isNull());
    }

    // The wait has to listen for stopped() as well: a stopped listing emits no finished(), so a
    // wait for that alone would last the full 30 seconds and return TimedOut.
    void stoppedCallEndsTheWait()
    {
        FakeConnection::script().listing = [](const QString&, const QString&, QString&) -> QJsonDocument {
            throw Exception::Terminated();
        };
        const QSharedPointer<CloudOperation> operation = CloudCall::make(FakeConnection::config());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(CloudCall::run(operation, [](CloudOperation& call) {
                     QString marker;
                     call.listing("c", QString(), marker, "/", 10);
                 }, 30000),
                 CloudCall::Outcome::Stopped);
        // Well before the deadline: the stop ended the wait.
        QVERIFY(clock.elapsed() < 25000);
    }

    // A call that never answers: the wait ends at its deadline; the call goes on and its
    // one finished() still arrives, after which the operation is released.
    void deadlineEndsTheWait()
    {
        // A failed check must not leave the call blocked, or the process never ends; the call
        // shares what it waits on, as it may still wake from it when the case has ended.
        const auto release = std::make_shared<QSemaphore>();
        // Runs on every way out, including a failed check. When the case passes, the semaphore is
        // released twice, which does no harm as the call acquires it once.
        const auto unblock = qScopeGuard([release]() { release->release(); });
        FakeConnection::script().listing = [release](const QString&, const QString&, QString&) {
            // The semaphore starts at zero, so the call blocks its pool thread here until the case
            // releases it.
            release->acquire();
            return entries(1);
        };
        QPointer<CloudOperation> watched;
        const auto finished = std::make_shared<std::atomic<int>>(0);
        {
            const QSharedPointer<CloudOperation> operation = CloudCall::make(FakeConnection::config());
            watched = operation.data();
            // Counted on the emitting thread, the pool's, which may emit after the case ended.
            connect(operation.data(), &CloudOperation::finished, [finished]() { ++*finished; });
            QElapsedTimer clock;
            clock.start();
            // The marker lives inside the lambda because the call outlasts this wait: a reference
            // to a local of the waiting scope would dangle after the deadline.
            QCOMPARE(CloudCall::run(operation, [](CloudOperation& call) {
                         QString marker;
                         call.listing("c", QString(), marker, "/", 10);
                     }, 300),
                     CloudCall::Outcome::TimedOut);
            // Ten milliseconds of slack, for a wait that wakes slightly early by this clock.
            QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
            // The call never answers: only a wait that ignores its deadline comes near this.
            QVERIFY(clock.elapsed() < 60000);
        }
        // The waiter's reference went with the scope above, so the running call must hold one of
        // its own; otherwise it would go on using a deleted operation.
        QVERIFY(!watched.isNull());
        release->release();
        QTRY_COMPARE_WITH_TIMEOUT(finished->load(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 60000);
        // Asked again once the operation is gone: a deleted object can emit nothing more, so this
        // count is final.
        QCOMPARE(finished->load(), 1);
    }
};

SKOVEL_TEST_MAIN(TestCloudOperation)

#include "tst_cloudoperation.moc"
