// The prepared multi-part stream: its part boundaries (inside the object, the last
// part ending at the object's last byte), parallel parts joined over the local-folder
// connection and read across their boundaries; over the S3 connection on a scripted
// server: each part asks for exactly its bytes, a part cut off or answered short fails
// the stream and a later open fetches only that part, and a stream destroyed while
// its parts download lets them finish into files that still exist.

#include "cloudstreamfixture.h"

#include "Cloud/cloudpreparemultistream.h"
#include "Config/globalconfig.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Engine/operationmanager.h"
#include "Stream/unsupportedoperation.h"

#include <QSignalSpy>
#include <QtTest>

using NRQ::Stream::Cloud::CloudPrepareMultiStream;
using namespace CloudStreamTest;
using Ranges = QVector<QPair<quint64, quint64>>;

// The alias is needed here: the comma inside QPair<quint64, quint64> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Ranges)

namespace {

// An upper limit for waits that should end much sooner, so a hang fails the test instead of
// blocking the run.
constexpr int WaitMs = 60000;
// The smallest part size the stream uses, 10 * 1024 * 1024 bytes. Object sizes below are built
// from it, so the number of parts can be read off the expression: 2 * MiB10 + 5 gives two full
// parts and one of five bytes.
constexpr quint64 MiB10 = 10485760;

// Turns the stream's ranges into pairs that QCOMPARE can compare, with both ends inclusive. A
// range with an open end is left out, so the result has fewer entries than expected and the
// comparison fails.
Ranges pairsOf(const QVector<Extensions::Range<quint64>>& ranges)
{
    Ranges pairs;
    for (const auto& range : ranges) {
        // A range that left out an end would not be one of the object's parts.
        if (range.includeBegin && range.includeEnd)
            pairs.append(qMakePair(range.begin, range.end));
    }
    return pairs;
}

} // namespace

