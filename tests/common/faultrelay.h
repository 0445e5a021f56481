#pragma once

// A plain TCP relay on 127.0.0.1 in front of a peer, for the network faults no peer makes
// on demand: it can cut one connection once a number of bytes went through it in one
// direction (a dropped connection in the middle of a transfer), or close every connection
// as soon as it is accepted (a server gone for good). Runs on a thread of its own, so it
// relays while the test's thread waits inside the code under test.
//
//   NrqTest::FaultRelay relay;
//   QVERIFY(relay.start(peer.port));
//   relay.cutOnceAfter(1 << 20, NrqTest::FaultRelay::ToClient);
//   ... an account with endpoint "http://" + relay.endpoint() + "/" ...
//   QCOMPARE(relay.cuts(), 1);

#include "relaylink.h"
#include "relaythread.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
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
    std::atomic<int> connections{0};
    std::atomic<int> cuts{0};
    std::atomic<qint64> toClient{0}; // bytes relayed to the clients, all connections

    /// How many of size new bytes may pass on a link that moved already; -1: all of them.
    /// The one link that reaches the limit first is the one cut.
    qint64 allowance(bool toClient, qint64 moved, qint64 size)
    {
        if (!cutArmed.load() || cutToClient.load() != toClient || moved + size < cutAfter.load())
            return -1;
        if (!cutArmed.exchange(false))
            return -1;
        ++cuts;
        return qMax<qint64>(0, cutAfter.load() - moved);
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
        connectTo(targetPort);
    }

private:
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
        const QByteArray bytes = from->readAll();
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
        close(other);
        finishIfClosed();
    }

    Faults& m_faults;
    qint64 m_toServer = 0;
    qint64 m_toClient = 0;
    bool m_cut = false;
};

class Server : public QTcpServer
{
public:
    Server(quint16 targetPort, Faults& faults)
        : m_targetPort(targetPort)
        , m_faults(faults)
    {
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
        new Link(client, m_targetPort, m_faults, this);
    }

private:
    quint16 m_targetPort;
    Faults& m_faults;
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
        m_faults.connections = 0;
        m_faults.cuts = 0;
        m_faults.toClient = 0;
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
