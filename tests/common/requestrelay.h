#pragma once

// A relay on 127.0.0.1 in front of an HTTP peer that reads the first line of every request
// it passes (requests with a Content-Length, one at a time per connection, as libcurl sends
// them): it can drop the answers of the first requests that a pattern matches, after the peer
// did the work, so that the client never hears of it; and hold the requests that a named
// pattern matches until the test releases that name. Runs on a thread of its own, so it
// relays while the test's thread waits inside the code under test.
//
//   NrqTest::RequestRelay relay;
//   QVERIFY(relay.start(peer.port));
//   relay.dropReplies(QRegularExpression("^POST \\S+[?&]uploads[= ]"));
//   relay.hold("listing", QRegularExpression("^GET \\S+[?&]uploads[=& ]"));
//   QTRY_COMPARE(relay.held("listing"), 1);
//   relay.release("listing");

#include <QByteArray>
#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

namespace NrqTest {

namespace RequestRelayDetail {

/// What the links of one relay share; set by the test's thread, read by the relay's.
struct Rules
{
    mutable QMutex mutex;
    QRegularExpression drop;
    int dropsLeft = 0;
    QMap<QString, QRegularExpression> holds;
    QMap<QString, int> held;
    QStringList lines;
    std::atomic<int> dropped{0};

    /// Notes the request line; the name of the hold it waits for, or empty.
    QString holdOf(const QString& line, bool first)
    {
        QMutexLocker locker(&mutex);
        if (first)
            lines.append(line);
        for (auto it = holds.constBegin(); it != holds.constEnd(); ++it) {
            if (it.value().match(line).hasMatch())
                return it.key();
        }
        return QString();
    }
    bool takeDrop(const QString& line)
    {
        QMutexLocker locker(&mutex);
        if (dropsLeft <= 0 || !drop.match(line).hasMatch())
            return false;
        --dropsLeft;
        ++dropped;
        return true;
    }
    void count(const QString& hold, int change)
    {
        QMutexLocker locker(&mutex);
        held[hold] += change;
    }
};

/// One relayed connection: the client's socket and the one to the peer.
class Link : public QObject
{
public:
    Link(QTcpSocket* client, quint16 targetPort, Rules& rules, QObject* parent)
        : QObject(parent)
        , m_client(client)
        , m_upstream(new QTcpSocket(this))
        , m_rules(rules)
    {
        m_client->setParent(this);
        connect(m_client, &QTcpSocket::readyRead, this, &Link::toPeer);
        connect(m_upstream, &QTcpSocket::connected, this, &Link::toPeer);
        connect(m_upstream, &QTcpSocket::readyRead, this, &Link::toClient);
        connect(m_client, &QTcpSocket::disconnected, this, [this] { closeBoth(); });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] {
            toClient();
            closeBoth();
        });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this] {
            if (m_upstream->state() == QAbstractSocket::UnconnectedState)
                closeBoth();
        });
        m_upstream->connectToHost(QHostAddress::LocalHost, targetPort);
    }

    /// Passes what the client sent, request by request, unless a hold stops it.
    void toPeer()
    {
        m_pending += m_client->readAll();
        while (m_upstream->state() == QAbstractSocket::ConnectedState && !m_closed) {
            if (m_bodyLeft > 0) {
                if (m_pending.isEmpty())
                    return;
                const int part = int(qMin<qint64>(m_bodyLeft, m_pending.size()));
                m_upstream->write(m_pending.left(part));
                m_pending.remove(0, part);
                m_bodyLeft -= part;
                continue;
            }
            const int end = m_pending.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = m_pending.left(end + 4);
            const QString line = QString::fromLatin1(head.left(head.indexOf("\r\n")));
            const QString hold = m_rules.holdOf(line, !m_noted);
            m_noted = true;
            if (!hold.isEmpty()) {
                if (m_heldBy != hold) {
                    if (!m_heldBy.isEmpty())
                        m_rules.count(m_heldBy, -1);
                    m_heldBy = hold;
                    m_rules.count(hold, 1);
                }
                return;
            }
            if (!m_heldBy.isEmpty()) {
                m_rules.count(m_heldBy, -1);
                m_heldBy.clear();
            }
            m_noted = false;
            m_dropReply = m_rules.takeDrop(line);
            m_bodyLeft = contentLength(head);
            m_upstream->write(head);
            m_pending.remove(0, head.size());
        }
    }

