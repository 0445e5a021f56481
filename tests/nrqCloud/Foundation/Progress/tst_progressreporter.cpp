/*
 * Checks the exact bytes that ProgressReporter calls put on the nanomsg channel at
 * Progress::ADDRESS, and that reports made while nobody listens are lost without blocking. A test
 * binds a PULL socket through bindChannel, makes a report and compares what receive returns with a
 * message put together by the byte helpers. Reset messages with two reserved ids act as probe and
 * marker, which tell when the channel is connected and when it is drained. The sender is shared by
 * the whole process, so cleanup unbinds the channel between tests, and the first test has to run
 * before anything is bound.
 */
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/nn.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <nanomsg/pipeline.h>

#include <memory>
#include <vector>

using NRQ::Cloud::Utility::Progress;
using NRQ::Cloud::Utility::ProgressReporter;

namespace {

// The texts appear byte for byte in the expected messages, so they need the form
// QUuid::toByteArray writes: lower case, with braces, 38 characters.
const QByteArray IdText("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
const QByteArray GroupText("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}");
const QByteArray NullText("{00000000-0000-0000-0000-000000000000}");
// Probe and marker are both sent as kind 6 and differ only in their ids; with equal ids
// receiveUpToMarker would stop at a leftover probe.
const QByteArray ProbeText("{11111111-2222-4333-8444-555555555555}");
const QByteArray MarkerText("{66666666-7777-4888-8999-aaaaaaaaaaaa}");
// A message that is on its way comes within this bound, however loaded the machine.
constexpr int ArrivesWithinMs = 60000;

// Most significant byte first: the shifts 24, 16, 8, 0 turn 10 into 00 00 00 0a.
QByteArray be32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
    return bytes;
}

// The high half goes first, and the cast of the low half drops the upper 32 bits: (1 << 40) + 5
// gives 00 00 01 00 00 00 00 05.
QByteArray be64(quint64 value)
{
    return be32(static_cast<quint32>(value >> 32)) + be32(static_cast<quint32>(value));
}

// A length in four bytes, then the content, so an id takes 4 + 38 = 42 bytes. An empty array gives
// length 0; the null marker 0xffffffff has to be written by hand with be32.
QByteArray field(const QByteArray& bytes)
{
    return be32(static_cast<quint32>(bytes.size())) + bytes;
}

QByteArray kindByte(int kind)
{
    return QByteArray(1, static_cast<char>(kind));
}

} // namespace

// Qt Test runs the private slots in the order declared here, and reportsWithoutConsumerAreDropped
// depends on being first. The helpers are not slots, so they are not run as tests.
class TestProgressReporter : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test and every data row, also after a failed one, so the address is free
    // for the next bindChannel.
    void cleanup();

    void reportsWithoutConsumerAreDropped();
    void registrationBytes_data();
    void registrationBytes();
    void updateBytes_data();
    void updateBytes();
    void statusBytes_data();
    void statusBytes();
    void reportsAfterConsumerStoppedAreDropped();
    void concurrentReportersSendWholeMessages();

private:
    void bindChannel();
    // Returns an empty array when nothing arrives in time or the read yields nothing. Needs a
    // bound m_pull.
    QByteArray receive(int timeoutMs);
    // Sends a marker after everything sent so far; the messages that arrive before it.
    QList<QByteArray> receiveUpToMarker();

    std::unique_ptr<nn::socket> m_pull;
};

void TestProgressReporter::cleanup()
{
    m_pull.reset();
}