// Runs the stream against two kinds of account. Tests on the local folder share one stored object,
// written once in initTestCase() and only read afterwards; tests on the scripted server each make
// their own object, so that they can control its replies and count its requests. Operations run in
// the process-wide OperationManager, which is why cleanup() checks after each test that none is
// left for the next.
class TestCloudPrepareMultiStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_storage;
    QTemporaryDir m_parts;
    QVariantMap m_account;
    // Three parts of the smallest size, the last one short.
    const QByteArray m_content = objectBytes(int(2 * MiB10 + 12345));
    // The leading slash is required, because storeLocal() joins folder and key without adding a
    // separator.
    const QString m_key = QStringLiteral("/big/object.bin");

    QString partTemplate() const { return m_parts.filePath(QStringLiteral("part-XXXXXX")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_storage.isValid() && m_parts.isValid());
        // The automatic part sizes expected in partBoundaries_data() are worked out for ten
        // threads, so another count here would change those rows.
        NRQ::Cloud::OperationManager::setThreadCount(10);
        QCOMPARE(NRQ::Cloud::OperationManager::instance().threadCount(), 10);
        m_account = localAccount(m_storage.path());
        QVERIFY(storeLocal(m_storage.path(), m_key, m_content));
        // One attempt per request, so a cut-off reply is not quietly fetched again.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
    }

    // Runs after each test and each data row. Deferred deletions are delivered by hand, as no
    // event loop runs between tests to do it. Downloads may outlast the stream that started them,
    // so the operation count gets time to reach zero; only then must no stream be registered any
    // more.
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
        QCOMPARE(NRQ::Cloud::StreamManager::instance().count(), 0);
    }

    void partBoundaries_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint64>("requested");
        QTest::addColumn<quint64>("partSize");
        QTest::addColumn<Ranges>("ranges");
        // A tenth of 25 MiB is below the smallest part, so parts of 10 MiB are used and the third
        // holds the remaining 5242880 bytes. Range ends are inclusive, so the last one is size -
        // 1.
        QTest::newRow("25 MiB, automatic")
            << quint64(26214400) << quint64(0) << MiB10
            << Ranges{{0, 10485759}, {10485760, 20971519}, {20971520, 26214399}};
        Ranges large;
        // The size does not divide by ten, so nine parts take a ninth each, 209715205 / 9 =
        // 23301689 rounded down, and the tenth takes what is left: 209715205 - 209715201 = 4
        // bytes.
        for (quint64 k = 0; k < 9; ++k)
            large.append(qMakePair(k * 23301689, (k + 1) * 23301689 - 1));
        large.append(qMakePair(quint64(209715201), quint64(209715204)));
        QTest::newRow("209715205 bytes, automatic") << quint64(209715205) << quint64(0) << quint64(23301689) << large;
        // Divides evenly by ten, so all ten parts have the same size and no short one follows.
        QTest::newRow("a multiple of the threads, automatic")
            << quint64(209715200) << quint64(0) << quint64(20971520)
            << [] {
                   Ranges r;
                   for (quint64 k = 0; k < 10; ++k)
                       r.append(qMakePair(k * 20971520, (k + 1) * 20971520 - 1));
                   return r;
               }();
        // One byte more than a part gives a second part whose first and last offsets are equal.
        QTest::newRow("part size raised to the smallest")
            << quint64(MiB10 + 1) << quint64(4096) << MiB10 << Ranges{{0, MiB10 - 1}, {MiB10, MiB10}};
        QTest::newRow("smaller than a part") << quint64(100) << quint64(0) << MiB10 << Ranges{{0, 99}};
        QTest::newRow("exactly one part") << MiB10 << MiB10 << MiB10 << Ranges{{0, MiB10 - 1}};
        // An exact multiple must not add an empty third part.
        QTest::newRow("two whole parts")
            << 2 * MiB10 << MiB10 << MiB10 << Ranges{{0, MiB10 - 1}, {MiB10, 2 * MiB10 - 1}};
        QTest::newRow("one byte") << quint64(1) << quint64(0) << MiB10 << Ranges{{0, 0}};
        QTest::newRow("empty object") << quint64(0) << quint64(0) << MiB10 << Ranges{};
    }

    void partBoundaries()
    {
        QFETCH(quint64, size);
        QFETCH(quint64, requested);
        QFETCH(quint64, partSize);
        QFETCH(Ranges, ranges);
        // Has to be set before the stream is built, since the constructor logs the warning. A
        // requested size of 0 means automatic and gives none.
        if (requested != 0 && requested < MiB10)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("set default part size: 10485760")));
        CloudPrepareMultiStream stream(m_account, m_key, size, partTemplate(), requested);
        QCOMPARE(stream.partSize(), partSize);
        QCOMPARE(pairsOf(stream.partRanges()), ranges);
    }

    void joinsItsPartsIntoTheObject()
    {
        CloudPrepareMultiStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        // Attached before open() so that no signal is missed. Three parts finish separately, but
        // readyRead may come only once, when the whole object can be read.
        QSignalSpy ready(&stream, &QIODevice::readyRead);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        QCOMPARE(ready.count(), 1);
        // Chunks of 3145729 bytes do not divide a part, so reads run over the boundaries: the
        // fourth covers bytes 9437187 to 12582915 and crosses from part 1 into part 2 at 10485760.
        QVERIFY(readToEnd(stream, 3 * 1024 * 1024 + 1) == m_content);
        QVERIFY(stream.atEnd());
        QCOMPARE(stream.pos(), qint64(m_content.size()));
    }

    void readsAcrossPartBoundaries_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        const qint64 part = qint64(MiB10);
        QTest::newRow("10 before the end of part 1, 30 bytes") << part - 10 << qint64(30);
        QTest::newRow("ends at the last byte of part 1") << qint64(0) << part;
        QTest::newRow("ends at the last byte of part 1, from inside") << part - 100 << qint64(100);
        QTest::newRow("starts at part 2") << part << qint64(5);
        // One byte of part 1, the whole of part 2 and one byte of part 3, so a single read has to
        // use three part files.
        QTest::newRow("over all three parts") << part - 1 << part + 2;
        QTest::newRow("past the end") << qint64(m_content.size()) - 3 << qint64(50);
    }

    void readsAcrossPartBoundaries()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        CloudPrepareMultiStream stream(m_account, m_key, quint64(m_content.size()), partTemplate());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        QVERIFY(stream.seek(offset));
        // mid() stops at the end of the content, so for the row past the end 3 bytes are expected
        // of the 50 asked for, and the position may advance by 3 only.
        const QByteArray expected = m_content.mid(int(offset), int(length));
        QVERIFY(stream.read(length) == expected);
        QCOMPARE(stream.pos(), offset + expected.size());
    }

    void seeksAndRefusals()
    {
        const qint64 size = m_content.size();
        CloudPrepareMultiStream stream(m_account, m_key, quint64(size), partTemplate());
        // An unsupported mode throws instead of returning false, and leaves the stream closed and
        // still usable for the open that follows.
        QVERIFY_EXCEPTION_THROWN(stream.open(QIODevice::ReadWrite), NRQ::Stream::Exception::UnsupportedOperation);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // Until the parts are there, seek and reset are refused and a read gives nothing, but the
        // stream must not claim to be at its end: a caller would take that for an empty object.
        QVERIFY(!stream.seek(0));
        QVERIFY(!stream.atEnd());
        QVERIFY(!stream.reset());
        QCOMPARE(stream.read(10), QByteArray());
        QVERIFY(!stream.waitForReadyRead(0));
        // Downloads of this open still run.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("earlier open still run")));
        // The refused open must not disturb the first one, whose downloads the next wait still has
        // to see complete.
        QVERIFY(!stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        // The position just behind the last byte is allowed and counts as the end; one further is
        // refused.
        QVERIFY(stream.seek(size));
        QVERIFY(stream.atEnd());
        QVERIFY(!stream.seek(size + 1));
        QVERIFY(stream.reset());
        QVERIFY(!stream.canReadLine());
        QVERIFY(!stream.isSequential());
    }

    // Size 0 gives no parts, so there is nothing to download and even a wait of 0 ms succeeds. The
    // key was not stored, so a request for it would have failed.
    void emptyObjectIsReadyAtOnce()
    {
        CloudPrepareMultiStream stream(m_account, QStringLiteral("/none.bin"), 0, partTemplate());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(0));
        QVERIFY(stream.atEnd());
        QCOMPARE(stream.readAll(), QByteArray());
    }

    void objectShorterThanItsSizeFails()
    {
        // The last part asks for 13345 bytes where only 12345 exist. The first two parts are
        // complete, so one error is expected.
        CloudPrepareMultiStream stream(m_account, m_key, quint64(m_content.size()) + 1000, partTemplate());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load prepare stream object")));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // -1 waits without a time limit, so it is the failure itself that has to end the wait.
        QVERIFY(!stream.waitForReadyRead(-1));
        QVERIFY(!stream.isOpen());
        QVERIFY(!stream.readyToRead());
        QVERIFY2(stream.errorString().contains(QStringLiteral("shorter")), qPrintable(stream.errorString()));
    }

    void missingObjectFailsEveryPart()
    {
        CloudPrepareMultiStream stream(m_account, QStringLiteral("/missing.bin"), 2 * MiB10, partTemplate());
        // Each call absorbs one message, and two parts of 10 MiB fail. The second may be logged
        // after the wait has returned, so the test must not end before both operations have.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load prepare stream object")));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.waitForReadyRead(-1));
        QVERIFY(!stream.isOpen());
        QVERIFY(!stream.errorString().isEmpty());
        // The first failure ends the wait; the other part fails on its own.
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
    }

    void eachPartAsksExactlyItsBytes()
    {
        ScriptedObject object(objectBytes(int(2 * MiB10 + 5)));
        QVERIFY(object.server().isListening());
        CloudPrepareMultiStream stream(object.account(), QStringLiteral("/object.bin"), 2 * MiB10 + 5, partTemplate());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        // ranges() returns the headers sorted, so the order in which the parallel requests arrive
        // does not matter.
        QCOMPARE(object.ranges(),
                 (QStringList{"bytes=0-10485759", "bytes=10485760-20971519", "bytes=20971520-20971524"}));
        QVERIFY(stream.readAll() == object.content());
    }

    void partFailureAndALaterOpen_data()
    {
        // Passed as int because the enum is not declared as a metatype; the test casts it back.
        QTest::addColumn<int>("answer");
        QTest::newRow("cut off") << int(ScriptedObject::Answer::CutOff);
        QTest::newRow("answered short") << int(ScriptedObject::Answer::Short);
    }

    void partFailureAndALaterOpen()
    {
        QFETCH(int, answer);
        ScriptedObject object(objectBytes(int(2 * MiB10 + 5)));
        QVERIFY(object.server().isListening());
        // Atomic because the hook reads it on the server's thread while the test changes it here.
        std::atomic<bool> fail{true};
        // Only the second part, which starts at 10485760, is affected. Answered short it gets
        // 5242880 bytes with a Content-Range that matches them, so the reply is valid in itself
        // and the stream has to notice that half its part is missing. Cut off, the headers promise
        // the full part and the connection ends halfway through the body.
        object.setDecide([&fail, answer](qint64 first, qint64) {
            return first == qint64(MiB10) && fail ? ScriptedObject::Answer(answer) : ScriptedObject::Answer::Full;
        });
        CloudPrepareMultiStream stream(object.account(), QStringLiteral("/object.bin"), 2 * MiB10 + 5, partTemplate());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load prepare stream object")));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.waitForReadyRead(-1));
        QVERIFY(!stream.isOpen());
        QVERIFY(!stream.errorString().isEmpty());
        // The other parts still finish; a later open fetches only the failed one.
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
        // One request for each part; this count relies on the single attempt set in
        // initTestCase().
        QCOMPARE(object.server().requestCount(), 3);
        // Forgets the recorded requests, so the ranges checked below are those of the second open
        // alone.
        object.server().reset();
        fail = false;
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        QCOMPARE(object.ranges(), QStringList{"bytes=10485760-20971519"});
        QVERIFY(readToEnd(stream) == object.content());
    }

    void destroyedWhileItsPartsDownload()
    {
        ScriptedObject object(objectBytes(int(2 * MiB10 + 5)));
        QVERIFY(object.server().isListening());
        // Set before open(), so no reply can arrive while the stream still exists.
        object.hold();
        auto* stream = new CloudPrepareMultiStream(object.account(), QStringLiteral("/object.bin"), 2 * MiB10 + 5,
                                                   partTemplate());
        QVERIFY(stream->open(QIODevice::ReadOnly));
        // At least one worker has sent its request and waits for the reply, so the delete below
        // does hit a running download.
        QVERIFY(object.server().waitForRequests(1, WaitMs));
        delete stream;
        // The workers write the replies into the part files after the stream is gone.
        object.release();
        // Waited for here and not left to cleanup(), because the server goes when this function
        // returns and the workers still need it for their replies.
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
    }
};

// Creates a QCoreApplication without a GUI; the waits and the deferred deletions in the tests need
// its event handling.
QTEST_GUILESS_MAIN(TestCloudPrepareMultiStream)
#include "tst_cloudpreparemultistream.moc"
