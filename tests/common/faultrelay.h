#pragma once

// A plain TCP relay on 127.0.0.1 in front of a peer, for the network faults no peer makes
// on demand: it can cut one connection once a number of bytes went through it in one
// direction (a dropped connection in the middle of a transfer), hold the connection
// through which a number of bytes went in one direction until the test releases it (a
// transfer that stays part-way while the test looks), or close every connection as soon
// as it is accepted (a server gone for good). Runs on a thread of its own, so it relays while the
// test's thread waits inside the code under test.
//
//   NrqTest::FaultRelay relay;
//   QVERIFY(relay.start(peer.port));
//   relay.cutOnceAfter(1 << 20, NrqTest::FaultRelay::ToClient);
//   ... an account with endpoint "http://" + relay.endpoint() + "/" ...
//   QCOMPARE(relay.cuts(), 1);
//
//   relay.cutEachAfter(300 * 1024, NrqTest::FaultRelay::ToClient, 4); // four connections, -1: all
//
//   relay.cutOnceThenHold(1 << 20);  // and the next request, on whatever connection, waits
//   QVERIFY(QTest::qWaitFor([&] { return relay.holdReached(); }));
//   ... change the peer's state while the retry waits ...
//   relay.releaseHold();
//
//   relay.holdAfter(2 << 20, NrqTest::FaultRelay::ToServer);
//   QVERIFY(QTest::qWaitFor([&] { return relay.holdReached(); }));
//   ... the upload is part-way and stays so ...
//   relay.releaseHold();

#include "relaylink.h"
#include "relaythread.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>

namespace NrqTest {

namespace FaultRelayDetail {

/// What the links of one relay share; set by the test's thread, read by the relay's.
struct Faults
{
    std::atomic<bool> closeEvery{false};
    std::atomic<bool> cutArmed{false};
    std::atomic<qint64> cutAfter{0};
    std::atomic<bool> cutToClient{false};
    // Cut every connection that reaches cutAfter, this many more (-1: all); 0: off.
    std::atomic<int> eachLeft{0};
    // The one cut arms a hold of the next byte towards the server.
    std::atomic<bool> holdAfterCut{false};
    std::atomic<int> connections{0};
    std::atomic<int> cuts{0};
    std::atomic<qint64> toClient{0}; // bytes relayed to the clients, all connections
    // The hold: set by the test's thread, applied by the relay's.
    mutable QMutex holdMutex;
    bool holdArmed = false;
    bool holdToClient = false;
    bool holdTaken = false; // a link reached the count: it is the one held
    qint64 holdAfter = 0;
    qint64 holdPassed = 0; // in the held direction, all links, since the hold was armed
    quint64 holdGeneration = 0; // tells a link held by an earlier hold from one held by this

    /// How many of size new bytes may pass on a link that moved already; -1: all of them.
    /// The one link that reaches the limit first is the one cut.
    qint64 allowance(bool toClient, qint64 moved, qint64 size)
    {
        if (cutToClient.load() != toClient || moved + size < cutAfter.load())
            return -1;
        if (!takeCut())
            return -1;
        ++cuts;
        if (holdAfterCut.exchange(false))
            armHold(1, false);
        return qMax<qint64>(0, cutAfter.load() - moved);
    }

    bool takeCut()
    {
        if (cutArmed.exchange(false))
            return true;
        for (int left = eachLeft.load(); left != 0;) {
            if (left < 0 || eachLeft.compare_exchange_weak(left, left - 1))
                return true;
        }
        return false;
    }

    void armHold(qint64 bytes, bool toClient)
    {
        QMutexLocker locker(&holdMutex);
        holdAfter = bytes;
        holdPassed = 0;
        holdTaken = false;
        holdToClient = toClient;
        ++holdGeneration;
        holdArmed = true;
    }