// Stands in for the consumer: binds the channel and waits until the
// process-wide sender is connected to it.
void TestProgressReporter::bindChannel()
{
    m_pull.reset(new nn::socket(AF_SP, NN_PULL));
    // The largest test leaves up to 1000 messages of at most 122 bytes unread, far below these 4
    // MiB.
    const int buffer = 4 * 1024 * 1024;
    m_pull->setsockopt(NN_SOL_SOCKET, NN_RCVBUF, &buffer, sizeof buffer);
    m_pull->bind(Progress::ADDRESS);

    const QByteArray probe = kindByte(6) + field(ProbeText);
    ProgressReporter reporter;
    bool connected = false;
    QElapsedTimer waited;
    waited.start();
    // A report made before the connection stands is dropped, so a single probe could be lost; a
    // new one is sent on each round until one arrives.
    while (!connected && waited.elapsed() < ArrivesWithinMs) {
        reporter.reset(QUuid(ProbeText));
        const QByteArray first = receive(10);
        // Anything but the probe would be a report that should have been dropped.
        QVERIFY2(first.isEmpty() || first == probe, first.toHex().constData());
        connected = !first.isEmpty();
    }
    QVERIFY2(connected, "no probe of the reporter reached the channel within a minute");
    // The probes still on their way come before the marker.
    for (const QByteArray& rest : receiveUpToMarker())
        QCOMPARE(rest.toHex(), probe.toHex());
}

// Works without a fixed delay: messages of one thread keep their order, so once the marker is
// here, whatever was sent before it has either arrived or been dropped.
QList<QByteArray> TestProgressReporter::receiveUpToMarker()
{
    const QByteArray marker = kindByte(6) + field(MarkerText);
    ProgressReporter().reset(QUuid(MarkerText));
    QList<QByteArray> before;
    for (;;) {
        const QByteArray message = receive(ArrivesWithinMs);
        if (message.isEmpty()) {
            // QFAIL contains a plain return and would not compile in a function with a result,
            // hence the direct call.
            QTest::qFail(qPrintable(QStringLiteral("the marker did not arrive within a minute, after %1 messages")
                                        .arg(before.size())),
                         __FILE__, __LINE__);
            return before;
        }
        if (message == marker)
            return before;
        before << message;
    }
}

QByteArray TestProgressReporter::receive(int timeoutMs)
{
    nn_pollfd fd{m_pull->fd(), NN_POLLIN, 0};
    // The result is 0 on a timeout, so only a positive count means that a message can be read.
    if (nn::poll(&fd, 1, timeoutMs) <= 0)
        return QByteArray();
    // With NN_MSG nanomsg allocates the buffer and hands it over, so it has to be released with
    // freemsg, after the QByteArray has copied the bytes.
    void* buffer = nullptr;
    const int size = m_pull->recv(&buffer, NN_MSG, NN_DONTWAIT);
    if (size < 0)
        return QByteArray();
    const QByteArray message(static_cast<const char*>(buffer), size);
    nn::freemsg(buffer);
    return message;
}

void TestProgressReporter::reportsWithoutConsumerAreDropped()
{
    // Nothing is bound yet: no report may block or raise.
    ProgressReporter reporter;
    const QUuid id(IdText);
    // 1500 reports in all; if they were queued instead of dropped, bindChannel would meet them in
    // place of its probe and fail.
    for (int i = 0; i < 500; ++i) {
        reporter.registrateUpload(id, QStringLiteral("lost"), 10, QUuid());
        reporter.update(id, 1, 2);
        reporter.finished(id);
    }
    // Nothing was queued for a later consumer either.
    bindChannel();
    QCOMPARE(receiveUpToMarker(), QList<QByteArray>());
}

