#pragma once

// A relay on 127.0.0.1 in front of an HTTP peer that reads the first line of every request
// it passes (requests with a Content-Length, one at a time per connection, as libcurl sends
// them) and decides per request what the client gets: the peer's reply; no reply at all
// although the peer did the work (a reply lost on the way back); or a refusal of its own that
// the peer never sees. It can also hold the requests that a named pattern matches until the
// test releases that name. Runs on a thread of its own, so it relays while the test's thread
// waits inside the code under test.
//
//   NrqTest::RequestRelay relay;
//   QVERIFY(relay.start(peer.port));
//   relay.swallowReplies(QRegularExpression("^POST \\S+[?&]uploads[= ]"));
//   relay.setRule([](const QByteArray& method, const QByteArray& target) {
//       return method == "DELETE" ? NrqTest::RequestRelay::Refuse : NrqTest::RequestRelay::Forward;
//   });
//   relay.hold("listing", QRegularExpression("^GET \\S+[?&]uploads[=& ]"));
//   QTRY_COMPARE(relay.held("listing"), 1);
//   relay.release("listing");

#include "relaylink.h"
#include "relaythread.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <functional>
#include <memory>

namespace NrqTest {

namespace RequestRelayDetail {

enum Action {
    Forward,      // the peer's reply reaches the client
    SwallowReply, // the peer handles the request; the client's connection is reset once it replied
    Refuse        // answered "403 Forbidden" with Swift's error page; the peer never sees it
};
using Rule = std::function<Action(const QByteArray& method, const QByteArray& target)>;

/// What the links of one relay share; set by the test's thread, read by the relay's.
struct Rules
{
    mutable QMutex mutex;
    QRegularExpression swallow;
    int swallowsLeft = 0;
    Rule rule;
    QMap<QString, QRegularExpression> holds;
    QMap<QString, int> held;
    QStringList lines;
    std::atomic<bool> closeEach{false};
    std::atomic<int> swallowed{0};
    std::atomic<int> abandoned{0};
    std::atomic<int> refused{0};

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
    /// What becomes of the request that is about to pass.
    Action decide(const QString& line)
    {
        QMutexLocker locker(&mutex);
        if (swallowsLeft > 0 && swallow.match(line).hasMatch()) {
            --swallowsLeft;
            return SwallowReply;
        }
        if (!rule)
            return Forward;
        const QList<QByteArray> parts = line.toLatin1().split(' ');
        return rule(parts.value(0), parts.value(1));
    }
    void count(const QString& hold, int change)
    {
        QMutexLocker locker(&mutex);
        held[hold] += change;
    }
};

/// One relayed connection: the client's socket and the one to the peer.
class Link : public RelayLink
{
public:
    Link(QTcpSocket* client, quint16 targetPort, Rules& rules, QObject* parent)
        : RelayLink(client, parent)
        , m_rules(rules)
    {
        connectTo(targetPort);
    }

    /// Passes what the client sent, request by request, unless a hold stops it.
    void fromClient() override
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
            const Action action = m_rules.decide(line);
            if (action == Refuse) {
                refuse();
                return;
            }
            m_bodyLeft = contentLength(head);
            m_pending.remove(0, head.size());
            // A swallowed reply is over when the peer closes: the work is done there then.
            m_swallowing = action == SwallowReply;
            m_upstream->write(m_swallowing || m_rules.closeEach ? closingHead(head.left(end)) : head);
        }
    }

private:
    void fromPeer() override
    {
        const QByteArray bytes = m_upstream->readAll();
        if (bytes.isEmpty() || m_closed || m_swallowing)
            return;
        m_client->write(bytes);
    }

    void clientEnded() override
    {
        // The client gave up before the peer answered: there was no reply to swallow.
        if (m_swallowing && !m_closed)
            ++m_rules.abandoned;
        closeBoth();
    }

    void peerEnded() override
    {
        fromPeer();
        if (m_swallowing && !m_closed) {
            // The peer answered in full; the client hears nothing of it.
            ++m_rules.swallowed;
            // Answered: the client's end that follows is no giving up.
            m_swallowing = false;
            m_client->abort();
        }
        closeBoth();
    }

    void refuse()
    {
        ++m_rules.refused;
        const QByteArray body = "<html><h1>Forbidden</h1><p>Access was denied to this resource.</p></html>";
        m_client->write("HTTP/1.1 403 Forbidden\r\nContent-Type: text/html; charset=UTF-8\r\n"
                        "Content-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        closeBoth();
    }

    // The request's head, without its blank line, with "Connection: close" in place of the
    // client's own.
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
        return out + "Connection: close\r\n\r\n";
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
        close(m_client);
        close(m_upstream);
        finishIfClosed();
    }

    Rules& m_rules;
    QByteArray m_pending;
    qint64 m_bodyLeft = 0;
    QString m_heldBy;
    bool m_noted = false;
    bool m_swallowing = false;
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
                link->fromClient();
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket* client = RelayLink::acceptClient(descriptor, this);
        if (!client)
            return;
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
    using Action = RequestRelayDetail::Action;
    static constexpr Action Forward = RequestRelayDetail::Forward;
    static constexpr Action SwallowReply = RequestRelayDetail::SwallowReply;
    static constexpr Action Refuse = RequestRelayDetail::Refuse;
    using Rule = RequestRelayDetail::Rule;

    /// Starts relaying to 127.0.0.1:targetPort, with no rule.
    bool start(quint16 targetPort)
    {
        return m_thread.start(
            [this, targetPort] { return std::make_unique<RequestRelayDetail::Server>(targetPort, m_rules); });
    }

    /// Ends the relay and every connection through it.
    void stop() { m_thread.stop(); }

    /// The next count requests whose line matches reach the peer; their answers never reach
    /// the client.
    void swallowReplies(const QRegularExpression& line, int count = 1)
    {
        QMutexLocker locker(&m_rules.mutex);
        m_rules.swallow = line;
        m_rules.swallowsLeft = count;
    }
    /// Decides the requests that swallowReplies() leaves, from the next one to pass on; an
    /// empty rule forwards all.
    void setRule(const Rule& rule)
    {
        QMutexLocker locker(&m_rules.mutex);
        m_rules.rule = rule;
    }
    /// Has the peer close every connection after its reply, so that the client never reuses
    /// one: a reply swallowed then reads as a connection reset, not as a stale connection
    /// that libcurl would send the request again on.
    void closeAfterEachReply(bool close = true) { m_rules.closeEach = close; }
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
        m_thread.post([](RequestRelayDetail::Server& server) { server.wake(); });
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
    /// Replies the peer gave that the client never got.
    int swallowed() const { return m_rules.swallowed.load(); }
    /// Requests whose reply was to be swallowed that their client gave up on first.
    int abandoned() const { return m_rules.abandoned.load(); }
    int refused() const { return m_rules.refused.load(); }
    quint16 port() const { return m_thread.port(); }
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

private:
    RequestRelayDetail::Rules m_rules;
    // Last, so that it ends before the rules its links read go.
    RelayThread<RequestRelayDetail::Server> m_thread;
};

} // namespace NrqTest
