/*
 * Exercises the nn::socket wrapper over nanomsg with real sockets inside one process, one Qt Test
 * slot per behaviour. The tests that pass messages send through sendWhenConnected(), which retries
 * until a peer takes the message, then poll the receiving descriptor before a non-blocking recv().
 * Inproc names are shared by the whole process, so each test binds a name of its own; reusing one
 * would make the tests depend on each other's clean-up. Failures show up in two ways: -1 when a
 * call would have to wait, nn::exception for the rest.
 */
#include "Foundation/nn.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtTest>

#include <nanomsg/pipeline.h>
#include <nanomsg/pubsub.h>


class TestNn : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the table of a test by the _data suffix and runs the test once for each row.
    void constructorThrows_data();
    void constructorThrows();
    void bindThrows_data();
    void bindThrows();
    void connectThrows();
    void bindTwiceThrowsAddressInUse();
    void sendWithoutPeerReturnsMinusOne();
    void recvWithNothingPendingReturnsMinusOne();
    void wrongDirectionThrows();
    void pushPullRoundTrip();
    void recvIntoAllocatedMessage();
    void publishSubscribeWithPolling();
    void pollTimesOut();
    void destructorReleasesAddress();
    void shutdownReleasesAddress();
    void moveKeepsOneOwner();
};

namespace {

// Receives one message, waiting at most a minute.
QByteArray receiveWithin(nn::socket& socket, int timeoutMs = 60000)
{
    nn_pollfd fd{socket.fd(), NN_POLLIN, 0};
    // A timeout gives an empty array, which a caller can't tell from a message of length zero.
    if (nn::poll(&fd, 1, timeoutMs) <= 0)
        return QByteArray();
    // The messages read through here are at most 11 bytes long; larger ones need a receive like
    // that of recvIntoAllocatedMessage().
    char buffer[256];
    const int size = socket.recv(buffer, sizeof buffer, NN_DONTWAIT);
    // The length is passed explicitly so that zero bytes inside a message survive.
    return size < 0 ? QByteArray() : QByteArray(buffer, size);
}

// A connect may settle after the bind; sends are repeated until the peer is there.
bool sendWhenConnected(nn::socket& socket, const QByteArray& message)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        // Without a connected peer the call gives -1 and the loop goes on; 0 counts as sent, as it
        // is the result for an empty message.
        if (socket.send(message.constData(), message.size(), NN_DONTWAIT) >= 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

} // namespace

void TestNn::constructorThrows_data()
{
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("error");
    QTest::newRow("unknown domain") << 12345 << NN_PUSH << EAFNOSUPPORT;
    QTest::newRow("unknown protocol") << AF_SP << 12345 << EINVAL;
}

void TestNn::constructorThrows()
{
    QFETCH(int, domain);
    QFETCH(int, protocol);
    QFETCH(int, error);
    try {
        nn::socket socket(domain, protocol);
        QFAIL("no exception");
    } catch (const nn::exception& e) {
        QCOMPARE(e.num(), error);
    }
}

void TestNn::bindThrows_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("error");
    QTest::newRow("unknown transport") << QByteArray("bogus://x") << EPROTONOSUPPORT;
    QTest::newRow("no transport") << QByteArray("just-a-name") << EINVAL;
    // The address comes to 9 + 200 = 209 characters, above nanomsg's limit of 128
    // (NN_SOCKADDR_MAX).
    QTest::newRow("too long") << QByteArray("inproc://") + QByteArray(200, 'x') << ENAMETOOLONG;
}

void TestNn::bindThrows()
{
    QFETCH(QByteArray, address);
    QFETCH(int, error);
    nn::socket socket(AF_SP, NN_PULL);
    try {
        socket.bind(address.constData());
        QFAIL("no exception");
    } catch (const nn::exception& e) {
        QCOMPARE(e.num(), error);
    }
}