// A registration is the kind byte, the id field, the size in eight bytes, the name field and the
// group field. The kind column also selects the reporter method to call.
void TestProgressReporter::registrationBytes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QUuid>("group");
    QTest::addColumn<QByteArray>("expected");

    // The eight bytes of the size all differ, so a wrong byte order cannot go unnoticed. A null
    // group is still written as a full 38-character id.
    QTest::newRow("upload, one-letter name, no group")
        << 0 << QStringLiteral("a") << quint64(0x0102030405060708ull) << QUuid()
        << kindByte(0) + field(IdText) + be64(0x0102030405060708ull) + be32(1) + "a"
               + field(NullText);
    // The length counts UTF-8 bytes, not characters: this name has 7 characters but 2 + 1 + 3 + 4
    // = 10 bytes.
    QTest::newRow("download, UTF-8 name, group")
        << 1 << QString::fromUtf8("\xc3\xa9/\xe5\x90\x8d.txt") << quint64(1000) << QUuid(GroupText)
        << kindByte(1) + field(IdText) + be64(1000) + be32(10) + "\xc3\xa9/\xe5\x90\x8d.txt"
               + field(GroupText);
    // A null name is the length 0xffffffff with nothing after it, which keeps it apart from the
    // empty name in the next row with length 0.
    QTest::newRow("transformation, null name")
        << 7 << QString() << quint64(0) << QUuid()
        << kindByte(7) + field(IdText) + be64(0) + be32(0xffffffffu) + field(NullText);
    QTest::newRow("read, empty name")
        << 8 << QString(QLatin1String("")) << quint64(5) << QUuid()
        << kindByte(8) + field(IdText) + be64(5) + be32(0) + field(NullText);
    QTest::newRow("largest size keeps its bits")
        << 0 << QStringLiteral("big") << quint64(0xffffffffffffffffull) << QUuid()
        << kindByte(0) + field(IdText) + be64(0xffffffffffffffffull) + be32(3) + "big"
               + field(NullText);
    // Kind 200 has no method of its own and lies above 127, so it also shows that the kind is kept
    // as an unsigned byte, 0xc8.
    QTest::newRow("any kind through registrate")
        << 200 << QStringLiteral("x") << quint64(1) << QUuid(GroupText)
        << kindByte(200) + field(IdText) + be64(1) + be32(1) + "x" + field(GroupText);
}

void TestProgressReporter::registrationBytes()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(quint64, size);
    QFETCH(QUuid, group);
    QFETCH(QByteArray, expected);

    bindChannel();
    ProgressReporter reporter;
    const QUuid id(IdText);
    switch (kind) {
    case 0:
        reporter.registrateUpload(id, name, size, group);
        break;
    case 1:
        reporter.registrateDownload(id, name, size, group);
        break;
    case 7:
        reporter.registrateTransformation(id, name, size, group);
        break;
    case 8:
        reporter.registrateRead(id, name, size, group);
        break;
    default:
        reporter.registrate(static_cast<quint8>(kind), id, name, size, group);
        break;
    }
    const QByteArray message = receive(ArrivesWithinMs);
    QCOMPARE(message.toHex(), expected.toHex());
}

void TestProgressReporter::updateBytes_data()
{
    QTest::addColumn<QUuid>("id");
    QTest::addColumn<quint64>("downloaded");
    QTest::addColumn<quint64>("uploaded");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("global totals")
        << QUuid() << quint64(100) << quint64(0)
        << kindByte(2) + field(NullText) + be64(100) + be64(0);
    QTest::newRow("one transfer, wide values")
        << QUuid(IdText) << quint64((1ull << 40) + 5) << quint64(7)
        << kindByte(2) + field(IdText) + be64((1ull << 40) + 5) + be64(7);
}

void TestProgressReporter::updateBytes()
{
    QFETCH(QUuid, id);
    QFETCH(quint64, downloaded);
    QFETCH(quint64, uploaded);
    QFETCH(QByteArray, expected);

    bindChannel();
    // The reporter is gone at the end of this statement, yet its message must still arrive.
    ProgressReporter().update(id, downloaded, uploaded);
    const QByteArray message = receive(ArrivesWithinMs);
    // 1 for the kind, 42 for the id field and 8 for each of the two totals.
    QCOMPARE(message.size(), 59);
    QCOMPARE(message.toHex(), expected.toHex());
}

void TestProgressReporter::statusBytes_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("kind");
    QTest::newRow("finished") << 0 << 3;
    QTest::newRow("error") << 1 << 4;
    QTest::newRow("interrupted") << 2 << 5;
    QTest::newRow("reset") << 3 << 6;
    QTest::newRow("statusChanged") << 4 << 9;
}

