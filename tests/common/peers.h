#pragma once
// Endpoints and credentials of the real protocol peers (Swift with s3api,
// moto) that the CTest fixtures start; a test that needs one says so with a
// line "// test-peers: swift moto" in its source. Use the NRQ_REQUIRE_* macros
// at the top of a test function: they fail the test with a clear message when
// the peer is not there, never skip it.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QtTest>

namespace NrqTestPeers {

struct SwiftPeer {
    QString host;
    quint16 port = 0;
    QString authUrl;      // GET with X-Auth-User / X-Auth-Key
    QString storageUrl;   // the account's native API root
    QString user;         // "account:user"
    QString key;
};

struct S3Peer {
    QString host;
    quint16 port = 0;
    QString endpoint;     // host:port, path style
    QString virtualHostDomain;  // bucket.<domain>:<port> for virtual-host style
    QString accessKey;
    QString secretKey;
    QString region;
};

struct MotoPeer {
    QString host;
    quint16 port = 0;
    QString url;
    QStringList s3Endpoints;  // Amazon-style endpoints moto treats as S3
};

namespace detail {

inline bool env(const char *name, QString *value, QString *error)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty()) {
        *error = QStringLiteral("environment variable %1 is not set: run this test through ctest, "
                                "which starts the peer fixture (re-run cmake after adding a "
                                "\"// test-peers:\" line)")
                     .arg(QLatin1String(name));
        return false;
    }
    *value = QString::fromUtf8(v);
    return true;
}

inline bool port(const char *name, quint16 *value, QString *error)
{
    QString text;
    if (!env(name, &text, error))
        return false;
    bool ok = false;
    const uint p = text.toUInt(&ok);
    if (!ok || p == 0 || p > 65535) {
        *error = QStringLiteral("%1 is not a port: \"%2\"").arg(QLatin1String(name), text);
        return false;
    }
    *value = quint16(p);
    return true;
}

// The peer is only "available" when something accepts connections there.
inline bool answers(const QString &peer, const QString &host, quint16 port, QString *error)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (socket.waitForConnected(3000))
        return true;
    *error = QStringLiteral("%1 peer is not available at %2:%3 (%4); its fixture peer_%5_start "
                            "failed or did not run, see its output and the logs under "
                            "<build>/peers/%5/log")
                 .arg(peer, host)
                 .arg(port)
                 .arg(socket.errorString(), peer.toLower());
    return false;
}

} // namespace detail

inline bool swift(SwiftPeer *peer, QString *error)
{
    return detail::env("NRQ_PEER_SWIFT_HOST", &peer->host, error)
        && detail::port("NRQ_PEER_SWIFT_PORT", &peer->port, error)
        && detail::env("NRQ_PEER_SWIFT_AUTH_URL", &peer->authUrl, error)
        && detail::env("NRQ_PEER_SWIFT_STORAGE_URL", &peer->storageUrl, error)
        && detail::env("NRQ_PEER_SWIFT_USER", &peer->user, error)
        && detail::env("NRQ_PEER_SWIFT_KEY", &peer->key, error)
        && detail::answers(QStringLiteral("Swift"), peer->host, peer->port, error);
}

// S3 through Swift's s3api: it checks v2 and v4 signatures.
inline bool s3(S3Peer *peer, QString *error)
{
    return detail::env("NRQ_PEER_SWIFT_HOST", &peer->host, error)
        && detail::port("NRQ_PEER_SWIFT_PORT", &peer->port, error)
        && detail::env("NRQ_PEER_S3_ENDPOINT", &peer->endpoint, error)
        && detail::env("NRQ_PEER_SWIFT_S3_DOMAIN", &peer->virtualHostDomain, error)
        && detail::env("NRQ_PEER_S3_ACCESS_KEY", &peer->accessKey, error)
        && detail::env("NRQ_PEER_S3_SECRET_KEY", &peer->secretKey, error)
        && detail::env("NRQ_PEER_S3_REGION", &peer->region, error)
        && detail::answers(QStringLiteral("Swift"), peer->host, peer->port, error);
}

inline bool moto(MotoPeer *peer, QString *error)
{
    QString endpoints;
    if (!(detail::env("NRQ_PEER_MOTO_HOST", &peer->host, error)
          && detail::port("NRQ_PEER_MOTO_PORT", &peer->port, error)
          && detail::env("NRQ_PEER_MOTO_URL", &peer->url, error)
          && detail::env("NRQ_PEER_MOTO_S3_ENDPOINTS", &endpoints, error)))
        return false;
    peer->s3Endpoints = endpoints.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return detail::answers(QStringLiteral("moto"), peer->host, peer->port, error);
}

// Peers are shared by every run on the machine and keep their data while one
// runs, so each test makes its own bucket or container names.
inline QString uniqueName(const QString &prefix)
{
    return QStringLiteral("%1-%2").arg(prefix).arg(QRandomGenerator::global()->generate64(), 16, 16,
                                                   QLatin1Char('0'));
}

// A Python 3 interpreter that can import the module (boto3 for an independent
// S3 client); empty when there is none.
inline QString pythonWith(const QString &module)
{
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("NRQ_PEER_PYTHON");
    if (!fromEnv.isEmpty())
        candidates << fromEnv;
    candidates << QStringLiteral("python3") << QDir::homePath() + QStringLiteral("/.pyenv/shims/python3")
               << QStringLiteral("/root/.pyenv/shims/python3") << QStringLiteral("/usr/bin/python3");
    for (const QString &python : candidates) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import ") + module});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return QString();
}

} // namespace NrqTestPeers

#define NRQ_REQUIRE_PEER(kind, type, var)                                                          \
    NrqTestPeers::type var;                                                                        \
    do {                                                                                           \
        QString nrqPeerError_;                                                                     \
        if (!NrqTestPeers::kind(&var, &nrqPeerError_))                                             \
            QFAIL(qPrintable(nrqPeerError_));                                                      \
    } while (false)

// Declare a peer variable, or fail the test when that peer is not there.
#define NRQ_REQUIRE_SWIFT(var) NRQ_REQUIRE_PEER(swift, SwiftPeer, var)
#define NRQ_REQUIRE_S3(var) NRQ_REQUIRE_PEER(s3, S3Peer, var)
#define NRQ_REQUIRE_MOTO(var) NRQ_REQUIRE_PEER(moto, MotoPeer, var)
