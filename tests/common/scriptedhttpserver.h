#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for tests of code that talks HTTP.
// It runs on its own thread, so the code under test may block the test's
// thread (inside libcurl, for example) while the server answers.
//
// Each request takes the next scripted reply from a queue (when the queue is
// empty: the responder's answer if one is set, else the default reply). A reply can be delayed, can stall after a number
// of bytes (the connection stays open, nothing more is sent), can drop the
// connection after a number of bytes, or can be raw bytes sent as they are.
// Every request is recorded: method, target, headers in their order and case,
// and the body (Content-Length or chunked). "Expect: 100-continue" is answered
// with an interim "100 Continue" before the body is read.
//
//   NrqTest::ScriptedHttpServer server;
//   server.enqueue(NrqTest::ScriptedReply(503));
//   server.enqueue(NrqTest::ScriptedReply(200, "done").header("ETag", "\"x\""));
//   ... run the client against server.url("/bucket/key") ...
//   QCOMPARE(server.requests().at(1).method, QByteArray("PUT"));

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>

#include <functional>
#include <memory>

namespace NrqTest {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// One scripted answer of the server.
struct ScriptedReply
{
    int status = 200;
    QByteArray reason; // empty: a standard reason phrase
    HeaderList headers;
    QByteArray body;
    int delayMs = 0;           // wait this long before the first byte of the reply
    qint64 stallAfter = -1;    // send this many bytes of the reply, then nothing more
    qint64 dropAfter = -1;     // send this many bytes of the reply, then close (0: no reply at all)
    bool contentLength = true; // add "Content-Length" unless the headers hold one
    QByteArray raw;            // when set, sent as it is instead of status, headers and body

    ScriptedReply() = default;
    explicit ScriptedReply(int code, const QByteArray& content = QByteArray())
        : status(code)
        , body(content)
    {
    }

    static ScriptedReply rawBytes(const QByteArray& bytes)
    {
        ScriptedReply reply;
        reply.raw = bytes;
        return reply;
    }

    ScriptedReply& header(const QByteArray& name, const QByteArray& value)
    {
        headers.append(qMakePair(name, value));
        return *this;
    }
    ScriptedReply& delay(int ms)
    {
        delayMs = ms;
        return *this;
    }
    ScriptedReply& stall(qint64 afterBytes)
    {
        stallAfter = afterBytes;
        return *this;
    }
    ScriptedReply& drop(qint64 afterBytes)
    {
        dropAfter = afterBytes;
        return *this;
    }
    ScriptedReply& noContentLength()
    {
        contentLength = false;
        return *this;
    }

    /// The bytes of the reply on the wire (for a HEAD request without the body).
    QByteArray wire(bool headRequest) const
    {
        if (!raw.isEmpty())
            return raw;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' '
                         + (reason.isEmpty() ? standardReason(status) : reason) + "\r\n";
        bool hasLength = false;
        for (const auto& h : headers) {
            out += h.first + ": " + h.second + "\r\n";
            hasLength = hasLength || h.first.toLower() == "content-length";
        }
        const bool bodyless = (status >= 100 && status < 200) || status == 204 || status == 304;
        if (contentLength && !hasLength && !bodyless)
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += "\r\n";
        if (!headRequest && !bodyless)
            out += body;
        return out;
    }

    static QByteArray standardReason(int code)
    {
        switch (code) {
        case 100: return "Continue";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }
};

/// One request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray version;
    HeaderList headers; // in wire order and case
    QByteArray body;
    bool chunked = false;
    int connection = 0; // number of the connection it came on, from 1

    QByteArray path() const
    {
        const int q = target.indexOf('?');
        return q < 0 ? target : target.left(q);
    }

    /// First value of the header, name compared without regard to case; null when absent.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return QByteArray();
    }

    bool hasHeader(const QByteArray& name) const { return headerCount(name) > 0; }

    int headerCount(const QByteArray& name) const
    {
        int count = 0;
        for (const auto& h : headers)
            count += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
        return count;
    }