    /// How many of size waiting bytes of a link may pass now; -1: all of them. The link
    /// whose bytes reach the count is held (heldBy names this hold): it passes nothing more
    /// that way until the hold is released; the other links go on.
    qint64 holdAllowance(bool toClient, qint64 size, quint64& heldBy)
    {
        QMutexLocker locker(&holdMutex);
        if (!holdArmed || holdToClient != toClient)
            return -1;
        if (heldBy == holdGeneration)
            return 0;
        if (holdTaken)
            return -1;
        const qint64 room = holdAfter - holdPassed;
        if (size < room) {
            holdPassed += size;
            return -1;
        }
        holdPassed += room;
        holdTaken = true;
        heldBy = holdGeneration;
        return room;
    }
};

/// One relayed connection: the client's socket and the one to the peer.
class Link : public RelayLink
{
public:
    Link(QTcpSocket* client, quint16 targetPort, Faults& faults, QObject* parent)
        : RelayLink(client, parent)
        , m_faults(faults)
    {
        // Small, so that a client whose bytes a hold keeps soon stops sending: its own
        // count of bytes sent stays part-way.
        m_client->setReadBufferSize(HeldWindow);
        m_client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(HeldWindow));
        connectTo(targetPort);
    }

    /// Passes what a hold kept, and ends the connection whose end waited for it.
    void resume()
    {
        pump(false);
        pump(true);
        if (m_endedWhileHeld)
            m_endedWhileHeld == m_client ? clientEnded() : peerEnded();
    }

private:
    static constexpr qint64 HeldWindow = 256 * 1024;

    void fromClient() override { pump(false); }
    void fromPeer() override { pump(true); }
    void clientEnded() override { ended(m_client, m_upstream, false); }
    void peerEnded() override { ended(m_upstream, m_client, true); }

    void pump(bool toClient)
    {
        QTcpSocket* from = toClient ? m_upstream : m_client;
        QTcpSocket* to = toClient ? m_client : m_upstream;
        if (m_cut) {
            from->readAll();
            return;
        }
        // What the client sends before the peer answers waits in its socket.
        if (!toClient && m_upstream->state() != QAbstractSocket::ConnectedState)
            return;
        // And so does what a hold keeps.
        const qint64 held = m_faults.holdAllowance(toClient, from->bytesAvailable(), m_heldBy);
        const QByteArray bytes = held < 0 ? from->readAll() : from->read(held);
        if (bytes.isEmpty())
            return;
        qint64& moved = toClient ? m_toClient : m_toServer;
        const qint64 allowed = m_faults.allowance(toClient, moved, bytes.size());
        const QByteArray passed = allowed < 0 ? bytes : bytes.left(int(allowed));
        moved += passed.size();
        if (toClient)
            m_faults.toClient += passed.size();
        to->write(passed);
        if (allowed < 0)
            return;
        // The bytes up to the limit still arrive, then both ends lose the connection.
        m_cut = true;
        to->disconnectFromHost();
        from->abort();
        finishIfClosed();
    }

    void ended(QTcpSocket* closed, QTcpSocket* other, bool fromPeer)
    {
        if (!m_cut && closed->bytesAvailable() > 0)
            pump(fromPeer);
        // The other end gets the bytes a hold keeps before it hears of the end.
        if (!m_cut && closed->bytesAvailable() > 0) {
            m_endedWhileHeld = closed;
            return;
        }
        m_endedWhileHeld = nullptr;
        close(other);
        finishIfClosed();
    }

    Faults& m_faults;
    qint64 m_toServer = 0;
    qint64 m_toClient = 0;
    bool m_cut = false;
    quint64 m_heldBy = 0;
    QTcpSocket* m_endedWhileHeld = nullptr;
};

class Server : public QTcpServer
{
public:
    Server(quint16 targetPort, Faults& faults)
        : m_targetPort(targetPort)
        , m_faults(faults)
    {
    }

    /// Passes what a released hold kept on every connection.
    void resume()
    {
        m_links.removeAll(QPointer<Link>());
        for (const QPointer<Link>& link : qAsConst(m_links)) {
            if (link)
                link->resume();
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++m_faults.connections;
        QTcpSocket* client = RelayLink::acceptClient(descriptor, this);
        if (!client)
            return;
        if (m_faults.closeEvery.load()) {
            client->abort();
            delete client;
            return;
        }
        m_links.removeAll(QPointer<Link>());
        m_links.append(new Link(client, m_targetPort, m_faults, this));
    }

private:
    quint16 m_targetPort;
    Faults& m_faults;
    QList<QPointer<Link>> m_links;
};

} // namespace FaultRelayDetail

class FaultRelay
{
public:
    enum Direction { ToServer, ToClient };

