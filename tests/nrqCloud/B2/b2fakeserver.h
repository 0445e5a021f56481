/*
 * Requests travel from Listener::incomingConnection through accept, which sets up TLS, to
 * readMore, which cuts the byte stream into requests and hands each to answer; answer runs hooks
 * and injected replies, then calls the handler of the named call. The handlers work on keys,
 * tokens, buckets and large files held in memory, and a client normally obtains an account token,
 * then an upload address with its own token, then sends data. The test's thread reaches the same
 * state through the public methods, which lock m_mutex, while the handlers rely on readMore having
 * locked it. Sockets and listener belong to the server thread, which the constructor starts and
 * the destructor stops with blocking calls.
 */
#pragma once

// A stateful stand-in for the Backblaze B2 service (native interface, version 1) on
// 127.0.0.1 over TLS, for the B2 connection's tests; no B2 emulator exists. It runs on a
// thread of its own and keeps keys, buckets, file versions, unfinished large files and
// download authorizations in memory. It checks what the real service checks for the
// calls the connection uses: Basic credentials, account, upload and download tokens,
// the key's capabilities, the account id, SHA-1 digests of bodies and parts, the
// percent-encoding of "X-Bz-File-Name" (where "+" reads as a blank) and the file-name
// rules. Scripted failures take the place of the next answers to a call:
//
//   NrqTest::B2FakeServer server(tls.leaf());
//   server.addKey("K001", "app-key", NrqTest::B2FakeServer::allCapabilities());
//   const QString bucketId = server.addBucket("photos");
//   server.inject("b2_list_buckets", NrqTest::B2FakeServer::error(503, "service_unavailable"));
//   ... connect with {"Endpoint": server.endpoint(), "AccountId": "K001", ...} ...
//   QCOMPARE(server.count("b2_list_buckets"), 2);

#include "scriptedhttpserver.h"
#include "tlsfixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <memory>

namespace NrqTest {

/// One request as the fake B2 service received it.
struct B2Request
{
    // Set by parseHead from the path; a path with neither known prefix is kept here whole, so
    // unexpected requests can still be found in the log.
    QByteArray call; // "b2_list_buckets", "b2_upload_file", "download", ...
    QByteArray method;
    QByteArray target;
    HeaderList headers;
    QByteArray body;

    // Names compare without regard to case and the first match wins. An absent header and an empty
    // one both give an empty array; hasHeader tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return QByteArray();
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // A body that is no JSON object gives an empty object, so a test sees missing members rather
    // than a parse failure.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Tests own the instance and must create and destroy it on a thread other than the server's own,
// since both the constructor and the destructor wait for that thread.
class B2FakeServer
{
public:
    // One stored version of a file. Versions of one name sit side by side in their bucket, and the
    // timestamp alone decides which is the newest.
    struct Version
    {
        QString fileId;
        QString name;
        QString action; // "upload" or "hide"
        QString contentType;
        QByteArray data;
        // Otherwise the lower-case hex digest computed from the received body, not the text the
        // client stated.
        QByteArray sha1; // "none" for a finished large file
        // Keys from an upload's "X-Bz-Info-" headers are stored in lower case; those from
        // b2_start_large_file keep the case of the JSON.
        QJsonObject info;
        // Comes from tick(), so no two versions share a value and sorting by it is unambiguous.
        qint64 timestamp = 0;
    };

    static QStringList allCapabilities()
    {
        return {QStringLiteral("listKeys"),  QStringLiteral("writeKeys"),  QStringLiteral("deleteKeys"),
                QStringLiteral("listBuckets"), QStringLiteral("writeBuckets"), QStringLiteral("deleteBuckets"),
                QStringLiteral("listFiles"), QStringLiteral("readFiles"),  QStringLiteral("shareFiles"),
                QStringLiteral("writeFiles"), QStringLiteral("deleteFiles")};
    }

    /// A B2 error reply: {"status", "code", "message"}.
    static ScriptedReply error(int status, const QString& code, const QString& message = QStringLiteral("scripted"))
    {
        // The handlers build their own failures here too, so an injected error has the same form
        // as one the server finds itself.
        const QJsonObject body{{QStringLiteral("status"), status},
                               {QStringLiteral("code"), code},
                               {QStringLiteral("message"), message}};
        return ScriptedReply(status, QJsonDocument(body).toJson(QJsonDocument::Compact))
            .header("Content-Type", "application/json;charset=utf-8");
    }

    explicit B2FakeServer(const CertificateFiles& identity)
    {
        // A file that can't be opened leaves the certificate or the key null. The constructor
        // reports nothing; isListening() then returns false, so tests should check it first.
        QFile certificate(identity.certificate);
        QFile key(identity.key);
        if (certificate.open(QIODevice::ReadOnly))
            m_certificate = QSslCertificate(certificate.readAll());
        // Read as an RSA key in PEM form; a key of another kind ends up null.
        if (key.open(QIODevice::ReadOnly))
            m_key = QSslKey(key.readAll(), QSsl::Rsa);
        // Starts at the wall clock in milliseconds and then advances by one for each tick(), so
        // timestamps look real yet rise strictly even when several files arrive within one
        // millisecond.
        m_clock = QDateTime::currentMSecsSinceEpoch();

        m_thread.setObjectName(QStringLiteral("B2FakeServer"));
        m_thread.start();
        // The context object gives the lambdas and the sockets' slots a home on the server thread.
        // It has no parent, because Qt refuses to move an object that has one.
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        // The blocking call makes the constructor wait until the listener is up, so port() and
        // endpoint() are valid as soon as the object exists.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                // Created inside the lambda so that it belongs to the server thread; as a child of
                // the context it is deleted along with it in the destructor.
                m_listener = new Listener(this);
                m_listener->setParent(m_context);
                // Port 0 lets the system pick a free one, so several servers can run side by side.
                // If listening fails, m_port stays 0.
                if (m_listener->listen(QHostAddress(QHostAddress::LocalHost), 0))
                    m_port = m_listener->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~B2FakeServer()
    {
        // Sockets and listener must be torn down on the thread they live on, hence the detour
        // through the event loop, which has to be still running at this point.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                // The loop works on a copy, as abort() emits signals while it runs. Entries of
                // connections that ended earlier are null by now, because their sockets were
                // deleted after disconnecting.
                const QList<QPointer<QSslSocket>> open = m_sockets;
                m_sockets.clear();
                for (const QPointer<QSslSocket>& socket : open)
                    if (socket)
                        socket->abort();
                // Also deletes the listener and the remaining sockets, which are its children, and
                // cuts the signal connections that hold the Connection objects.
                delete m_context;
                m_context = nullptr;
            },
            Qt::BlockingQueuedConnection);
        // Quit and wait must come last: destroying a QThread that still runs aborts the program.
        m_thread.quit();
        m_thread.wait();
    }

    B2FakeServer(const B2FakeServer&) = delete;
    B2FakeServer& operator=(const B2FakeServer&) = delete;

    // All three are needed: without certificate or key the port would accept connections but no
    // TLS handshake could succeed.
    bool isListening() const { return m_port != 0 && !m_certificate.isNull() && !m_key.isNull(); }
    quint16 port() const { return m_port; }
    /// "//127.0.0.1:<port>", the "Endpoint" of an account (the scheme comes from "UseSsl").
    QString endpoint() const { return QStringLiteral("//127.0.0.1:%1").arg(m_port); }
    // The scheme is only text put in front of the address. The listener speaks TLS whatever is
    // named here, so a "http" origin serves to see whether the client refuses it.
    QString origin(const QString& scheme = QStringLiteral("https")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port);
    }

    // Set-up.

    /// A key of an account; every key of the fake belongs to the account "acct-" + keyId.
    void addKey(const QByteArray& keyId, const QByteArray& applicationKey, const QStringList& capabilities)
    {
        // Adding a known key id again replaces its application key and capabilities; account
        // tokens already issued for it go on working, as they refer to the key by its id.
        QMutexLocker lock(&m_mutex);
        m_keys.insert(keyId, Key{applicationKey, capabilities});
    }
    // For example "K001" owns the account "acct-K001". Handlers compare this text with a bucket's
    // accountId to decide whether a caller may touch it.
    static QString accountOf(const QByteArray& keyId) { return QStringLiteral("acct-") + QString::fromUtf8(keyId); }

    /// Adds a bucket of the account of the key; returns its id.
    QString addBucket(const QString& name, const QString& type = QStringLiteral("allPrivate"),
                      const QByteArray& keyId = "K001")
    {
        // Skips the checks of name, type and duplicates that createBucket makes, so a test can set
        // up buckets the service call would refuse. The key itself need not exist yet.
        QMutexLocker lock(&m_mutex);
        return newBucket(name, type, accountOf(keyId));
    }