void TestProgressReporter::statusBytes()
{
    QFETCH(int, operation);
    QFETCH(int, kind);

    bindChannel();
    ProgressReporter reporter;
    const QUuid id(IdText);
    switch (operation) {
    case 0:
        reporter.finished(id);
        break;
    case 1:
        reporter.error(id);
        break;
    case 2:
        reporter.interraped(id);
        break;
    case 3:
        reporter.reset(id);
        break;
    // statusChanged takes the kind from its caller, here 9, while the other four calls imply
    // theirs.
    default:
        reporter.statusChanged(static_cast<quint8>(kind), id);
        break;
    }
    const QByteArray message = receive(ArrivesWithinMs);
    // The kind byte and one id field, 1 + 42, with nothing after them.
    QCOMPARE(message.size(), 43);
    QCOMPARE(message.toHex(), (kindByte(kind) + field(IdText)).toHex());
}

void TestProgressReporter::reportsAfterConsumerStoppedAreDropped()
{
    bindChannel();
    ProgressReporter reporter;
    const QUuid id(IdText);
    reporter.finished(id);
    // Taking this message off the channel first proves that the connection worked before the
    // consumer goes away.
    QCOMPARE(receive(ArrivesWithinMs), kindByte(3) + field(IdText));

    m_pull.reset();
    for (int i = 0; i < 500; ++i) {
        reporter.update(id, 1, 1);
        reporter.error(id);
    }
    bindChannel();
    QCOMPARE(receiveUpToMarker(), QList<QByteArray>());
}

void TestProgressReporter::concurrentReportersSendWholeMessages()
{
    bindChannel();
    const int threads = 4;
    const int perThread = 250;
    // Names vary in length, from no 'n' up to 22, so mixed-up bytes of two messages would not line
    // up: thread 2 with i = 25 gives "t2-nn".
    auto nameOf = [](int thread, int i) {
        return QStringLiteral("t%1-%2").arg(thread).arg(QString(i % 23, QLatin1Char('n')));
    };
    // The thread number goes into data1, from which the receiver reads it back: thread 1 with i =
    // 2 gives {00000001-0002-4000-8000-000000000001}.
    auto idOf = [](int thread, int i) {
        return QUuid(static_cast<uint>(thread), static_cast<ushort>(i), 0x4000, 0x80, 0, 0, 0, 0,
                     0, 0, 1);
    };

    std::vector<std::unique_ptr<QThread>> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back(QThread::create([t, perThread, nameOf, idOf] {
            ProgressReporter reporter;
            for (int i = 0; i < perThread; ++i)
                reporter.registrateUpload(idOf(t, i), nameOf(t, i), static_cast<quint64>(i),
                                          QUuid(GroupText));
        }));
        senders.back()->start();
    }

    // The next index expected from each thread; messages of different threads may interleave
    // freely.
    QVector<int> next(threads, 0);
    int received = 0;
    QByteArray message;
    while (received < threads * perThread && !(message = receive(ArrivesWithinMs)).isEmpty()) {
        QVERIFY(message.size() > 43);
        // Skips the kind byte and the four length bytes to reach the id text.
        const QUuid id(QString::fromLatin1(message.mid(5, 38)));
        const int t = static_cast<int>(id.data1);
        QVERIFY(t >= 0 && t < threads);
        const int i = next[t]++;
        // Each thread's messages arrive whole and in the order sent.
        const QByteArray name = nameOf(t, i).toUtf8();
        QCOMPARE(message.toHex(), (kindByte(0) + field(idOf(t, i).toByteArray())
                                   + be64(static_cast<quint64>(i)) + field(name) + field(GroupText))
                                      .toHex());
        ++received;
    }
    for (auto& sender : senders)
        QVERIFY(sender->wait(10000));
    // The loop also ends quietly when nothing more arrives, so only this count shows a lost
    // message.
    QCOMPARE(received, threads * perThread);
}

QTEST_GUILESS_MAIN(TestProgressReporter)
#include "tst_progressreporter.moc"