void TestNn::connectThrows()
{
    nn::socket socket(AF_SP, NN_PUSH);
    QVERIFY_EXCEPTION_THROWN(socket.connect("bogus://x"), nn::exception);
}

void TestNn::bindTwiceThrowsAddressInUse()
{
    // This socket must outlive the second bind, as its destruction would free the name.
    nn::socket first(AF_SP, NN_PULL);
    first.bind("inproc://nn_twice");
    nn::socket second(AF_SP, NN_PULL);
    try {
        second.bind("inproc://nn_twice");
        QFAIL("no exception");
    } catch (const nn::exception& e) {
        QCOMPARE(e.num(), EADDRINUSE);
    }
}

void TestNn::sendWithoutPeerReturnsMinusOne()
{
    nn::socket push(AF_SP, NN_PUSH);
    // Connecting to a name that nobody has bound succeeds; the missing peer shows only at the
    // send.
    push.connect("inproc://nn_nobody");
    QCOMPARE(push.send("x", 1, NN_DONTWAIT), -1);
}

void TestNn::recvWithNothingPendingReturnsMinusOne()
{
    nn::socket pull(AF_SP, NN_PULL);
    pull.bind("inproc://nn_empty");
    char buffer[8];
    QCOMPARE(pull.recv(buffer, sizeof buffer, NN_DONTWAIT), -1);
}

void TestNn::wrongDirectionThrows()
{
    nn::socket pull(AF_SP, NN_PULL);
    // A direction the protocol lacks is an error of its own kind, not a "try again", so it throws
    // even with NN_DONTWAIT.
    QVERIFY_EXCEPTION_THROWN(pull.send("x", 1, NN_DONTWAIT), nn::exception);
    nn::socket push(AF_SP, NN_PUSH);
    char buffer[8];
    QVERIFY_EXCEPTION_THROWN(push.recv(buffer, sizeof buffer, NN_DONTWAIT), nn::exception);
}

void TestNn::pushPullRoundTrip()
{
    nn::socket push(AF_SP, NN_PUSH);
    // Connecting before anything is bound is allowed.
    push.connect("inproc://nn_roundtrip");
    nn::socket pull(AF_SP, NN_PULL);
    QVERIFY(pull.bind("inproc://nn_roundtrip") >= 0);

    // The explicit length, 5 + 1 + 5 = 11, keeps the text after the embedded zero byte.
    const QByteArray message("hello\0world", 11);
    QVERIFY2(sendWhenConnected(push, message), "no peer took the message within a minute");
    QCOMPARE(receiveWithin(pull), message);
    const QByteArray empty;
    // One attempt is enough here, because the message before it proved that the peer is connected.
    QCOMPARE(push.send(empty.constData(), 0, NN_DONTWAIT), 0);
    // Polled by hand rather than with receiveWithin(), whose empty result could also mean a
    // timeout.
    nn_pollfd fd{pull.fd(), NN_POLLIN, 0};
    QCOMPARE(nn::poll(&fd, 1, 60000), 1);
    char buffer[4];
    QCOMPARE(pull.recv(buffer, sizeof buffer, NN_DONTWAIT), 0);
}

void TestNn::recvIntoAllocatedMessage()
{
    nn::socket pull(AF_SP, NN_PULL);
    pull.bind("inproc://nn_allocated");
    nn::socket push(AF_SP, NN_PUSH);
    push.connect("inproc://nn_allocated");
    const QByteArray message(1000, 'q');
    QVERIFY2(sendWhenConnected(push, message), "no peer took the message within a minute");

    nn_pollfd fd{pull.fd(), NN_POLLIN, 0};
    QCOMPARE(nn::poll(&fd, 1, 60000), 1);
    void* buffer = nullptr;
    // With NN_MSG nanomsg allocates the message and stores its address in buffer; the caller then
    // owns it and has to free it.
    const int size = pull.recv(&buffer, NN_MSG, NN_DONTWAIT);
    QCOMPARE(size, 1000);
    QVERIFY(buffer);
    // Copied and freed before the comparison, since a failing QCOMPARE leaves the function at
    // once.
    const QByteArray received(static_cast<const char*>(buffer), size);
    nn::freemsg(buffer);
    QCOMPARE(received, message);
}