    /// The header name exactly as the client wrote it; null when absent.
    QByteArray headerName(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.first;
        return QByteArray();
    }
};

class ScriptedHttpServer
{
public:
    ScriptedHttpServer()
    {
        m_thread.setObjectName(QStringLiteral("ScriptedHttpServer"));
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_server = new QTcpServer(m_context);
                QObject::connect(m_server, &QTcpServer::newConnection, m_context, [this] { accept(); });
                if (m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
                    m_port = m_server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ScriptedHttpServer()
    {
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                // abort() emits disconnected at once, which edits the table: work on a copy.
                const QList<ConnectionPtr> open = m_connections.values();
                m_connections.clear();
                for (const ConnectionPtr& c : open)
                    if (c->socket)
                        c->socket->abort();
                delete m_context;
                m_context = nullptr;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }

    /// "http://127.0.0.1:<port>" followed by the path (and query) given.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
    }

    void enqueue(const ScriptedReply& reply)
    {
        QMutexLocker lock(&m_mutex);
        m_script.append(reply);
    }

    void enqueue(const QList<ScriptedReply>& replies)
    {
        QMutexLocker lock(&m_mutex);
        m_script.append(replies);
    }

    /// The reply used once the script is used up (200 with an empty body unless set).
    void setDefaultReply(const ScriptedReply& reply)
    {
        QMutexLocker lock(&m_mutex);
        m_default = reply;
    }

    /// Stateful answers: the responder (called on the server's thread, without the server's
    /// lock) answers every request the script does not; a stand-in service is written this way.
    using Responder = std::function<ScriptedReply(const RecordedRequest&)>;
    void setResponder(const Responder& responder)
    {
        QMutexLocker lock(&m_mutex);
        m_responder = responder;
    }

    /// Forgets the recorded requests and the rest of the script.
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
        m_script.clear();
        m_default = ScriptedReply();
    }