    FaultRelay() = default;
    FaultRelay(const FaultRelay&) = delete;
    FaultRelay& operator=(const FaultRelay&) = delete;

    /// Starts relaying to 127.0.0.1:targetPort, without faults and with the counts at zero.
    bool start(quint16 targetPort)
    {
        m_thread.stop();
        m_faults.closeEvery = false;
        m_faults.cutArmed = false;
        m_faults.eachLeft = 0;
        m_faults.holdAfterCut = false;
        m_faults.connections = 0;
        m_faults.cuts = 0;
        m_faults.toClient = 0;
        {
            QMutexLocker locker(&m_faults.holdMutex);
            m_faults.holdArmed = false;
        }
        return m_thread.start(
            [this, targetPort] { return std::make_unique<FaultRelayDetail::Server>(targetPort, m_faults); });
    }

    /// Ends the relay and every connection through it; the port then refuses connections.
    void stop() { m_thread.stop(); }

    /// The first connection through which bytes reach this count in the direction is cut
    /// there; later connections are relayed whole.
    void cutOnceAfter(qint64 bytes, Direction direction)
    {
        m_faults.cutAfter = bytes;
        m_faults.cutToClient = direction == ToClient;
        m_faults.cutArmed = true;
    }

    /// Every connection through which bytes reach this count in the direction is cut
    /// there, up to count connections from now on (-1: every one).
    void cutEachAfter(qint64 bytes, Direction direction, int count = -1)
    {
        m_faults.cutAfter = bytes;
        m_faults.cutToClient = direction == ToClient;
        m_faults.eachLeft = count;
    }

    /// cutOnceAfter towards the client, and at that cut the next request's first byte
    /// towards the server, on any connection, is held until releaseHold(): a retry after
    /// the cut waits while the test changes what it will find.
    void cutOnceThenHold(qint64 bytes)
    {
        m_faults.holdAfterCut = true;
        cutOnceAfter(bytes, ToClient);
    }

    /// The connection through which the bytes in the direction, counted over all
    /// connections from now on, reach this count passes no byte more that way until
    /// releaseHold(): its sender's bytes wait in its socket. The others go on.
    void holdAfter(qint64 bytes, Direction direction) { m_faults.armHold(bytes, direction == ToClient); }
    /// A connection is held: it keeps what comes that way until releaseHold().
    bool holdReached() const
    {
        QMutexLocker locker(&m_faults.holdMutex);
        return m_faults.holdArmed && m_faults.holdTaken;
    }
    /// Bytes that went through in the held direction since holdAfter().
    qint64 passedSinceHold() const
    {
        QMutexLocker locker(&m_faults.holdMutex);
        return m_faults.holdPassed;
    }
    /// Lets what the hold kept go on, and every later byte.
    void releaseHold()
    {
        {
            QMutexLocker locker(&m_faults.holdMutex);
            m_faults.holdArmed = false;
        }
        m_thread.post([](FaultRelayDetail::Server& server) { server.resume(); });
    }

    /// Every connection accepted from now on is closed at once, before a byte is read.
    void closeEveryConnection(bool close = true) { m_faults.closeEvery = close; }

    int connections() const { return m_faults.connections.load(); }
    int cuts() const { return m_faults.cuts.load(); }
    /// Bytes the relay passed to its clients, on every connection together.
    qint64 bytesToClients() const { return m_faults.toClient.load(); }
    quint16 port() const { return m_thread.port(); }
    /// "127.0.0.1:<port>", kept after stop() so that a client can find nothing there.
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    FaultRelayDetail::Faults m_faults;
    // Last, so that it ends before the faults its links read go.
    RelayThread<FaultRelayDetail::Server> m_thread;
};

} // namespace NrqTest