private:
    void toClient()
    {
        const QByteArray bytes = m_upstream->readAll();
        if (bytes.isEmpty() || m_closed)
            return;
        if (!m_dropReply) {
            m_client->write(bytes);
            return;
        }
        // The peer answered: the work is done there, and the client loses the connection.
        m_client->abort();
        closeBoth();
    }

    static qint64 contentLength(const QByteArray& head)
    {
        for (const QByteArray& header : head.split('\n')) {
            const int colon = header.indexOf(':');
            if (colon > 0 && header.left(colon).trimmed().toLower() == "content-length")
                return header.mid(colon + 1).trimmed().toLongLong();
        }
        return 0;
    }

    void closeBoth()
    {
        if (!m_closed && !m_heldBy.isEmpty())
            m_rules.count(m_heldBy, -1);
        m_closed = true;
        for (QTcpSocket* socket : {m_client, m_upstream}) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->disconnectFromHost();
            else if (socket->state() != QAbstractSocket::UnconnectedState
                     && socket->state() != QAbstractSocket::ClosingState)
                socket->abort();
        }
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && m_upstream->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    }

    QTcpSocket* m_client;
    QTcpSocket* m_upstream;
    Rules& m_rules;
    QByteArray m_pending;
    qint64 m_bodyLeft = 0;
    QString m_heldBy;
    bool m_noted = false;
    bool m_dropReply = false;
    bool m_closed = false;
};

class Server : public QTcpServer
{
public:
    Server(quint16 targetPort, Rules& rules)
        : m_targetPort(targetPort)
        , m_rules(rules)
    {
    }

    /// Looks again at the requests that wait: a hold may have been released.
    void wake()
    {
        for (const QPointer<Link>& link : qAsConst(m_links)) {
            if (link)
                link->toPeer();
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* client = new QTcpSocket(this);
        if (!client->setSocketDescriptor(descriptor)) {
            delete client;
            return;
        }
        m_links.removeAll(QPointer<Link>());
        m_links.append(new Link(client, m_targetPort, m_rules, this));
    }

private:
    quint16 m_targetPort;
    Rules& m_rules;
    QList<QPointer<Link>> m_links;
};

} // namespace RequestRelayDetail

class RequestRelay
{
public:
    RequestRelay() = default;
    RequestRelay(const RequestRelay&) = delete;
    RequestRelay& operator=(const RequestRelay&) = delete;
    ~RequestRelay() { stop(); }

    /// Starts relaying to 127.0.0.1:targetPort, with no rule.
    bool start(quint16 targetPort)
    {
        stop();
        m_port = 0;
        QSemaphore ready;
        m_thread = QThread::create([this, targetPort, &ready]() {
            RequestRelayDetail::Server server(targetPort, m_rules);
            QEventLoop loop;
            if (server.listen(QHostAddress::LocalHost, 0)) {
                m_port = server.serverPort();
                m_loop = &loop;
                m_server = &server;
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

    /// Ends the relay and every connection through it.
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
        m_server = nullptr;
    }

    /// The next count requests whose line matches reach the peer; their answers never reach
    /// the client.
    void dropReplies(const QRegularExpression& line, int count = 1)
    {
        QMutexLocker locker(&m_rules.mutex);
        m_rules.drop = line;
        m_rules.dropsLeft = count;
    }
    /// Requests whose line matches wait, unsent, until release(name).
    void hold(const QString& name, const QRegularExpression& line)
    {
        QMutexLocker locker(&m_rules.mutex);
        m_rules.holds.insert(name, line);
    }
    void release(const QString& name)
    {
        {
            QMutexLocker locker(&m_rules.mutex);
            m_rules.holds.remove(name);
        }
        if (m_server)
            QMetaObject::invokeMethod(
                m_server, [server = m_server] { server->wake(); }, Qt::QueuedConnection);
    }

    /// Requests that wait for the hold now.
    int held(const QString& name) const
    {
        QMutexLocker locker(&m_rules.mutex);
        return m_rules.held.value(name);
    }
    /// How many request lines that passed or wait match.
    int seen(const QRegularExpression& line) const
    {
        QMutexLocker locker(&m_rules.mutex);
        int count = 0;
        for (const QString& seenLine : m_rules.lines)
            count += line.match(seenLine).hasMatch() ? 1 : 0;
        return count;
    }
    QStringList lines() const
    {
        QMutexLocker locker(&m_rules.mutex);
        return m_rules.lines;
    }
    int dropped() const { return m_rules.dropped.load(); }
    quint16 port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    RequestRelayDetail::Rules m_rules;
    QThread* m_thread = nullptr;
    QEventLoop* m_loop = nullptr;
    RequestRelayDetail::Server* m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace NrqTest
