#pragma once
// Endpoints and credentials of the real protocol peers (Swift with s3api,
// moto, azurite, Keystone, OpenSSH sftp) that the CTest fixtures start; a test that needs one says so with a
// line "// test-peers: swift moto" in its source. Use the NRQ_REQUIRE_* macros
// at the top of a test function: they fail the test with a clear message when
// the peer is not there, never skip it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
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

// Keystone v3 and the Swift proxy that checks its tokens; the object store is
// in two regions of the catalogue, both reaching that proxy.
struct KeystonePeer {
    QString host;
    quint16 port = 0;
    QString url;          // identity API root, ending with "/v3/"
    QString swiftUrl;     // the Keystone-checked Swift proxy
    quint16 swiftPort = 0;
    QString user;
    QString password;
    QString project;
    QString domainId;
    QString domainName;
    QString region;
    QString region2;
};

struct MotoPeer {
    QString host;
    quint16 port = 0;
    QString url;
    QStringList s3Endpoints;  // Amazon-style endpoints moto treats as S3
};

// Azure Blob through azurite: https on the port-less account host (a test CA's
// leaf), plain http on a port of its own; two separate stores.
struct AzuritePeer {
    QString host;
    quint16 httpsPort = 0;
    quint16 port = 0;      // plain http
    QString account;
    QString key;           // Base64, as an account configuration holds it
    QString endpoint;      // "https://blob.localhost/": the account name goes in front
    QString httpUrl;       // "http://<account>.blob.localhost:<port>"
    QString caFile;        // the CA of the https instance's certificate
};

// OpenSSH's sftp through its own sshd: a real unprivileged user with a password and
// keys; the storage folder is the user's home, which the tests (root) also reach on disk.
struct SftpPeer {
    QString host;
    quint16 port = 0;
    QString user;
    QString password;      // drawn by the peer's start into a file only root reads
    QString passwordFile;
    QString root;          // the user's home on the server, also a local folder here
    QString keys;          // id_ed25519, id_ecdsa, id_rsa, id_ed25519_encrypted (and .pub)
    QString keyPassphrase; // of id_ed25519_encrypted
    QString hostKeys;      // the server's ssh_host_<type>_key.pub files

    QByteArray key(const QString &name) const
    {
        QFile file(keys + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // "type base64" of the server's public host key of that type (ed25519, ecdsa, rsa).
    QByteArray hostKey(const QString &type) const
    {
        QFile file(QStringLiteral("%1/ssh_host_%2_key.pub").arg(hostKeys, type));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields.at(0) + ' ' + fields.at(1) : QByteArray();
    }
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

// A secret that the peer's start writes into a file of root's, read when the test runs.
inline bool secretFile(const QString &path, const QString &peer, QString *value, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1 (%2), which peer_%3_start writes for root alone: its fixture "
                                "failed or did not run, or the test does not run as root")
                     .arg(path, file.errorString(), peer);
        return false;
    }
    *value = QString::fromUtf8(file.readAll().trimmed());
    if (value->isEmpty()) {
        *error = QStringLiteral("%1 is empty: peer_%2_start failed").arg(path, peer);
        return false;
    }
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

inline bool azurite(AzuritePeer *peer, QString *error)
{
    if (!(detail::env("NRQ_PEER_AZURITE_HOST", &peer->host, error)
          && detail::port("NRQ_PEER_AZURITE_HTTPS_PORT", &peer->httpsPort, error)
          && detail::port("NRQ_PEER_AZURITE_PORT", &peer->port, error)
          && detail::env("NRQ_PEER_AZURITE_ACCOUNT", &peer->account, error)
          && detail::env("NRQ_PEER_AZURITE_KEY", &peer->key, error)
          && detail::env("NRQ_PEER_AZURITE_ENDPOINT", &peer->endpoint, error)
          && detail::env("NRQ_PEER_AZURITE_HTTP_URL", &peer->httpUrl, error)
          && detail::env("NRQ_PEER_AZURITE_CA", &peer->caFile, error)))
        return false;
    if (!QFileInfo(peer->caFile).isFile()) {
        *error = QStringLiteral("azurite's test CA %1 is missing; its fixture peer_azurite_start failed or did "
                                "not run").arg(peer->caFile);
        return false;
    }
    return detail::answers(QStringLiteral("azurite"), peer->host, peer->httpsPort, error)
        && detail::answers(QStringLiteral("azurite"), peer->host, peer->port, error);
}

inline bool keystone(KeystonePeer *peer, QString *error)
{
    return detail::env("NRQ_PEER_KEYSTONE_HOST", &peer->host, error)
        && detail::port("NRQ_PEER_KEYSTONE_PORT", &peer->port, error)
        && detail::env("NRQ_PEER_KEYSTONE_URL", &peer->url, error)
        && detail::env("NRQ_PEER_KEYSTONE_SWIFT_URL", &peer->swiftUrl, error)
        && detail::port("NRQ_PEER_KEYSTONE_SWIFT_PORT", &peer->swiftPort, error)
        && detail::env("NRQ_PEER_KEYSTONE_USER", &peer->user, error)
        && detail::env("NRQ_PEER_KEYSTONE_PASSWORD", &peer->password, error)
        && detail::env("NRQ_PEER_KEYSTONE_PROJECT", &peer->project, error)
        && detail::env("NRQ_PEER_KEYSTONE_DOMAIN_ID", &peer->domainId, error)
        && detail::env("NRQ_PEER_KEYSTONE_DOMAIN_NAME", &peer->domainName, error)
        && detail::env("NRQ_PEER_KEYSTONE_REGION", &peer->region, error)
        && detail::env("NRQ_PEER_KEYSTONE_REGION_2", &peer->region2, error)
        && detail::answers(QStringLiteral("Keystone"), peer->host, peer->port, error)
        && detail::answers(QStringLiteral("Keystone"), peer->host, peer->swiftPort, error);
}

inline bool sftp(SftpPeer *peer, QString *error)
{
    if (!(detail::env("NRQ_PEER_SFTP_HOST", &peer->host, error)
          && detail::port("NRQ_PEER_SFTP_PORT", &peer->port, error)
          && detail::env("NRQ_PEER_SFTP_USER", &peer->user, error)
          && detail::env("NRQ_PEER_SFTP_PASSWORD_FILE", &peer->passwordFile, error)
          && detail::env("NRQ_PEER_SFTP_ROOT", &peer->root, error)
          && detail::env("NRQ_PEER_SFTP_KEYS", &peer->keys, error)
          && detail::env("NRQ_PEER_SFTP_KEY_PASSPHRASE", &peer->keyPassphrase, error)
          && detail::env("NRQ_PEER_SFTP_HOST_KEYS", &peer->hostKeys, error)
          && detail::secretFile(peer->passwordFile, QStringLiteral("sftp"), &peer->password, error)))
        return false;
    if (!QFileInfo(peer->keys + QStringLiteral("/id_ed25519")).isFile() || !QFileInfo(peer->root).isDir()) {
        *error = QStringLiteral("the sftp peer's keys or storage folder under %1 are missing; its fixture "
                                "peer_sftp_start failed or did not run").arg(peer->keys);
        return false;
    }
    return detail::answers(QStringLiteral("sftp"), peer->host, peer->port, error);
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
#define NRQ_REQUIRE_AZURITE(var) NRQ_REQUIRE_PEER(azurite, AzuritePeer, var)
#define NRQ_REQUIRE_KEYSTONE(var) NRQ_REQUIRE_PEER(keystone, KeystonePeer, var)
#define NRQ_REQUIRE_SFTP(var) NRQ_REQUIRE_PEER(sftp, SftpPeer, var)
