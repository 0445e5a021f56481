#pragma once

// One connection through a test relay: the client's socket and the one to the peer, owned
// together and gone once both are closed. The subclass decides what passes.

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>

namespace NrqTest {

class RelayLink : public QObject
{
public:
    /// The socket of a connection a server accepted, owned by parent; null if it cannot be had.
    static QTcpSocket* acceptClient(qintptr descriptor, QObject* parent)
    {
        auto* client = new QTcpSocket(parent);
        if (client->setSocketDescriptor(descriptor))
            return client;
        delete client;
        return nullptr;
    }

protected:
    RelayLink(QTcpSocket* client, QObject* parent)
        : QObject(parent)
        , m_client(client)
        , m_upstream(new QTcpSocket(this))
    {
        m_client->setParent(this);
    }

    /// Wires both sockets to the hooks and dials the peer; the subclass's constructor calls it.
    void connectTo(quint16 targetPort)
    {
        connect(m_client, &QTcpSocket::readyRead, this, [this] { fromClient(); });
        connect(m_upstream, &QTcpSocket::connected, this, [this] { fromClient(); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { fromPeer(); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { clientEnded(); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { peerEnded(); });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (m_upstream->state() == QAbstractSocket::UnconnectedState)
                peerEnded();
        });
        m_upstream->connectToHost(QHostAddress::LocalHost, targetPort);
    }

    /// The client sent bytes, or the peer's connection came up.
    virtual void fromClient() = 0;
    virtual void fromPeer() = 0;
    virtual void clientEnded() = 0;
    virtual void peerEnded() = 0;

    /// Ends a socket's connection: gently once it is up, at once while it is still being made.
    static void close(QTcpSocket* socket)
    {
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost();
        else if (socket->state() != QAbstractSocket::UnconnectedState
                 && socket->state() != QAbstractSocket::ClosingState)
            socket->abort();
    }

    void finishIfClosed()
    {
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_upstream->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QTcpSocket* const m_client;
    QTcpSocket* const m_upstream;
};

} // namespace NrqTest