void TestNn::publishSubscribeWithPolling()
{
    nn::socket publisher(AF_SP, NN_PUB);
    publisher.bind("inproc://nn_pubsub");
    nn::socket subscriber(AF_SP, NN_SUB);
    // A subscriber gets nothing until it subscribes; the 4 bytes are a prefix, so "keep:1" matches
    // and "drop:1" does not.
    subscriber.setsockopt(NN_SUB, NN_SUB_SUBSCRIBE, "keep", 4);
    subscriber.connect("inproc://nn_pubsub");

    // Publishing never blocks, so repeat until the subscription has settled.
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (received.isEmpty() && timer.elapsed() < 60000) {
        QCOMPARE(publisher.send("drop:1", 6, NN_DONTWAIT), 6);
        QCOMPARE(publisher.send("keep:1", 6, NN_DONTWAIT), 6);
        // The short wait lets several "keep:1" messages queue up before the first one is read.
        received = receiveWithin(subscriber, 10);
    }
    QCOMPARE(received, QByteArray("keep:1"));
    // Only subscribed messages get through, up to a last one sent after all the others.
    QCOMPARE(publisher.send("keep:end", 8, NN_DONTWAIT), 8);
    // Drains those repeats. A timeout yields an empty array, which fails the comparison and so
    // ends the loop.
    while ((received = receiveWithin(subscriber)) != QByteArray("keep:end"))
        QCOMPARE(received, QByteArray("keep:1"));
}

void TestNn::pollTimesOut()
{
    nn::socket pull(AF_SP, NN_PULL);
    pull.bind("inproc://nn_quiet");
    nn_pollfd fd{pull.fd(), NN_POLLIN, 0};
    // A timeout of 0 makes poll return at once, with 0 for no ready descriptor.
    QCOMPARE(nn::poll(&fd, 1, 0), 0);
    QCOMPARE(fd.revents & NN_POLLIN, 0);
}

void TestNn::destructorReleasesAddress()
{
    {
        nn::socket first(AF_SP, NN_PULL);
        first.bind("inproc://nn_release");
    }
    nn::socket second(AF_SP, NN_PULL);
    QVERIFY(second.bind("inproc://nn_release") >= 0);
}

void TestNn::shutdownReleasesAddress()
{
    nn::socket first(AF_SP, NN_PULL);
    const int endpoint = first.bind("inproc://nn_shutdown");
    // Frees the name while the socket itself stays open; the endpoint id is spent by this, so
    // using it again below throws.
    first.shutdown(endpoint);
    nn::socket second(AF_SP, NN_PULL);
    QVERIFY(second.bind("inproc://nn_shutdown") >= 0);
    QVERIFY_EXCEPTION_THROWN(first.shutdown(endpoint), nn::exception);
}

void TestNn::moveKeepsOneOwner()
{
    nn::socket first(AF_SP, NN_PULL);
    first.bind("inproc://nn_move");
    const int fd = first.fd();
    nn::socket second(std::move(first));
    QCOMPARE(second.fd(), fd);
    QCOMPARE(first.fd(), -1);

    nn::socket third(AF_SP, NN_PULL);
    // The target already has an open socket here, unlike in the move construction above.
    third = std::move(second);
    QCOMPARE(third.fd(), fd);
    QCOMPARE(second.fd(), -1);
    // The moved socket still owns the address.
    nn::socket other(AF_SP, NN_PULL);
    QVERIFY_EXCEPTION_THROWN(other.bind("inproc://nn_move"), nn::exception);
}

// Runs under a QCoreApplication, so no display is needed. The include after it brings in the
// meta-object code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(TestNn)
#include "tst_nn.moc"