    QList<RecordedRequest> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    int requestCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests.size();
    }

    RecordedRequest lastRequest() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests.isEmpty() ? RecordedRequest() : m_requests.last();
    }

    /// Replies still waiting in the script.
    int pendingReplies() const
    {
        QMutexLocker lock(&m_mutex);
        return m_script.size();
    }

    int connectionCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connectionCount;
    }

    /// Connections that have ended, closed by either side.
    int endedConnectionCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_endedCount;
    }

    /// Blocks until at least count requests arrived or the time ran out (and then says
    /// how many came).
    bool waitForRequests(int count, int timeoutMs) const
    {
        QMutexLocker lock(&m_mutex);
        QDeadlineTimer deadline(timeoutMs);
        while (m_requests.size() < count) {
            if (!m_arrived.wait(&m_mutex, deadline) && m_requests.size() < count) {
                qWarning("waited %d ms for %d requests to the scripted server; %d came", timeoutMs, count,
                         int(m_requests.size()));
                return false;
            }
        }
        return true;
    }

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        RecordedRequest current;
        bool inBody = false;
        qint64 bodyLength = 0;
        bool busy = false;    // a reply is on its way (delayed)
        bool dead = false;    // stalled or dropped: input is ignored
        int number = 0;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto c = std::make_shared<Connection>();
            c->socket = socket;
            {
                QMutexLocker lock(&m_mutex);
                c->number = ++m_connectionCount;
            }
            m_connections.insert(socket, c);
            QObject::connect(socket, &QTcpSocket::readyRead, m_context, [this, c] { readMore(c); });
            QObject::connect(socket, &QTcpSocket::disconnected, m_context, [this, socket] {
                m_connections.remove(socket);
                socket->deleteLater();
                QMutexLocker lock(&m_mutex);
                ++m_endedCount;
            });
        }
    }

    void readMore(const ConnectionPtr& c)
    {
        if (!c->socket)
            return;
        c->buffer += c->socket->readAll();
        process(c);
    }

    void process(const ConnectionPtr& c)
    {
        while (!c->busy && !c->dead && c->socket) {
            if (!c->inBody) {
                const int end = c->buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                parseHead(c, c->buffer.left(end));
                c->buffer.remove(0, end + 4);
                c->inBody = true;
                if (c->current.header("Expect").toLower() == "100-continue"
                    && (c->current.chunked || c->bodyLength > 0))
                    c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            if (!takeBody(c))
                return;
            c->inBody = false;
            respond(c);
        }
    }

    void parseHead(const ConnectionPtr& c, const QByteArray& head)
    {
        c->current = RecordedRequest();
        c->current.connection = c->number;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        c->current.method = requestLine.value(0);
        c->current.target = requestLine.value(1);
        c->current.version = requestLine.value(2);
        for (int i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            c->current.headers.append(qMakePair(line.left(colon), line.mid(colon + 1).trimmed()));
        }
        c->current.chunked = c->current.header("Transfer-Encoding").toLower().contains("chunked");
        c->bodyLength = c->current.chunked ? 0 : c->current.header("Content-Length").toLongLong();
    }

    // True when the whole body is in; it is then moved into the current request.
    bool takeBody(const ConnectionPtr& c)
    {
        if (!c->current.chunked) {
            if (c->buffer.size() < c->bodyLength)
                return false;
            c->current.body = c->buffer.left(c->bodyLength);
            c->buffer.remove(0, c->bodyLength);
            return true;
        }
        QByteArray body;
        int pos = 0;
        for (;;) {
            const int lineEnd = c->buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qint64 size = c->buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            pos = lineEnd + 2;
            if (size == 0) {
                // Trailers end with an empty line.
                const int trailerEnd = c->buffer.indexOf("\r\n", pos);
                if (trailerEnd < 0)
                    return false;
                pos = trailerEnd + 2;
                break;
            }
            if (c->buffer.size() < pos + size + 2)
                return false;
            body += c->buffer.mid(pos, size);
            pos += size + 2;
        }
        c->current.body = body;
        c->buffer.remove(0, pos);
        return true;
    }

    void respond(const ConnectionPtr& c)
    {
        ScriptedReply reply;
        Responder responder;
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(c->current);
            if (!m_script.isEmpty())
                reply = m_script.takeFirst();
            else if (m_responder)
                responder = m_responder;
            else
                reply = m_default;
            m_arrived.wakeAll();
        }
        if (responder)
            reply = responder(c->current);
        const bool head = c->current.method == "HEAD";
        if (reply.delayMs <= 0) {
            send(c, reply, head);
            return;
        }
        c->busy = true;
        QTimer::singleShot(reply.delayMs, m_context, [this, c, reply, head] {
            c->busy = false;
            send(c, reply, head);
            process(c);
        });
    }

    void send(const ConnectionPtr& c, const ScriptedReply& reply, bool head)
    {
        if (!c->socket)
            return;
        const QByteArray bytes = reply.wire(head);
        if (reply.dropAfter >= 0) {
            c->dead = true;
            c->socket->write(bytes.left(reply.dropAfter));
            c->socket->disconnectFromHost();
            return;
        }
        if (reply.stallAfter >= 0) {
            c->dead = true;
            c->socket->write(bytes.left(reply.stallAfter));
            return;
        }
        c->socket->write(bytes);
        bool close = false;
        for (const auto& h : reply.headers)
            close = close || (h.first.toLower() == "connection" && h.second.toLower() == "close");
        if (close) {
            c->dead = true;
            c->socket->disconnectFromHost();
        }
    }

    QThread m_thread;
    QObject* m_context = nullptr;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    QHash<QTcpSocket*, ConnectionPtr> m_connections; // server thread only

    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<ScriptedReply> m_script;
    ScriptedReply m_default;
    Responder m_responder;
    QList<RecordedRequest> m_requests;
    int m_connectionCount = 0;
    int m_endedCount = 0;
};

} // namespace NrqTest
