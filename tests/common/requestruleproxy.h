#pragma once

// An HTTP proxy on 127.0.0.1 in front of a peer that decides per request, by its method and
// target, what the client gets: the peer's reply, no reply at all although the peer handled
// the request (a reply lost on the way back), or a refusal of its own that the peer never
// sees. One request per connection: the proxy asks the peer to close after its reply, so
// the peer's own "Connection: close" tells the client not to reuse it. Runs on a thread of
// its own, so it relays while the test's thread waits inside the code under test.
//
//   NrqTest::RequestRuleProxy proxy;
//   QVERIFY(proxy.start(peer.port));
//   proxy.setRule([](const QByteArray& method, const QByteArray& target) {
//       return method == "PUT" && target.contains("multipart-manifest=put")
//                  ? NrqTest::RequestRuleProxy::SwallowReply : NrqTest::RequestRuleProxy::Forward;
//   });
//   ... an account whose endpoint is "http://" + proxy.endpoint() + ... ...

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>

namespace NrqTest {

class RequestRuleProxy
{
public:
    enum Action {
        Forward,      // the peer's reply reaches the client
        SwallowReply, // the peer handles the request; the client's connection is reset once it replied
        Refuse        // answered "403 Forbidden" with Swift's error page; the peer never sees it
    };
    using Rule = std::function<Action(const QByteArray& method, const QByteArray& target)>;

    /// What the links share: the rule (set by the test's thread, read by the proxy's) and counts.
    struct Shared
    {
        QMutex mutex;
        Rule rule;
        std::atomic<int> swallowed{0};
        std::atomic<int> refused{0};

        Action decide(const QByteArray& method, const QByteArray& target)
        {
            QMutexLocker locker(&mutex);
            return rule ? rule(method, target) : Forward;
        }
    };

private:
    class Link : public QObject
    {
    public:
        Link(QTcpSocket* client, quint16 targetPort, Shared& shared, QObject* parent)
            : QObject(parent)
            , m_client(client)
            , m_upstream(new QTcpSocket(this))
            , m_targetPort(targetPort)
            , m_shared(shared)
        {
            m_client->setParent(this);
            connect(m_client, &QTcpSocket::readyRead, this, [this] { fromClient(); });
            connect(m_upstream, &QTcpSocket::connected, this, [this] { flushToPeer(); });
            connect(m_upstream, &QTcpSocket::readyRead, this, [this] { fromPeer(); });
            connect(m_client, &QTcpSocket::disconnected, this, [this] {
                if (m_upstream->state() != QAbstractSocket::UnconnectedState)
                    m_upstream->disconnectFromHost();
                finishIfClosed();
            });
            connect(m_upstream, &QTcpSocket::disconnected, this, [this] { peerClosed(); });
            connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
                if (m_upstream->state() == QAbstractSocket::UnconnectedState)
                    peerClosed();
            });
        }

    private:
        void fromClient()
        {
            m_pending += m_client->readAll();
            if (!m_decided) {
                const int end = m_pending.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                m_decided = true;
                const QByteArray head = m_pending.left(end);
                const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
                m_action = m_shared.decide(line.value(0), line.value(1));
                if (m_action == Refuse) {
                    ++m_shared.refused;
                    const QByteArray body = "<html><h1>Forbidden</h1><p>Access was denied to this resource.</p></html>";
                    m_client->write("HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=UTF-8\r\n"
                                    "Content-Length: "
                                    + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    m_client->disconnectFromHost();
                    return;
                }
                m_pending = closingHead(head) + m_pending.mid(end);
                m_upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
            }
            flushToPeer();
        }

        // The request's head with "Connection: close" in place of the client's own.
        static QByteArray closingHead(const QByteArray& head)
        {
            QByteArray out;
            for (QByteArray field : head.split('\n')) {
                if (field.endsWith('\r'))
                    field.chop(1);
                const QByteArray name = field.left(field.indexOf(':')).trimmed().toLower();
                if (!out.isEmpty() && (name == "connection" || name == "keep-alive"))
                    continue;
                out += field + "\r\n";
            }
            return out + "Connection: close";
        }

        void flushToPeer()
        {
            if (m_action == Refuse || m_upstream->state() != QAbstractSocket::ConnectedState || m_pending.isEmpty())
                return;
            m_upstream->write(m_pending);
            m_pending.clear();
        }

        void fromPeer()
        {
            const QByteArray bytes = m_upstream->readAll();
            if (m_action == Forward)
                m_client->write(bytes);
        }

        void peerClosed()
        {
            if (m_closed)
                return;
            m_closed = true;
            fromPeer();
            if (m_action == SwallowReply) {
                // The peer answered in full; the client hears nothing of it.
                ++m_shared.swallowed;
                m_client->abort();
            } else if (m_client->state() == QAbstractSocket::ConnectedState) {
                m_client->disconnectFromHost();
            }
            finishIfClosed();
        }

        void finishIfClosed()
        {
            if (m_client->state() == QAbstractSocket::UnconnectedState
                && m_upstream->state() == QAbstractSocket::UnconnectedState)
                deleteLater();
        }

        QTcpSocket* m_client;
        QTcpSocket* m_upstream;
        quint16 m_targetPort;
        Shared& m_shared;
        QByteArray m_pending;
        bool m_decided = false;
        bool m_closed = false;
        Action m_action = Forward;
    };

    class Server : public QTcpServer
    {
    public:
        Server(quint16 targetPort, Shared& shared)
            : m_targetPort(targetPort)
            , m_shared(shared)
        {
        }

    protected:
        void incomingConnection(qintptr descriptor) override
        {
            auto* client = new QTcpSocket(this);
            if (!client->setSocketDescriptor(descriptor)) {
                delete client;
                return;
            }
            new Link(client, m_targetPort, m_shared, this);
        }

    private:
        quint16 m_targetPort;
        Shared& m_shared;
    };

public:
    RequestRuleProxy() = default;
    RequestRuleProxy(const RequestRuleProxy&) = delete;
    RequestRuleProxy& operator=(const RequestRuleProxy&) = delete;
    ~RequestRuleProxy() { stop(); }

    /// Starts proxying to 127.0.0.1:targetPort, every request forwarded.
    bool start(quint16 targetPort)
    {
        stop();
        m_port = 0;
        QSemaphore ready;
        m_thread = QThread::create([this, targetPort, &ready]() {
            Server server(targetPort, m_shared);
            QEventLoop loop;
            if (server.listen(QHostAddress::LocalHost, 0)) {
                m_port = server.serverPort();
                m_loop = &loop;
            }
            ready.release();
            if (m_port != 0)
                loop.exec();
        });
        m_thread->start();
        ready.acquire();
        if (m_port == 0) {
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_thread)
            return;
        if (m_loop)
            QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_loop = nullptr;
    }

    /// Applies to the requests whose head arrives from now on; an empty rule forwards all.
    void setRule(const Rule& rule)
    {
        QMutexLocker locker(&m_shared.mutex);
        m_shared.rule = rule;
    }

    int swallowed() const { return m_shared.swallowed.load(); }
    int refused() const { return m_shared.refused.load(); }
    quint16 port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    Shared m_shared;
    QThread* m_thread = nullptr;
    QEventLoop* m_loop = nullptr;
    quint16 m_port = 0;
};

} // namespace NrqTest