    /// Replaces the next `times` answers to the call (see B2Request::call) by the reply.
    void inject(const QByteArray& call, const ScriptedReply& reply, int times = 1)
    {
        // Replies for one call are used up in the order they were injected. An injected reply
        // comes before any check and the handler does not run, so the request changes no state; a
        // failed upload, for instance, stores nothing.
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < times; ++i)
            m_injected.append(qMakePair(call, reply));
    }
    /// Runs the function (under the server's lock, on its thread) before the next answer to the call.
    void onNext(const QByteArray& call, const std::function<void()>& action)
    {
        // Each function runs once, and a request uses up at most one. It must not call a method of
        // this class that locks m_mutex: the mutex is not recursive, so the server thread would
        // wait for itself forever.
        QMutexLocker lock(&m_mutex);
        m_hooks.append(qMakePair(call, action));
    }

    /// Every account token handed out so far is expired from now on.
    void expireAccountTokens()
    {
        // Tokens are marked, not removed, so later calls answer "expired_auth_token" instead of
        // "bad_auth_token". A token issued by a later b2_authorize_account is valid again.
        QMutexLocker lock(&m_mutex);
        expireAccountTokensLocked();
    }
    // Covers the tokens of file addresses and of part addresses alike; a client has to ask for a
    // new address, while its account token stays valid.
    void expireUploadTokens()
    {
        QMutexLocker lock(&m_mutex);
        for (UploadToken& token : m_uploadTokens)
            token.expired = true;
    }
    void setCapabilities(const QByteArray& keyId, const QStringList& capabilities)
    {
        // Works at once for tokens already issued, since capabilities are looked up by key id on
        // each call. Add the key first: for an unknown id the [] operator would create one with an
        // empty application key.
        QMutexLocker lock(&m_mutex);
        m_keys[keyId].capabilities = capabilities;
    }
    /// Parts per b2_list_parts page when the request names no count (B2: 100).
    void setPartPageSize(int size)
    {
        // With size 2 and parts 1 to 5, a client that names no count gets 1-2 with next part 3,
        // then 3-4 with next part 5, then 5 alone, so paging can be tested with few parts.
        QMutexLocker lock(&m_mutex);
        m_partPageSize = size;
    }
    /// Smallest part but the last (B2: 5 MB).
    void setMinimumPartSize(qint64 size)
    {
        // Reported to clients as "absoluteMinimumPartSize" and enforced in finishLargeFile, not
        // when a part arrives. Lower it before the client authorizes, so that it learns the new
        // value and tests can use tiny parts.
        QMutexLocker lock(&m_mutex);
        m_minimumPartSize = size;
    }
    /// Schemes of the addresses the service names (to test that plain http is refused).
    void setApiScheme(const QString& scheme)
    {
        // Shows up in the next reply to b2_authorize_account; addresses a client already holds
        // don't change. The same goes for the download scheme.
        QMutexLocker lock(&m_mutex);
        m_apiScheme = scheme;
    }
    void setDownloadScheme(const QString& scheme)
    {
        QMutexLocker lock(&m_mutex);
        m_downloadScheme = scheme;
    }
    // Used in the replies of both getUploadUrl and getUploadPartUrl, so unlike the other two
    // schemes it takes effect without a new authorization.
    void setUploadScheme(const QString& scheme)
    {
        QMutexLocker lock(&m_mutex);
        m_uploadScheme = scheme;
    }

    // What happened.

    QList<B2Request> requests() const
    {
        // The result is a copy, so the test can go through it while the server records further
        // requests.
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    QList<B2Request> requests(const QByteArray& call) const
    {
        QMutexLocker lock(&m_mutex);
        QList<B2Request> matching;
        for (const B2Request& request : m_requests)
            if (request.call == call)
                matching.append(request);
        return matching;
    }
    // Requests answered by an injected reply count too, as answer logs each request before it
    // looks for one.
    int count(const QByteArray& call) const { return requests(call).size(); }
    /// The calls in the order they arrived.
    QList<QByteArray> calls() const
    {
        // Takes no lock itself, because requests() does; locking here as well would block for good
        // on the non-recursive mutex.
        QList<QByteArray> names;
        for (const B2Request& request : requests())
            names.append(request.call);
        return names;
    }
    // Empties the log only. Files, tokens and the injected replies and hooks still waiting stay as
    // they are, which suits a test that counts the calls of its second step.
    void clearRequests()
    {
        QMutexLocker lock(&m_mutex);
        m_requests.clear();
    }
    // In the order of issue, expired ones included, so a test can tell whether the client
    // authorized again and which token it used afterwards.
    QStringList issuedAccountTokens() const
    {
        QMutexLocker lock(&m_mutex);
        return m_issuedTokens;
    }

    /// The versions of a name, newest first.
    QList<Version> versions(const QString& bucketName, const QString& fileName) const
    {
        // Returns copies, which stay valid when the server later changes the bucket. An unknown
        // bucket or name gives an empty list, and the versions need not be visible in a listing by
        // name.
        QMutexLocker lock(&m_mutex);
        QList<Version> found;
        for (const Bucket& bucket : m_buckets)
            if (bucket.name == bucketName)
                for (const Version& version : bucket.versions)
                    if (version.name == fileName)
                        found.append(version);
        std::sort(found.begin(), found.end(),
                  [](const Version& a, const Version& b) { return a.timestamp > b.timestamp; });
        return found;
    }
    // Counts files that were started but neither finished nor cancelled, so 0 after a failed
    // transfer shows that the client cleaned up.
    int unfinishedLargeFiles() const
    {
        QMutexLocker lock(&m_mutex);
        return m_largeFiles.size();
    }
    // Sorted by id. As newId pads its number with zeros to six digits, this is the order in which
    // the files were started as long as the numbers fit.
    QStringList unfinishedLargeFileIds() const
    {
        QMutexLocker lock(&m_mutex);
        return m_largeFiles.keys();
    }
    QString bucketId(const QString& name) const
    {
        // A null string when no bucket has the name.
        QMutexLocker lock(&m_mutex);
        for (const Bucket& bucket : m_buckets)
            if (bucket.name == name)
                return bucket.id;
        return QString();
    }
    /// Bucket names in the service's order.
    QStringList bucketNames() const
    {
        // The order of creation, which is the order listBuckets uses as well.
        QMutexLocker lock(&m_mutex);
        QStringList names;
        for (const Bucket& bucket : m_buckets)
            names.append(bucket.name);
        return names;
    }

    /// The name as B2 decodes "X-Bz-File-Name": percent escapes, "+" as a blank, UTF-8;
    /// a null string for bytes outside printable ASCII, a broken escape or broken UTF-8.
    static QString decodeHeaderName(const QByteArray& raw)
    {
        // Escapes are collected as bytes and decoded as UTF-8 only at the end, since one character
        // may be spread over several: "%C3%A9" gives two bytes and one letter. "a%20b+c" becomes
        // "a b c".
        QByteArray bytes;
        for (int i = 0; i < raw.size(); ++i) {
            const char c = raw.at(i);
            // Bytes from 0x80 up are caught whether char is signed or not: as negative numbers
            // they fall below 0x20, as positive ones they exceed 0x7E.
            if (c < 0x20 || c > 0x7E)
                return QString();
            // A real plus sign in a name must therefore arrive as "%2B".
            if (c == '+') {
                bytes += ' ';
            } else if (c == '%') {
                // The length test is needed besides the conversion: for a name ending in "%4" the
                // single digit converts well, yet the escape is cut short.
                bool ok = false;
                const int value = raw.mid(i + 1, 2).toInt(&ok, 16);
                if (!ok || raw.mid(i + 1, 2).size() != 2)
                    return QString();
                bytes += static_cast<char>(value);
                i += 2;
            } else {
                bytes += c;
            }
        }
        // fromUtf8 puts a replacement character in place of invalid bytes, so encoding the result
        // again yields other bytes. The comparison detects broken input this way.
        const QString name = QString::fromUtf8(bytes);
        if (name.toUtf8() != bytes)
            return QString();
        // Null means failure here, so an empty name has to come back empty but not null;
        // nameProblem then refuses it with a fitting message.
        return name.isNull() ? QStringLiteral("") : name;
    }

    /// B2's rules for file names; an empty text when the name is fine.
    static QString nameProblem(const QString& name)
    {
        // The limit counts UTF-8 bytes, not characters: a name of 600 letters of two bytes each
        // has 1200 bytes and is too long.
        const QByteArray utf8 = name.toUtf8();
        if (utf8.isEmpty() || utf8.size() > 1024)
            return QStringLiteral("File names must be 1 to 1024 bytes");
        // Without the cast to uchar, bytes of non-ASCII characters would be negative where char is
        // signed and would pass for control characters.
        for (const char c : utf8)
            if (static_cast<uchar>(c) < 32 || c == 127 || c == '\\')
                return QStringLiteral("File names must not contain control characters or backslashes");
        if (name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/')) || name.contains(QStringLiteral("//")))
            return QStringLiteral("File names must not start or end with '/' nor contain '//'");
        return QString();
    }

private:
    // Found by key id in m_keys; the application key is kept as plain bytes and compared with the
    // Basic credentials in authorize.
    struct Key
    {
        QByteArray applicationKey;
        QStringList capabilities;
    };
    // Holds the key's id instead of a copy of its capabilities, so that setCapabilities reaches
    // tokens already in use.
    struct AccountToken
    {
        QByteArray keyId;
        bool expired = false;
    };
    // Tokens of both kinds share one table; the part flag keeps a token for whole files from being
    // accepted for parts, and the other way round.
    struct UploadToken
    {
        QString target; // bucket id of a file address, file id of a part address
        bool part = false;
        bool expired = false;
    };
    // Lets its holder read the names under one prefix in one bucket without an account token.
    struct DownloadAuthorization
    {
        QString bucketId;
        QString prefix;
        // Milliseconds of the wall clock, not of m_clock, because the validity has to run out in
        // real time.
        qint64 until = 0;
    };
    // One uploaded piece of a large file; its number is the key in LargeFile::parts.
    struct Part
    {
        QByteArray data;
        QByteArray sha1;
        qint64 timestamp = 0;
    };
    // Lives in m_largeFiles from b2_start_large_file until it is finished or cancelled. Until then
    // no listing of files shows it and no download finds it.
    struct LargeFile
    {
        QString fileId;
        QString bucketId;
        QString name;
        QString contentType;
        QJsonObject info;
        // Sorted by part number, which listParts needs for paging. Parts may arrive in any order
        // and with gaps; finishLargeFile checks for completeness.
        QMap<int, Part> parts;
        qint64 timestamp = 0;
    };
    // Holds its versions in the order they were added; the listings do their own sorting.
    struct Bucket
    {
        QString id;
        QString name;
        QString type;
        QString accountId;
        QList<Version> versions;
    };
    // The parsing state of one client connection, needed because a request may arrive in several
    // pieces. The readyRead connection holds it through a shared pointer, so it lasts as long as
    // that signal can still fire.
    struct Connection
    {
        QPointer<QSslSocket> socket;
        // Bytes received but not yet used up; after a request is cut off, it may already hold the
        // start of the next.
        QByteArray buffer;
        B2Request current;
        // True once the head is parsed and while the body is awaited, so a later readMore does not
        // look for a head inside the body.
        bool inBody = false;
        qint64 bodyLength = 0;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    // Overrides incomingConnection because QTcpServer by itself would create plain sockets; here
    // the raw descriptor goes to accept, which wraps it in a QSslSocket.
    class Listener : public QTcpServer
    {
    public:
        explicit Listener(B2FakeServer* owner)
            : m_owner(owner)
        {
        }

    protected:
        void incomingConnection(qintptr descriptor) override { m_owner->accept(descriptor); }

    private:
        B2FakeServer* m_owner;
    };

    // Server thread from here on.

    void accept(qintptr descriptor)
    {
        // Parented to the context, so a connection still open at shutdown is deleted on the server
        // thread.
        auto* socket = new QSslSocket(m_context);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        // The server asks for no client certificate; the client proves itself through the
        // "Authorization" header.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        auto c = std::make_shared<Connection>();
        c->socket = socket;
        // Kept for the destructor only, which aborts what is still open.
        m_sockets.append(socket);
        // Connected before encryption starts, so no data can slip by. The lambda's copy of the
        // shared pointer keeps the Connection alive after this method returns.
        QObject::connect(socket, &QSslSocket::readyRead, m_context, [this, c] { readMore(c); });
        // Uses deleteLater because the socket is still emitting the signal when this runs;
        // deleting it on the spot would pull it away under its own code.
        QObject::connect(socket, &QSslSocket::disconnected, m_context, [socket] { socket->deleteLater(); });
        socket->startServerEncryption();
    }

    void readMore(const ConnectionPtr& c)
    {
        // The QPointer turns null when the socket is gone, while the Connection may outlast it.
        if (!c->socket)
            return;
        c->buffer += c->socket->readAll();
        // One signal may bring part of a request or several requests at once. The loop answers
        // every complete one and leaves the rest in the buffer for the next signal.
        while (c->socket) {
            if (!c->inBody) {
                const int end = c->buffer.indexOf("\r\n\r\n");
                // The blank line that ends the head has not come yet; the buffer keeps what is
                // there.
                if (end < 0)
                    return;
                parseHead(c, c->buffer.left(end));
                c->buffer.remove(0, end + 4);
                c->inBody = true;
                // A client that sends this header holds its body back until it gets the interim
                // answer, so leaving it out could stall an upload.
                if (c->current.header("Expect").toLower() == "100-continue" && c->bodyLength > 0)
                    c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            // With inBody still set, the next call goes on from here. A request without a body has
            // length 0 and passes straight through.
            if (c->buffer.size() < c->bodyLength)
                return;
            c->current.body = c->buffer.left(static_cast<int>(c->bodyLength));
            c->buffer.remove(0, static_cast<int>(c->bodyLength));
            c->inBody = false;
            // HTTP allows no body in the answer to HEAD, so wire() has to be told about the
            // method.
            const bool head = c->current.method == "HEAD";
            ScriptedReply reply;
            {
                // Locked only while the answer is built. The handlers must not lock again, and the
                // test's thread can get at the state as soon as the block ends.
                QMutexLocker lock(&m_mutex);
                reply = answer(c->current);
            }
            c->socket->write(reply.wire(head));
        }
    }

    void parseHead(const ConnectionPtr& c, const QByteArray& head)
    {
        // A connection can carry several requests; starting afresh keeps headers of the last one
        // out of the next.
        c->current = B2Request();
        const QList<QByteArray> lines = head.split('\n');
        // value() gives an empty array where at() would assert, so a malformed request line ends
        // in an empty method or target.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        c->current.method = requestLine.value(0);
        c->current.target = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (line.endsWith('\r'))
                line.chop(1);
            const int colon = line.indexOf(':');
            if (colon > 0)
                c->current.headers.append(qMakePair(line.left(colon), line.mid(colon + 1).trimmed()));
        }
        // An absent header gives 0, and the body is then taken as empty; checkBody refuses an
        // upload sent that way.
        c->bodyLength = c->current.header("Content-Length").toLongLong();
        const QByteArray path = c->current.target.split('?').value(0);
        // The prefix has ten characters, and what follows the call's name is cut off:
        // "/b2api/v1/b2_upload_file/bkt_000001/2" gives "b2_upload_file". Query parameters are
        // already gone, so they don't affect the name.
        if (path.startsWith("/b2api/v1/"))
            c->current.call = path.mid(10).split('/').value(0);
        else if (path.startsWith("/file/"))
            c->current.call = "download";
        else
            c->current.call = path;
    }

    // Under m_mutex from here on.

    ScriptedReply answer(const B2Request& request)
    {
        // Logged before anything can fail, so count() and calls() include requests that are
        // refused or answered by script.
        m_requests.append(request);
        for (int i = 0; i < m_hooks.size(); ++i) {
            if (m_hooks.at(i).first == request.call) {
                // The entry leaves the list before the function runs, which makes it fire once.
                // Hooks come before injected replies, so a request can trigger both.
                const auto hook = m_hooks.takeAt(i).second;
                hook();
                break;
            }
        }
        // Comes before the token checks, so a scripted failure also works for requests with
        // invalid credentials.
        for (int i = 0; i < m_injected.size(); ++i)
            if (m_injected.at(i).first == request.call)
                return m_injected.takeAt(i).second;
        const QByteArray& call = request.call;
        // Answered apart from the others because it takes Basic credentials and is what issues the
        // account tokens in the first place.
        if (call == "b2_authorize_account")
            return authorize(request);
        // Downloads must branch off before the POST test, as they use GET or HEAD, and before the
        // token test, as a public bucket needs no token.
        if (call == "download" || call == "b2_download_file_by_id")
            return download(request);
        if (request.method != "POST")
            return error(405, QStringLiteral("method_not_allowed"), QStringLiteral("POST only"));
        // The two upload calls carry raw data and an upload token, so neither the account token
        // check nor the JSON parsing below may touch them.
        if (call == "b2_upload_file")
            return uploadFile(request);
        if (call == "b2_upload_part")
            return uploadPart(request);

        // The token is the whole header value, without a scheme word in front.
        const QByteArray token = request.header("Authorization");
        const auto account = m_accountTokens.constFind(token);
        if (account == m_accountTokens.constEnd())
            return error(401, QStringLiteral("bad_auth_token"), QStringLiteral("Invalid authorization token"));
        if (account->expired)
            return error(401, QStringLiteral("expired_auth_token"), QStringLiteral("Authorization token has expired"));
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
        // Valid JSON that is not an object, such as an array, is refused as well, so the handlers
        // can read members right away.
        if (parseError.error != QJsonParseError::NoError || !document.isObject())
            return error(400, QStringLiteral("bad_json"), QStringLiteral("JSON error: ") + parseError.errorString());
        const QJsonObject body = document.object();
        // Capabilities are read from the key at this moment, not from the token. If the key is
        // unknown, the list is empty and every capability test fails.
        const Caller caller{account->keyId, accountOf(account->keyId), m_keys.value(account->keyId).capabilities};

        if (call == "b2_list_buckets")
            return listBuckets(caller, body);
        if (call == "b2_create_bucket")
            return createBucket(caller, body);
        if (call == "b2_list_file_names")
            return listFileNames(caller, body);
        if (call == "b2_list_file_versions")
            return listFileVersions(caller, body);
        if (call == "b2_get_upload_url")
            return getUploadUrl(caller, body);
        if (call == "b2_start_large_file")
            return startLargeFile(caller, body);
        if (call == "b2_get_upload_part_url")
            return getUploadPartUrl(caller, body);
        if (call == "b2_list_parts")
            return listParts(caller, body);
        if (call == "b2_finish_large_file")
            return finishLargeFile(caller, body);
        if (call == "b2_cancel_large_file")
            return cancelLargeFile(caller, body);
        if (call == "b2_delete_file_version")
            return deleteFileVersion(caller, body);
        if (call == "b2_get_download_authorization")
            return downloadAuthorization(caller, body);
        // Reached only with a valid token and a JSON body; without them even an unknown call gets
        // 401 or 400.
        return error(404, QStringLiteral("not_found"), QStringLiteral("Unknown call"));
    }

    // Who makes the current call, gathered once in answer so that the handlers need neither token
    // nor key.
    struct Caller
    {
        QByteArray keyId;
        QString accountId;
        QStringList capabilities;
        bool may(const char* capability) const { return capabilities.contains(QLatin1String(capability)); }
    };

    static ScriptedReply ok(const QJsonObject& body)
    {
        return ScriptedReply(200, QJsonDocument(body).toJson(QJsonDocument::Compact))
            .header("Content-Type", "application/json;charset=utf-8");
    }
    // The status is 401 as with a bad token, and only the code "unauthorized" tells the client
    // that a new token would not help.
    static ScriptedReply refused(const char* capability)
    {
        return error(401, QStringLiteral("unauthorized"),
                     QStringLiteral("Authorization token does not allow %1").arg(QLatin1String(capability)));
    }
    static ScriptedReply badRequest(const QString& message)
    {
        return error(400, QStringLiteral("bad_request"), message);
    }

    // The sole source of timestamps for versions, large files and parts. It adds before it
    // returns, so later events get greater values.
    qint64 tick() { return ++m_clock; }
    // Gives, for example, "bkt_000001". The counter is shared by all kinds of ids and by the
    // tokens, so the numbers of one kind have gaps.
    QString newId(const char* kind) { return QStringLiteral("%1_%2").arg(QLatin1String(kind)).arg(++m_counter, 6, 10, QLatin1Char('0')); }
    // The counter changes with each call, so the hash input does too. The kind in front, such as
    // "upl" or "prt", makes tokens easy to tell apart in a log.
    QByteArray newToken(const char* kind)
    {
        return QByteArray(kind) + '_' + QCryptographicHash::hash(QByteArray::number(++m_counter) + QByteArray::number(m_clock),
                                                                 QCryptographicHash::Sha1)
                                            .toHex()
                                            .left(24)
                   + "==";
    }

    // Returns the id, not a pointer, because a pointer into m_buckets can turn invalid when the
    // list grows. The caller must hold the lock.
    QString newBucket(const QString& name, const QString& type, const QString& accountId)
    {
        Bucket bucket;
        bucket.id = newId("bkt");
        bucket.name = name;
        bucket.type = type;
        bucket.accountId = accountId;
        m_buckets.append(bucket);
        return bucket.id;
    }

    // The pointer leads into m_buckets: use it under the lock and don't keep it across adding a
    // bucket. Null for an unknown id, including the empty one a missing JSON member yields.
    Bucket* bucketById(const QString& id)
    {
        for (Bucket& bucket : m_buckets)
            if (bucket.id == id)
                return &bucket;
        return nullptr;
    }
    // Searches the buckets of all accounts, so a name counts as taken even when another account
    // holds it.
    Bucket* bucketByName(const QString& name)
    {
        for (Bucket& bucket : m_buckets)
            if (bucket.name == name)
                return &bucket;
        return nullptr;
    }

    // The body of expireAccountTokens for a caller that already holds the mutex.
    void expireAccountTokensLocked()
    {
        for (AccountToken& token : m_accountTokens)
            token.expired = true;
    }

    ScriptedReply authorize(const B2Request& request)
    {
        const QByteArray authorization = request.header("Authorization");
        if (!authorization.startsWith("Basic "))
            return error(401, QStringLiteral("bad_auth_token"), QStringLiteral("Basic credentials needed"));
        // Strict decoding returns an empty array for malformed Base64, which then has no colon and
        // is refused below.
        const QByteArray pair = QByteArray::fromBase64(authorization.mid(6), QByteArray::AbortOnBase64DecodingErrors);
        // The first colon ends the key id, so the application key may contain further ones.
        const int colon = pair.indexOf(':');
        const QByteArray keyId = pair.left(colon);
        const auto key = m_keys.constFind(keyId);
        // The order matters: a missing colon or an empty id is refused first, and the key is read
        // only once it is known to exist.
        if (colon <= 0 || key == m_keys.constEnd() || key->applicationKey != pair.mid(colon + 1))
            return error(401, QStringLiteral("unauthorized"), QStringLiteral("Invalid application key"));
        // Earlier tokens of the same key stay valid, so several clients can work at once.
        const QByteArray token = newToken("4");
        m_accountTokens.insert(token, AccountToken{keyId, false});
        m_issuedTokens.append(QString::fromUtf8(token));
        QJsonArray capabilities;
        for (const QString& capability : key->capabilities)
            capabilities.append(capability);
        // The null bucket and prefix mean that the key is not limited to one bucket or one part of
        // the names.
        return ok({{QStringLiteral("accountId"), accountOf(keyId)},
                   {QStringLiteral("authorizationToken"), QString::fromUtf8(token)},
                   {QStringLiteral("allowed"),
                    QJsonObject{{QStringLiteral("capabilities"), capabilities},
                                {QStringLiteral("bucketId"), QJsonValue()},
                                {QStringLiteral("bucketName"), QJsonValue()},
                                {QStringLiteral("namePrefix"), QJsonValue()}}},
                   {QStringLiteral("apiUrl"), origin(m_apiScheme)},
                   {QStringLiteral("downloadUrl"), origin(m_downloadScheme)},
                   {QStringLiteral("recommendedPartSize"), 100000000},
                   {QStringLiteral("absoluteMinimumPartSize"), double(m_minimumPartSize)},
                   {QStringLiteral("minimumPartSize"), 5000000}});
    }

    QJsonObject bucketJson(const Bucket& bucket) const
    {
        return {{QStringLiteral("accountId"), bucket.accountId},
                {QStringLiteral("bucketId"), bucket.id},
                {QStringLiteral("bucketName"), bucket.name},
                {QStringLiteral("bucketType"), bucket.type},
                {QStringLiteral("bucketInfo"), QJsonObject()}};
    }

    ScriptedReply listBuckets(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("listBuckets"))
            return refused("listBuckets");
        // The account in the body has to agree with the one behind the token, so a client that
        // sends its key id here fails: the token of "K001" needs "acct-K001".
        if (body.value(QStringLiteral("accountId")).toString() != caller.accountId)
            return error(401, QStringLiteral("unauthorized"), QStringLiteral("accountId does not match the token"));
        QJsonArray buckets;
        // Buckets of other accounts are left out silently.
        for (const Bucket& bucket : m_buckets)
            if (bucket.accountId == caller.accountId)
                buckets.append(bucketJson(bucket));
        return ok({{QStringLiteral("buckets"), buckets}});
    }

    ScriptedReply createBucket(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeBuckets"))
            return refused("writeBuckets");
        if (body.value(QStringLiteral("accountId")).toString() != caller.accountId)
            return error(401, QStringLiteral("unauthorized"), QStringLiteral("accountId does not match the token"));
        const QString name = body.value(QStringLiteral("bucketName")).toString();
        const QString type = body.value(QStringLiteral("bucketType")).toString();
        static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9-]{6,50}$"));
        // The prefix needs a test of its own, since "b2-photos" fits the pattern.
        if (!valid.match(name).hasMatch() || name.startsWith(QLatin1String("b2-")))
            return error(400, QStringLiteral("invalid_bucket_name"), QStringLiteral("Invalid bucket name: ") + name);
        if (bucketByName(name))
            return error(400, QStringLiteral("duplicate_bucket_name"), QStringLiteral("Bucket name is already in use."));
        if (type != QLatin1String("allPrivate") && type != QLatin1String("allPublic"))
            return badRequest(QStringLiteral("Invalid bucketType: ") + type);
        const QString id = newBucket(name, type, caller.accountId);
        // Looked up anew, as adding the bucket may have moved the list's elements; the id was
        // added a moment ago, so the result is not null.
        return ok(bucketJson(*bucketById(id)));
    }

    // The one description of a file version shared by uploads, finished large files and both
    // listings. Sizes and times go out as doubles, which hold whole numbers exactly up to 2^53,
    // far above millisecond timestamps.
    QJsonObject fileJson(const Bucket& bucket, const Version& version) const
    {
        return {{QStringLiteral("accountId"), bucket.accountId},
                {QStringLiteral("action"), version.action},
                {QStringLiteral("bucketId"), bucket.id},
                {QStringLiteral("contentLength"), double(version.data.size())},
                {QStringLiteral("contentSha1"), QString::fromLatin1(version.sha1)},
                {QStringLiteral("contentType"), version.contentType},
                {QStringLiteral("fileId"), version.fileId},
                {QStringLiteral("fileInfo"), version.info},
                {QStringLiteral("fileName"), version.name},
                {QStringLiteral("uploadTimestamp"), double(version.timestamp)}};
    }

    // Plain QString comparison goes by UTF-16 units and differs from byte order beyond U+FFFF:
    // U+1F600 starts with the unit D83D and would sort before U+FF5E, but its UTF-8 bytes start
    // with F0 and sort after EF.
    static bool byteLess(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

    // The newest version of every name that is not hidden, in name order.
    QList<const Version*> latest(const Bucket& bucket) const
    {
        // The UTF-8 bytes as key make the map run through the names in byte order, the order
        // byteLess uses when a page starts.
        QMap<QByteArray, const Version*> newest;
        for (const Version& version : bucket.versions) {
            const QByteArray key = version.name.toUtf8();
            const Version* held = newest.value(key);
            if (!held || held->timestamp < version.timestamp)
                newest.insert(key, &version);
        }
        // Hidden names are dropped only after the newest version is known; filtering earlier would
        // bring back the upload that a hide marker covers. The pointers lead into bucket.versions
        // and last until that list changes.
        QList<const Version*> result;
        for (const Version* version : newest)
            if (version->action == QLatin1String("upload"))
                result.append(version);
        return result;
    }

    // Reads whichever count the request names, "maxFileCount" first. Callers must look at *valid
    // before using the result, since an out-of-range count is returned as it came.
    static int pageSize(const QJsonObject& body, int fallback, int limit, bool* valid)
    {
        *valid = true;
        if (!body.contains(QStringLiteral("maxFileCount")) && !body.contains(QStringLiteral("maxPartCount")))
            return fallback;
        // A count that is text or not a whole number becomes -1 and fails the range test, as do 0
        // and, with a limit of 10000, 10001.
        const int count = body.value(body.contains(QStringLiteral("maxFileCount")) ? QStringLiteral("maxFileCount")
                                                                                     : QStringLiteral("maxPartCount"))
                              .toInt(-1);
        if (count < 1 || count > limit)
            *valid = false;
        return count;
    }

    ScriptedReply listFileNames(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("listFiles"))
            return refused("listFiles");
        const Bucket* bucket = bucketById(body.value(QStringLiteral("bucketId")).toString());
        if (!bucket || bucket->accountId != caller.accountId)
            return badRequest(QStringLiteral("Invalid bucketId"));
        bool valid = false;
        const int count = pageSize(body, 100, 10000, &valid);
        if (!valid)
            return badRequest(QStringLiteral("maxFileCount out of range"));
        // Members missing from the request read as empty strings: each name starts with an empty
        // prefix, none sorts before an empty start, and an empty delimiter turns folders off.
        const QString prefix = body.value(QStringLiteral("prefix")).toString();
        const QString delimiter = body.value(QStringLiteral("delimiter")).toString();
        const QString start = body.value(QStringLiteral("startFileName")).toString();

        QJsonArray files;
        QString next;
        QString lastFolder;
        for (const Version* version : latest(*bucket)) {
            // The start name itself is included, which is why nextFileName below names the first
            // entry not yet delivered.
            if (!version->name.startsWith(prefix) || byteLess(version->name, start))
                continue;
            QJsonObject entry;
            QString entryName = version->name;
            if (!delimiter.isEmpty()) {
                // The search begins after the prefix, so delimiters within it don't count. With
                // prefix "a/" and delimiter "/", "a/b/c.txt" has its match at 3 and becomes the
                // folder "a/b/".
                const int at = version->name.indexOf(delimiter, prefix.size());
                if (at >= 0) {
                    entryName = version->name.left(at + delimiter.size());
                    // Names that share a folder follow one another in sorted order, so comparing
                    // with the last folder is enough. Skipping has to come before the page test,
                    // or a full page could name the folder just listed as the next start.
                    if (entryName == lastFolder)
                        continue;
                    lastFolder = entryName;
                    entry = QJsonObject{{QStringLiteral("accountId"), bucket->accountId},
                                        {QStringLiteral("action"), QStringLiteral("folder")},
                                        {QStringLiteral("bucketId"), bucket->id},
                                        {QStringLiteral("contentLength"), 0},
                                        {QStringLiteral("contentSha1"), QJsonValue()},
                                        {QStringLiteral("contentType"), QJsonValue()},
                                        {QStringLiteral("fileId"), QJsonValue()},
                                        {QStringLiteral("fileInfo"), QJsonObject()},
                                        {QStringLiteral("fileName"), entryName},
                                        {QStringLiteral("uploadTimestamp"), 0}};
                }
            }
            // Tested before adding, so a next name is given only if another entry really exists:
            // three files with a count of 2 give two and the third as next, while two files give
            // no next. A folder's name sorts before its files, so resuming there lists it again in
            // full.
            if (files.size() == count) {
                next = entryName;
                break;
            }
            // The entry is filled for folders only; an empty one means a plain file.
            files.append(entry.isEmpty() ? fileJson(*bucket, *version) : entry);
        }
        // JSON null marks the end of the listing; nameProblem lets no empty name in, so a next
        // name can't be mistaken for it.
        return ok({{QStringLiteral("files"), files},
                   {QStringLiteral("nextFileName"), next.isNull() ? QJsonValue() : QJsonValue(next)}});
    }

    ScriptedReply listFileVersions(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("listFiles"))
            return refused("listFiles");
        const Bucket* bucket = bucketById(body.value(QStringLiteral("bucketId")).toString());
        if (!bucket || bucket->accountId != caller.accountId)
            return badRequest(QStringLiteral("Invalid bucketId"));
        bool valid = false;
        const int count = pageSize(body, 100, 10000, &valid);
        if (!valid)
            return badRequest(QStringLiteral("maxFileCount out of range"));
        const QString prefix = body.value(QStringLiteral("prefix")).toString();
        const QString startName = body.value(QStringLiteral("startFileName")).toString();
        const QString startId = body.value(QStringLiteral("startFileId")).toString();

        // Takes every version, hide markers included, where listFileNames shows only the newest
        // visible ones.
        QList<const Version*> all;
        for (const Version& version : bucket->versions)
            all.append(&version);
        // Names in byte order, and within a name the newest first; the paging below depends on
        // this order being the same on each call.
        std::sort(all.begin(), all.end(), [](const Version* a, const Version* b) {
            if (a->name != b->name)
                return byteLess(a->name, b->name);
            return a->timestamp > b->timestamp;
        });
        QJsonArray files;
        QJsonValue nextName;
        QJsonValue nextId;
        // Without a start id the listing begins at the first version of the start name; with one,
        // newer versions of that name have to be skipped first.
        bool started = startId.isEmpty();
        for (const Version* version : all) {
            if (!version->name.startsWith(prefix) || byteLess(version->name, startName))
                continue;
            if (!started) {
                // For versions id3, id2 and id1 of one name, a start at id2 delivers id2 and id1.
                // If id2 has been deleted meanwhile, no version of the name matches and the
                // listing goes on with the next name.
                if (version->name == startName && version->fileId != startId)
                    continue;
                started = true;
            }
            if (files.size() == count) {
                // Both values are needed to resume, since a page can end in the middle of one
                // name's versions.
                nextName = version->name;
                nextId = version->fileId;
                break;
            }
            files.append(fileJson(*bucket, *version));
        }
        return ok({{QStringLiteral("files"), files}, {QStringLiteral("nextFileName"), nextName},
                   {QStringLiteral("nextFileId"), nextId}});
    }

    ScriptedReply getUploadUrl(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeFiles"))
            return refused("writeFiles");
        const Bucket* bucket = bucketById(body.value(QStringLiteral("bucketId")).toString());
        if (!bucket || bucket->accountId != caller.accountId)
            return badRequest(QStringLiteral("Invalid bucketId"));
        // Must come before the address is built: the number at the address's end is the counter
        // value this token used, so each address differs from the last.
        const QByteArray token = newToken("upl");
        // Tied to the bucket, not to a file or a number of uses; the client may send several files
        // with it until it expires.
        m_uploadTokens.insert(token, UploadToken{bucket->id, false, false});
        return ok({{QStringLiteral("bucketId"), bucket->id},
                   {QStringLiteral("uploadUrl"),
                    QStringLiteral("%1/b2api/v1/b2_upload_file/%2/%3").arg(origin(m_uploadScheme), bucket->id).arg(m_counter)},
                   {QStringLiteral("authorizationToken"), QString::fromUtf8(token)}});
    }

    // The upload token of the request, checked; null on success, else the error reply.
    bool checkUploadToken(const B2Request& request, bool part, UploadToken* out, ScriptedReply* failure)
    {
        // Returns true and fills *out, or returns false and fills *failure; the other target stays
        // untouched. An unknown token and one of the wrong kind get the same answer.
        const auto token = m_uploadTokens.constFind(request.header("Authorization"));
        if (token == m_uploadTokens.constEnd() || token->part != part) {
            *failure = error(401, QStringLiteral("bad_auth_token"), QStringLiteral("Invalid upload token"));
            return false;
        }
        if (token->expired) {
            *failure = error(401, QStringLiteral("expired_auth_token"), QStringLiteral("Upload token has expired"));
            return false;
        }
        // A substring test suffices because ids have a fixed width: "bkt_000001" does not occur in
        // "bkt_000010", as "bkt_1" would in "bkt_10".
        if (!request.target.contains(token->target.toUtf8())) {
            *failure = error(401, QStringLiteral("bad_auth_token"), QStringLiteral("Token is for another address"));
            return false;
        }
        *out = *token;
        return true;
    }

    // Checks the body against "Content-Length" and "X-Bz-Content-Sha1".
    static bool checkBody(const B2Request& request, QByteArray* sha1, ScriptedReply* failure)
    {
        // Upper-case digests are accepted too. An absent header gives an empty text, which matches
        // no digest, so the client must either state one or say "do_not_verify".
        const QByteArray stated = request.header("X-Bz-Content-Sha1").toLower();
        const QByteArray actual = QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex();
        // readMore has already cut the body to this length, so this catches above all the request
        // that leaves the header out.
        if (!request.hasHeader("Content-Length")
            || request.header("Content-Length").toLongLong() != request.body.size()) {
            *failure = badRequest(QStringLiteral("Content-Length does not match the body"));
            return false;
        }
        // Even when checking is waived, the digest computed here is what gets stored and reported.
        if (stated != "do_not_verify" && stated != actual) {
            *failure = badRequest(QStringLiteral("Sha1 did not match data received"));
            return false;
        }
        *sha1 = actual;
        return true;
    }

    // Fails the first, third and each further odd upload that carries the header, so an immediate
    // retry succeeds. Uploads without it don't advance the counter, which files and parts share.
    bool testModeFails(const B2Request& request)
    {
        return request.header("X-Bz-Test-Mode") == "fail_some_uploads" && (++m_testModeUploads % 2) == 1;
    }

    // The key's capability was tested when the address was handed out and is not tested again. All
    // checks come before the version is built, so a refused upload leaves the bucket as it was.
    ScriptedReply uploadFile(const B2Request& request)
    {
        UploadToken token;
        ScriptedReply failure;
        if (!checkUploadToken(request, false, &token, &failure))
            return failure;
        if (testModeFails(request))
            return error(503, QStringLiteral("service_unavailable"), QStringLiteral("test mode failure"));
        QByteArray sha1;
        if (!checkBody(request, &sha1, &failure))
            return failure;
        if (!request.hasHeader("X-Bz-File-Name") || !request.hasHeader("Content-Type"))
            return badRequest(QStringLiteral("X-Bz-File-Name and Content-Type are required"));
        const QString name = decodeHeaderName(request.header("X-Bz-File-Name"));
        // Null means that the header could not be decoded; an empty name passes here and is
        // refused by nameProblem.
        if (name.isNull())
            return badRequest(QStringLiteral("Bad character in percent-encoded string"));
        const QString problem = nameProblem(name);
        if (!problem.isEmpty())
            return badRequest(problem);
        // The token check guarantees a known bucket id, and buckets are never removed, so the
        // pointer is not null.
        Bucket* bucket = bucketById(token.target);
        Version version;
        version.fileId = newId("4_z");
        version.name = name;
        version.action = QStringLiteral("upload");
        version.contentType = QString::fromUtf8(request.header("Content-Type"));
        version.data = request.body;
        version.sha1 = sha1;
        // The prefix has ten characters: "X-Bz-Info-Color" is stored as "color". Values are kept
        // as sent, without undoing any percent-encoding.
        for (const auto& h : request.headers)
            if (h.first.toLower().startsWith("x-bz-info-"))
                version.info.insert(QString::fromUtf8(h.first.mid(10).toLower()), QString::fromUtf8(h.second));
        version.timestamp = tick();
        // An existing version of the same name stays; the new one comes first by its greater
        // timestamp.
        bucket->versions.append(version);
        return ok(fileJson(*bucket, version));
    }

    ScriptedReply startLargeFile(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeFiles"))
            return refused("writeFiles");
        const Bucket* bucket = bucketById(body.value(QStringLiteral("bucketId")).toString());
        if (!bucket || bucket->accountId != caller.accountId)
            return badRequest(QStringLiteral("Invalid bucketId"));
        // The name arrives as JSON text, so it is not percent-decoded as the one in an upload
        // header is; a "%" or "+" stands for itself.
        const QString name = body.value(QStringLiteral("fileName")).toString();
        const QString problem = nameProblem(name);
        if (!problem.isEmpty())
            return badRequest(problem);
        if (!body.value(QStringLiteral("contentType")).isString())
            return badRequest(QStringLiteral("contentType is required"));
        LargeFile file;
        file.fileId = newId("4_zL");
        file.bucketId = bucket->id;
        file.name = name;
        file.contentType = body.value(QStringLiteral("contentType")).toString();
        // A missing "fileInfo" gives an empty object.
        file.info = body.value(QStringLiteral("fileInfo")).toObject();
        file.timestamp = tick();
        // Nothing prevents a second start with the same name; each gets an id of its own and both
        // can be uploaded side by side.
        m_largeFiles.insert(file.fileId, file);
        return ok(largeFileJson(file));
    }

    QJsonObject largeFileJson(const LargeFile& file) const
    {
        // The cast is needed only because bucketById is not const; the bucket is merely read here.
        const Bucket* bucket = const_cast<B2FakeServer*>(this)->bucketById(file.bucketId);
        return {{QStringLiteral("accountId"), bucket ? bucket->accountId : QString()},
                {QStringLiteral("action"), QStringLiteral("start")},
                {QStringLiteral("bucketId"), file.bucketId},
                {QStringLiteral("contentLength"), 0},
                {QStringLiteral("contentSha1"), QStringLiteral("none")},
                {QStringLiteral("contentType"), file.contentType},
                {QStringLiteral("fileId"), file.fileId},
                {QStringLiteral("fileInfo"), file.info},
                {QStringLiteral("fileName"), file.name},
                {QStringLiteral("uploadTimestamp"), double(file.timestamp)}};
    }

    // The unfinished large file of the body's "fileId" that the caller may use.
    LargeFile* largeFile(const Caller& caller, const QJsonObject& body)
    {
        // An unknown id and a file of another account both give null, so the caller can't tell
        // whether a foreign id exists. The pointer is good until the entry is removed from
        // m_largeFiles.
        const auto it = m_largeFiles.find(body.value(QStringLiteral("fileId")).toString());
        if (it == m_largeFiles.end())
            return nullptr;
        const Bucket* bucket = bucketById(it->bucketId);
        return bucket && bucket->accountId == caller.accountId ? &it.value() : nullptr;
    }

    ScriptedReply getUploadPartUrl(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeFiles"))
            return refused("writeFiles");
        const LargeFile* file = largeFile(caller, body);
        if (!file)
            return badRequest(QStringLiteral("No active upload for: ") + body.value(QStringLiteral("fileId")).toString());
        // Several tokens for one file can be valid together, so a client can send parts in
        // parallel, each through its own address.
        const QByteArray token = newToken("prt");
        m_uploadTokens.insert(token, UploadToken{file->fileId, true, false});
        return ok({{QStringLiteral("fileId"), file->fileId},
                   {QStringLiteral("uploadUrl"),
                    QStringLiteral("%1/b2api/v1/b2_upload_part/%2/%3").arg(origin(m_uploadScheme), file->fileId).arg(m_counter)},
                   {QStringLiteral("authorizationToken"), QString::fromUtf8(token)}});
    }

    ScriptedReply uploadPart(const B2Request& request)
    {
        UploadToken token;
        ScriptedReply failure;
        if (!checkUploadToken(request, true, &token, &failure))
            return failure;
        if (testModeFails(request))
            return error(503, QStringLiteral("service_unavailable"), QStringLiteral("test mode failure"));
        QByteArray sha1;
        if (!checkBody(request, &sha1, &failure))
            return failure;
        // The token outlives the large file, so the file may have been finished or cancelled since
        // the address was issued.
        const auto file = m_largeFiles.find(token.target);
        if (file == m_largeFiles.end())
            return badRequest(QStringLiteral("No active upload for: ") + token.target);
        bool ok = false;
        const int number = request.header("X-Bz-Part-Number").toInt(&ok);
        // Numbering starts at 1; the range test also refuses an absent header, as the conversion
        // of an empty text fails.
        if (!ok || number < 1 || number > 10000)
            return badRequest(QStringLiteral("X-Bz-Part-Number must be 1 to 10000"));
        Part part{request.body, sha1, tick()};
        // A part sent again under the same number replaces the earlier one, so retries leave no
        // duplicates.
        file->parts.insert(number, part);
        // The class name is needed because the local variable ok hides the function of that name.
        return B2FakeServer::ok({{QStringLiteral("fileId"), file->fileId},
                                 {QStringLiteral("partNumber"), number},
                                 {QStringLiteral("contentLength"), double(part.data.size())},
                                 {QStringLiteral("contentSha1"), QString::fromLatin1(sha1)},
                                 {QStringLiteral("uploadTimestamp"), double(part.timestamp)}});
    }

    ScriptedReply listParts(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeFiles"))
            return refused("writeFiles");
        const LargeFile* file = largeFile(caller, body);
        if (!file)
            return badRequest(QStringLiteral("No active upload for: ") + body.value(QStringLiteral("fileId")).toString());
        bool valid = false;
        const int count = pageSize(body, m_partPageSize, 1000, &valid);
        if (!valid)
            return badRequest(QStringLiteral("maxPartCount out of range"));
        // Without a start number the listing begins at part 1.
        const int start = body.value(QStringLiteral("startPartNumber")).toInt(1);
        QJsonArray parts;
        QJsonValue next;
        for (auto it = file->parts.constBegin(); it != file->parts.constEnd(); ++it) {
            if (it.key() < start)
                continue;
            // Works like the page test in listFileNames: the next number is given only when
            // another part exists. For parts 1, 2 and 5 and a count of 2 it is 5, as gaps are not
            // filled.
            if (parts.size() == count) {
                next = it.key();
                break;
            }
            parts.append(QJsonObject{{QStringLiteral("fileId"), file->fileId},
                                     {QStringLiteral("partNumber"), it.key()},
                                     {QStringLiteral("contentLength"), double(it->data.size())},
                                     {QStringLiteral("contentSha1"), QString::fromLatin1(it->sha1)},
                                     {QStringLiteral("uploadTimestamp"), double(it->timestamp)}});
        }
        return ok({{QStringLiteral("parts"), parts}, {QStringLiteral("nextPartNumber"), next}});
    }

    ScriptedReply finishLargeFile(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeFiles"))
            return refused("writeFiles");
        LargeFile* file = largeFile(caller, body);
        if (!file)
            return badRequest(QStringLiteral("No active upload for: ") + body.value(QStringLiteral("fileId")).toString());
        const QJsonArray sha1s = body.value(QStringLiteral("partSha1Array")).toArray();
        // Together with the loop, which looks for each number from 1 up, the equal counts prove
        // that exactly the parts 1 to n exist: parts 1, 2 and 4 with three digests fail at number
        // 3.
        if (sha1s.isEmpty() || sha1s.size() != file->parts.size())
            return badRequest(QStringLiteral("partSha1Array does not name the uploaded parts"));
        QByteArray data;
        for (int number = 1; number <= sha1s.size(); ++number) {
            const auto part = file->parts.constFind(number);
            if (part == file->parts.constEnd())
                return badRequest(QStringLiteral("Part number %1 is missing").arg(number));
            // The client's digests are compared in lower case with those computed on arrival, so a
            // part replaced in the meantime is noticed.
            if (sha1s.at(number - 1).toString().toLower().toLatin1() != part->sha1)
                return badRequest(QStringLiteral("Part number %1 has a different SHA-1").arg(number));
            // The last part may be of any size, and so may the only one.
            if (number < sha1s.size() && part->data.size() < m_minimumPartSize)
                return badRequest(QStringLiteral("Part number %1 is smaller than the minimum part size").arg(number));
            // Data is collected in a local variable, so a failure in a later part leaves the large
            // file as it is and the client can send the missing part and finish again.
            data += part->data;
        }
        Bucket* bucket = bucketById(file->bucketId);
        Version version;
        // The id given out at the start stays valid for the finished file.
        version.fileId = file->fileId;
        version.name = file->name;
        version.action = QStringLiteral("upload");
        version.contentType = file->contentType;
        version.data = data;
        version.sha1 = "none";
        version.info = file->info;
        // A new timestamp from the moment of finishing, so the file ranks above versions of the
        // same name that were uploaded while its parts were on their way.
        version.timestamp = tick();
        bucket->versions.append(version);
        m_largeFiles.remove(file->fileId);
        return ok(fileJson(*bucket, version));
    }

    ScriptedReply cancelLargeFile(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("writeFiles"))
            return refused("writeFiles");
        const LargeFile* file = largeFile(caller, body);
        if (!file)
            return badRequest(QStringLiteral("No active upload for: ") + body.value(QStringLiteral("fileId")).toString());
        // Built before the entry is removed, because file points into m_largeFiles.
        const QJsonObject reply{{QStringLiteral("fileId"), file->fileId},
                                {QStringLiteral("accountId"), caller.accountId},
                                {QStringLiteral("bucketId"), file->bucketId},
                                {QStringLiteral("fileName"), file->name}};
        m_largeFiles.remove(file->fileId);
        return ok(reply);
    }

    ScriptedReply deleteFileVersion(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("deleteFiles"))
            return refused("deleteFiles");
        const QString name = body.value(QStringLiteral("fileName")).toString();
        const QString id = body.value(QStringLiteral("fileId")).toString();
        // Both are required although the id alone would find the version; the name serves as a
        // cross-check below.
        if (name.isEmpty() || id.isEmpty())
            return badRequest(QStringLiteral("fileName and fileId are required"));
        for (Bucket& bucket : m_buckets) {
            // Files of other accounts are passed over and reported as not present.
            if (bucket.accountId != caller.accountId)
                continue;
            for (int i = 0; i < bucket.versions.size(); ++i) {
                if (bucket.versions.at(i).fileId != id)
                    continue;
                if (bucket.versions.at(i).name != name)
                    return badRequest(QStringLiteral("File name does not match the file id"));
                // Removes this version only. If it was the newest, the one before it becomes
                // visible again in listings and downloads by name. Returning right away matters,
                // as the removal shifts the indices.
                bucket.versions.removeAt(i);
                return ok({{QStringLiteral("fileId"), id}, {QStringLiteral("fileName"), name}});
            }
        }
        return error(400, QStringLiteral("file_not_present"), QStringLiteral("File not present: ") + name + QLatin1Char(' ') + id);
    }

    ScriptedReply downloadAuthorization(const Caller& caller, const QJsonObject& body)
    {
        if (!caller.may("shareFiles"))
            return refused("shareFiles");
        const Bucket* bucket = bucketById(body.value(QStringLiteral("bucketId")).toString());
        if (!bucket || bucket->accountId != caller.accountId)
            return badRequest(QStringLiteral("Invalid bucketId"));
        // A missing or non-numeric duration becomes -1 and is refused; the upper limit of 604800
        // seconds is seven days.
        const int seconds = body.value(QStringLiteral("validDurationInSeconds")).toInt(-1);
        if (seconds < 1 || seconds > 604800)
            return badRequest(QStringLiteral("validDurationInSeconds must be 1 to 604800"));
        // An empty prefix is allowed and covers the whole bucket, while leaving the member out is
        // an error, hence the test of the type rather than of the text.
        if (!body.value(QStringLiteral("fileNamePrefix")).isString())
            return badRequest(QStringLiteral("fileNamePrefix is required"));
        const QString prefix = body.value(QStringLiteral("fileNamePrefix")).toString();
        const QByteArray token = newToken("3_dl");
        m_downloadAuthorizations.insert(
            token, DownloadAuthorization{bucket->id, prefix, QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000});
        return ok({{QStringLiteral("bucketId"), bucket->id},
                   {QStringLiteral("fileNamePrefix"), prefix},
                   {QStringLiteral("authorizationToken"), QString::fromUtf8(token)}});
    }

    ScriptedReply download(const B2Request& request)
    {
        if (request.method != "GET" && request.method != "HEAD")
            return error(405, QStringLiteral("method_not_allowed"), QStringLiteral("GET only"));
        // Without a "?" indexOf gives -1 and the whole target is parsed, so the result means
        // something only for targets that have a query; the token lookup below tests for that.
        const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        // By id one version is read, also one that a later upload of the name replaced.
        const bool byId = request.call == "b2_download_file_by_id";
        const Version* found = nullptr;
        Bucket* bucket = nullptr;
        QString name;
        QByteArray encodedName;
        if (byId) {
            const QString fileId = query.queryItemValue(QStringLiteral("fileId"), QUrl::FullyDecoded);
            // Looks through the buckets of all accounts; whether the caller may read the file is
            // decided afterwards, once its bucket is known. Hide markers have no content and are
            // not found.
            for (Bucket& each : m_buckets) {
                for (const Version& version : each.versions) {
                    if (version.fileId == fileId && version.action == QLatin1String("upload")) {
                        found = &version;
                        bucket = &each;
                    }
                }
            }
            if (!found)
                return error(404, QStringLiteral("not_found"), QStringLiteral("File not present: ") + fileId);
            name = found->name;
            // Encoded with slashes left alone, so the reply's name header has the form a client
            // uses in a download by name.
            encodedName = QUrl::toPercentEncoding(name, "/");
        } else {
            // Skips the six characters of "/file/": "/file/photos/a/b.txt" gives bucket "photos"
            // and name "a/b.txt". Splitting comes before decoding, so an escaped slash can't shift
            // the border between the two.
            const QByteArray rawPath = request.target.split('?').value(0).mid(6);
            const int slash = rawPath.indexOf('/');
            const QString bucketName = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath.left(slash)));
            encodedName = slash < 0 ? QByteArray() : rawPath.mid(slash + 1);
            // Here "+" stays a plus sign, other than in decodeHeaderName. A path without a file
            // name gives an empty name, which no stored file has, so it ends as not found.
            name = QString::fromUtf8(QByteArray::fromPercentEncoding(encodedName));
            bucket = bucketByName(bucketName);
            if (!bucket)
                return error(404, QStringLiteral("not_found"), QStringLiteral("Bucket not found: ") + bucketName);
        }

        QByteArray token = request.header("Authorization");
        // The header has priority; the query parameter serves addresses that are passed on and
        // opened without extra headers.
        if (token.isEmpty() && request.target.contains('?'))
            token = query.queryItemValue(QStringLiteral("Authorization"), QUrl::FullyDecoded).toUtf8();
        // For a public bucket the token is not looked at, so even an expired one does no harm.
        if (bucket->type != QLatin1String("allPublic")) {
            const auto account = m_accountTokens.constFind(token);
            const auto shared = m_downloadAuthorizations.constFind(token);
            if (account != m_accountTokens.constEnd()) {
                if (account->expired)
                    return error(401, QStringLiteral("expired_auth_token"), QStringLiteral("Authorization token has expired"));
                // Read from the key itself, so taking "readFiles" away with setCapabilities stops
                // downloads with a token issued before.
                if (!m_keys.value(account->keyId).capabilities.contains(QStringLiteral("readFiles")))
                    return refused("readFiles");
                if (accountOf(account->keyId) != bucket->accountId)
                    return error(401, QStringLiteral("unauthorized"), QStringLiteral("Not this account's bucket"));
            } else if (shared != m_downloadAuthorizations.constEnd()) {
                // The prefix is compared with the decoded name: "a/" covers "a/b.txt" but not
                // "ab.txt".
                if (shared->bucketId != bucket->id || !name.startsWith(shared->prefix))
                    return error(401, QStringLiteral("unauthorized"), QStringLiteral("Not covered by the authorization"));
                if (shared->until < QDateTime::currentMSecsSinceEpoch())
                    return error(401, QStringLiteral("expired_auth_token"), QStringLiteral("Authorization has expired"));
            } else {
                return error(401, QStringLiteral("bad_auth_token"), QStringLiteral("Invalid authorization token"));
            }
        }

        // By name only the newest visible version counts, so a hidden name is not found. A version
        // already found by id must not be replaced here.
        for (const Version* version : latest(*bucket))
            if (!byId && version->name == name)
                found = version;
        if (!found)
            return error(404, QStringLiteral("not_found"), QStringLiteral("File not present: ") + name);

        const qint64 total = found->data.size();
        qint64 first = 0;
        // For an empty file this is -1, which makes the length below 0 and the body empty.
        qint64 last = total - 1;
        const QByteArray range = request.header("Range");
        int status = 200;
        if (!range.isEmpty()) {
            // Cut first and verified after: the test for "bytes=" follows below. "bytes=100-" has
            // no readable end and runs to the last byte, while "bytes=-5" has no readable start
            // and is refused.
            const QList<QByteArray> ends = range.mid(6).split('-');
            bool okFirst = false;
            first = ends.value(0).toLongLong(&okFirst);
            bool okLast = false;
            const qint64 askedLast = ends.value(1).toLongLong(&okLast);
            if (!range.startsWith("bytes=") || !okFirst || (okLast && askedLast < first))
                return badRequest(QStringLiteral("Invalid range"));
            // Also the answer to any valid range of an empty file, since 0 is not below a total of
            // 0.
            if (first >= total)
                return error(416, QStringLiteral("range_not_satisfiable"), QStringLiteral("Range not satisfiable"));
            // An end past the file is trimmed: with 1000 bytes, "bytes=900-1999" sets last to 999
            // and delivers 100 bytes.
            if (okLast)
                last = qMin(askedLast, total - 1);
            status = 206;
        }
        ScriptedReply reply(status, found->data.mid(static_cast<int>(first), static_cast<int>(last - first + 1)));
        // The digest and the other details describe the whole file even when only a range is sent,
        // so a client can't check a partial body against it.
        reply.header("Content-Type", found->contentType.toUtf8())
            .header("X-Bz-File-Name", encodedName)
            .header("X-Bz-File-Id", found->fileId.toUtf8())
            .header("X-Bz-Content-Sha1", found->sha1)
            .header("X-Bz-Upload-Timestamp", QByteArray::number(found->timestamp))
            .header("Accept-Ranges", "bytes");
        // For the 1000-byte example this reads "bytes 900-999/1000".
        if (status == 206)
            reply.header("Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(total).toUtf8());
        // Gives the stored details back under the prefix that uploadFile removed.
        for (auto it = found->info.constBegin(); it != found->info.constEnd(); ++it)
            reply.header("X-Bz-Info-" + it.key().toUtf8(), it.value().toString().toUtf8());
        return reply;
    }

    // Certificate and key are set before the thread starts and only read afterwards, so they need
    // no lock.
    QSslCertificate m_certificate;
    QSslKey m_key;
    QThread m_thread;
    // Parent of the listener and of each socket, and the receiver of their signals; it lives on
    // the server thread.
    QObject* m_context = nullptr;
    Listener* m_listener = nullptr;
    // Written on the server thread while the constructor waits and not changed later, so the
    // test's thread can read it without the lock.
    quint16 m_port = 0;
    QList<QPointer<QSslSocket>> m_sockets; // server thread only

    // Guards the members below it. Mutable so that the const query methods can lock it.
    mutable QMutex m_mutex;
    QHash<QByteArray, Key> m_keys;
    // Expired tokens stay in here, as the flag in them is what separates "expired" from "unknown"
    // in the replies.
    QHash<QByteArray, AccountToken> m_accountTokens;
    QStringList m_issuedTokens;
    QHash<QByteArray, UploadToken> m_uploadTokens;
    QHash<QByteArray, DownloadAuthorization> m_downloadAuthorizations;
    QList<Bucket> m_buckets;
    QMap<QString, LargeFile> m_largeFiles;
    // Replies and hooks wait in lists of pairs, not in maps, so that several for one call keep
    // their order.
    QList<QPair<QByteArray, ScriptedReply>> m_injected;
    QList<QPair<QByteArray, std::function<void()>>> m_hooks;
    QList<B2Request> m_requests;
    QString m_apiScheme = QStringLiteral("https");
    QString m_downloadScheme = QStringLiteral("https");
    QString m_uploadScheme = QStringLiteral("https");
    int m_partPageSize = 100;
    qint64 m_minimumPartSize = 5 * 1000 * 1000;
    // Last timestamp handed out; advanced by tick() only.
    qint64 m_clock = 0;
    // Last number used for an id or a token; the upload addresses also end in it.
    int m_counter = 0;
    int m_testModeUploads = 0;
};

} // namespace NrqTest
