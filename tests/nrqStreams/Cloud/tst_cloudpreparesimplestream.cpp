// The prepared whole-object stream over the local-folder connection: nothing is
// readable before the download is complete, a failed or wrong-sized download ends
// every wait with an error and can be started again, waits in the stream's own
// thread and in another one end; over a scripted S3 server, a stream destroyed while
// its download runs leaves the download to finish into a file that still exists.

#include "cloudstreamfixture.h"

#include "Cloud/cloudpreparesimplestream.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/operationmanager.h"
#include "Stream/unsupportedoperation.h"

#include <QSignalSpy>
#include <QtTest>

#include <future>

using NRQ::Stream::Cloud::CloudPrepareSimpleStream;
using namespace CloudStreamTest;

namespace {
// Milliseconds, so one minute: the limit for a single wait or poll, after which a completion that
// does not arrive becomes a test failure instead of a hang.
constexpr int WaitMs = 60000;
}

class TestCloudPrepareSimpleStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_storage;
    QTemporaryDir m_parts;
    QVariantMap m_account;
    // 3145745 bytes: 48 times the 65536 passed to readToEnd in readsTheObjectOnceReady, with 17
    // bytes left over, so the size is no multiple of that number.
    const QByteArray m_content = objectBytes(3 * 1024 * 1024 + 17);
    const QString m_key = QStringLiteral("/object.bin");

    // Files made from this template land in m_parts, and QTemporaryDir removes that folder when
    // the test object is destroyed.
    QString partTemplate() const { return m_parts.filePath(QStringLiteral("part-XXXXXX")); }

private slots:
    // QtTest runs this once before the tests and skips them if it fails. The folders are checked
    // first because the account and the stored object are both built on their paths.
    void initTestCase()
    {
        QVERIFY(m_storage.isValid() && m_parts.isValid());
        NRQ::Cloud::OperationManager::setThreadCount(3);
        m_account = localAccount(m_storage.path());
        QVERIFY(storeLocal(m_storage.path(), m_key, m_content));
    }

    // Runs after every test function and data row, so an operation or stream left behind is
    // charged to the test that left it. The order matters: pending deletions first, then the
    // running operations, then the count of streams, which is compared once without waiting.
    void cleanup()
    {
        // Objects released with deleteLater() go away when their DeferredDelete event is
        // delivered. A test function that has returned runs no event loop of its own, so the
        // events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
        QCOMPARE(NRQ::Cloud::StreamManager::instance().count(), 0);
    }

    void nothingIsReadableBeforeReady()
    {
        CloudPrepareSimpleStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // The download's end arrives through this thread's event loop, which has not run yet.
        QVERIFY(!stream.readyToRead());
        // Until the download is complete a read gives nothing and both seek(0) and reset() are
        // refused, even though position 0 is where the stream stands.
        QCOMPARE(stream.read(10), QByteArray());
        QVERIFY(!stream.seek(0));
        QVERIFY(!stream.reset());
        // Size and position are both 0 here, yet atEnd() must be false. Otherwise a loop that
        // reads until atEnd() would take an unfinished download for an empty object.
        QVERIFY(!stream.atEnd());
        QCOMPARE(stream.size(), qint64(0));
        QCOMPARE(stream.pos(), qint64(0));
        QVERIFY(!stream.waitForReadyRead(0));
        // Another negative number is not a wait without limit: -2 must return false at once, while
        // -1 waits until the download ends.
        QVERIFY(!stream.waitForReadyRead(-2));
        // The same stream then becomes ready, which shows that the refusals above came from the
        // unfinished download and not from a failure.
        QVERIFY(stream.waitForReadyRead(WaitMs));
    }

    void readsTheObjectOnceReady()
    {
        CloudPrepareSimpleStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        // The spy is attached before open(), so a readyRead emitted at any moment after it is
        // counted.
        QSignalSpy ready(&stream, &QIODevice::readyRead);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // Nothing else runs this thread's event loop here, so the wait itself has to let the
        // completion through. If it merely blocked, it would not return.
        QVERIFY(stream.waitForReadyRead(-1));
        QVERIFY(stream.readyToRead());
        QCOMPARE(ready.count(), 1);
        // Once the stream is ready, a wait with no time at all succeeds too.
        QVERIFY(stream.waitForReadyRead(0));
        QCOMPARE(stream.size(), qint64(m_content.size()));
        QVERIFY(readToEnd(stream, 65536) == m_content);
        QVERIFY(stream.atEnd());
        QVERIFY(stream.seek(1000));
        QVERIFY(stream.read(24) == m_content.mid(1000, 24));
        // The position just behind the last byte, 3145745, is a valid target and counts as the
        // end; 3145746 is refused.
        QVERIFY(stream.seek(m_content.size()));
        QVERIFY(stream.atEnd());
        QVERIFY(!stream.seek(m_content.size() + 1));
        QVERIFY(stream.reset());
        QVERIFY(stream.read(8) == m_content.left(8));
        // A second open makes no second download.
        QVERIFY(!stream.open(QIODevice::ReadOnly));
    }

    // With size 0 a ready stream is at its end from the start, the opposite of what atEnd()
    // reports before the download is complete.
    void emptyObject()
    {
        QVERIFY(storeLocal(m_storage.path(), QStringLiteral("/empty.bin"), QByteArray()));
        CloudPrepareSimpleStream stream(m_account, QStringLiteral("/empty.bin"), 0, partTemplate());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        QVERIFY(stream.atEnd());
        QCOMPARE(stream.readAll(), QByteArray());
    }

    void waitOfAStreamNotOpen()
    {
        CloudPrepareSimpleStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        // ignoreMessage() does more than silence the output: the test fails if no matching message
        // appears. The wait must return at once even with -1, since no download is running that
        // could end it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("waitForReadyRead\\(\\) is not allowed")));
        QVERIFY(!stream.waitForReadyRead(-1));
    }

    void failedDownloadEndsTheWaitAndStartsAgain()
    {
        // Nothing is stored under this key yet, so the first download fails. The object is stored
        // between the two opens, and the same stream then finds it.
        const QString key = QStringLiteral("/later.bin");
        CloudPrepareSimpleStream stream(m_account, key, quint64(m_content.size()), partTemplate());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load data for stream:")));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // With no time limit, the failure alone can end this wait.
        QVERIFY(!stream.waitForReadyRead(-1));
        // A failure closes the stream, and open() then works again on the same object. After a
        // successful download a second open() is refused.
        QVERIFY(!stream.isOpen());
        QVERIFY(!stream.readyToRead());
        QVERIFY(!stream.errorString().isEmpty());
        // A new open makes a new file.
        QVERIFY(storeLocal(m_storage.path(), key, m_content));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        QVERIFY(stream.readAll() == m_content);
    }

    void downloadOfAnotherLengthFails_data()
    {
        QTest::addColumn<qint64>("size");
        // The stream is told 3145746 bytes while 3145745 are stored; the next row tells it
        // 3145744. A difference of one byte in either direction must fail the download.
        QTest::newRow("object shorter") << qint64(m_content.size() + 1);
        QTest::newRow("object longer") << qint64(m_content.size() - 1);
    }

    void downloadOfAnotherLengthFails()
    {
        QFETCH(qint64, size);
        CloudPrepareSimpleStream stream(m_account, m_key, quint64(size), partTemplate());
        // The pattern also asks for "bytes" after the common prefix, so a load error whose text
        // lacks that word does not satisfy it.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load data for stream:.*bytes")));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.waitForReadyRead(WaitMs));
        QVERIFY(!stream.isOpen());
        QCOMPARE(stream.read(1), QByteArray());
    }

    void waitInAnotherThread()
    {
        CloudPrepareSimpleStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // std::launch::async forces a real second thread; the default policy may put the call off
        // until get() and run it in this one. The future is declared after the stream and its
        // destructor waits for the call, so the stream outlives the other thread even if a check
        // returns early.
        std::future<bool> waited = std::async(std::launch::async, [&stream] { return stream.waitForReadyRead(-1); });
        // This thread delivers the completion.
        QTRY_VERIFY_WITH_TIMEOUT(stream.readyToRead(), WaitMs);
        // Asked for after the stream is ready: blocking in get() earlier would stop the event loop
        // that the other thread's wait depends on.
        QVERIFY(waited.get());
    }

    void failureEndsAWaitInAnotherThread()
    {
        CloudPrepareSimpleStream stream(m_account, QStringLiteral("/missing.bin"), 10, partTemplate());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load data for stream:")));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        std::future<bool> waited = std::async(std::launch::async, [&stream] { return stream.waitForReadyRead(-1); });
        // The stream closes when its download fails, so this thread runs its event loop until
        // isOpen() turns false and collects the other thread's answer afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!stream.isOpen(), WaitMs);
        QVERIFY(!waited.get());
    }

    void wrongModeBlocksLaterOpens()
    {
        CloudPrepareSimpleStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        QVERIFY_EXCEPTION_THROWN(stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered),
                                 NRQ::Stream::Exception::UnsupportedOperation);
        // The open that threw has used up the stream: a correct mode afterwards returns false,
        // without an exception.
        QVERIFY(!stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.isOpen());
    }

    void emptyConfigurationDoesNotOpen()
    {
        CloudPrepareSimpleStream stream(QVariantMap(), m_key, 10, partTemplate());
        QVERIFY(!stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.isOpen());
    }

    void unusableTemplateDoesNotOpen()
    {
        // The parent folders do not exist, so the file cannot be created and open() itself fails,
        // with no download left to wait for.
        CloudPrepareSimpleStream stream(m_account, m_key, 10, m_parts.filePath(QStringLiteral("no/such/folder/XXXXXX")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on create temporary file")));
        QVERIFY(!stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.isOpen());
    }

    void destroyedWhileTheDownloadRuns()
    {
        ScriptedObject object(objectBytes(200000));
        QVERIFY(object.server().isListening());
        // The reply is held back before the stream opens, so the download cannot finish before the
        // stream is deleted.
        object.hold();
        auto* stream = new CloudPrepareSimpleStream(object.account(), QStringLiteral("/object.bin"), 200000,
                                                    partTemplate());
        QVERIFY(stream->open(QIODevice::ReadOnly));
        // Deleting before the request has reached the server could miss the case under test, a
        // download that is already running.
        QVERIFY(object.server().waitForRequests(1, WaitMs));
        delete stream;
        // The worker writes the reply into the file after the stream is gone.
        object.release();
        // The count falls to 0 when the operation has ended, here with no stream left to receive
        // the result.
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
    }
};

QTEST_GUILESS_MAIN(TestCloudPrepareSimpleStream)
#include "tst_cloudpreparesimplestream.moc"
