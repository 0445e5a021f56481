#pragma once

// Shared by the SFTP tests: what an operation threw, a fixture for the sshd peer (its
// own known-hosts file and private folder per test, a unique storage folder), and the
// scripted SFTP server on paramiko for the failures OpenSSH does not produce.

#include "demangledname.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Sftp/storagesftp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>
#include <QtTest>

#include <curl/curl.h>

#include <functional>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
// Full allocation stacks: libssh2's own leak of a key login (tests/lsan.supp) is only
// recognised behind OpenSSL's frames, which the fast unwinder cannot walk. Weak: the
// folder's tests share one binary, and each includes this.
extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace NrqTest {

/// The class, message and code of what an operation threw; empty class: nothing.
struct Thrown
{
    QString type;
    QString message;
    int code = 0;
    bool retry = false;

    bool is(const char* name) const { return type == QStringLiteral("NRQ::Cloud::Api::Exception::") + QLatin1String(name); }
};

inline Thrown thrownBy(const std::function<void()>& operation)
{
    using namespace NRQ::Cloud::Api;
    Thrown result;
    try {
        operation();
    } catch (const Exception::Operation& e) {
        result = {demangledName(e), e.message(), e.code(), e.retry()};
    } catch (const Exception::Network& e) {
        result = {demangledName(e), e.message(), e.code(), e.retry()};
    } catch (const Exception::ClientRuntimeError& e) {
        result = {demangledName(e), e.message(), e.code(), e.retry()};
    } catch (const Exception::Base& e) {
        result = {demangledName(e), e.message(), 0, e.retry()};
    } catch (const std::exception& e) {
        result = {demangledName(e), QString::fromUtf8(e.what()), 0, false};
    }
    return result;
}

inline QString describe(const Thrown& thrown)
{
    return QStringLiteral("%1 (%2): %3").arg(thrown.type).arg(thrown.code).arg(thrown.message);
}

/// A test's own view of the sshd peer: a known-hosts file that trusts the server's
/// ed25519 key, a private folder, and a storage folder of its own below the user's home.
class SftpFixture
{
public:
    explicit SftpFixture(const NrqTestPeers::SftpPeer& sftpPeer)
        : peer(sftpPeer)
        , folder(NrqTestPeers::uniqueName(QStringLiteral("t")))
    {
        trust(QStringLiteral("ed25519"));
        QDir(peer.root).mkpath(folder);
        // The test runs as root; the server as the test user, who must own the folder.
        QProcess::execute(QStringLiteral("chown"), {peer.user + QLatin1Char(':') + peer.user, localPath()});
    }

    ~SftpFixture() { QDir(localPath()).removeRecursively(); }

    QString knownHostsFile() const { return certs.filePath(QStringLiteral("sftp_known_hosts")); }
    QString temporaryPath() const { return temp.path(); }
    /// The storage folder on the server, which is also a local folder here.
    QString localPath() const { return peer.root + QLatin1Char('/') + folder; }

    /// Writes the known-hosts file with the server's key of that type only.
    void trust(const QString& type) const
    {
        QFile file(knownHostsFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("[%1]:%2 ").arg(peer.host).arg(peer.port).toUtf8() + peer.hostKey(type) + '\n');
    }

    /// Logs in with the password unless a key file of the peer is named.
    QVariantMap config(const QString& keyName = QString()) const
    {
        QVariantMap config{{QStringLiteral("CloudType"), QStringLiteral("Sftp")},
                           {QStringLiteral("CloudId"), QUuid::createUuid().toString()},
                           {QStringLiteral("Address"), peer.host},
                           {QStringLiteral("Port"), peer.port},
                           {QStringLiteral("User"), peer.user},
                           {QStringLiteral("Path"), localPath()},
                           {QStringLiteral("KnownHostsFile"), knownHostsFile()},
                           {QStringLiteral("TemporaryPath"), temporaryPath()}};
        if (keyName.isEmpty())
            config.insert(QStringLiteral("Password"), peer.password);
        else
            config.insert(QStringLiteral("PrivateKey"), peer.key(keyName));
        return config;
    }

    std::unique_ptr<NRQ::Cloud::Api::StorageSftp> connect(const QVariantMap& settings) const
    {
        auto connection = std::make_unique<NRQ::Cloud::Api::StorageSftp>();
        if (!connection->setConfig(settings))
            return nullptr;
        return connection;
    }
    std::unique_ptr<NRQ::Cloud::Api::StorageSftp> connect() const { return connect(config()); }

    /// Writes a file into the storage as root, with a mode (root's files the test user cannot change).
    bool writeAsRoot(const QString& relative, const QByteArray& data, QFileDevice::Permissions mode) const
    {
        const QString path = localPath() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.setPermissions(mode);
    }

    NrqTestPeers::SftpPeer peer;
    QString folder;
    QTemporaryDir certs;
    QTemporaryDir temp;
};

/// The scripted SFTP server (scriptedsftpserver.py) serving a temporary folder as "/".
class ScriptedSftpServer
{
public:
    explicit ScriptedSftpServer(const QJsonObject& scenario = QJsonObject(),
                                const QString& user = QStringLiteral("tester"),
                                const QString& password = QStringLiteral("secret"))
        : m_user(user)
        , m_password(password)
    {
        const QString python = NrqTestPeers::pythonWith(QStringLiteral("paramiko"));
        if (python.isEmpty()) {
            m_error = QStringLiteral("no python3 with paramiko found (scripts/install-deps installs python3-paramiko)");
            return;
        }
        const QString script =
            qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/nrqCloud/Sftp/scriptedsftpserver.py");
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(python, {script, m_root.path(), m_user, m_password,
                                 QString::fromUtf8(QJsonDocument(scenario).toJson(QJsonDocument::Compact))});
        if (!m_process.waitForStarted(10000)) {
            m_error = QStringLiteral("the scripted SFTP server did not start: ") + m_process.errorString();
            return;
        }
        while (m_port == 0 && m_process.waitForReadyRead(60000)) {
            while (m_process.canReadLine()) {
                const QList<QByteArray> fields = m_process.readLine().trimmed().split(' ');
                if (fields.size() == 3 && fields.at(0) == "READY") {
                    m_port = quint16(fields.at(1).toUInt());
                    m_fingerprint = QString::fromLatin1(fields.at(2));
                }
            }
        }
        if (m_port == 0)
            m_error = QStringLiteral("the scripted SFTP server did not get ready: ")
                      + QString::fromUtf8(m_process.readAllStandardError());
    }

    ~ScriptedSftpServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool isReady() const { return m_port != 0; }
    const QString& errorString() const { return m_error; }
    QString root() const { return m_root.path(); }

    /// "what path" of every request the server has seen so far.
    QStringList events()
    {
        // The server writes and flushes a request's line before it answers (or drops) it,
        // so every request the client saw end is in the pipe already: take all of it.
        while (m_process.waitForReadyRead(0)) {
        }
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("EVENT "))
                m_events << QString::fromUtf8(line.mid(6));
        }
        return m_events;
    }

    QVariantMap config() const
    {
        return {{QStringLiteral("CloudType"), QStringLiteral("Sftp")},
                {QStringLiteral("CloudId"), QUuid::createUuid().toString()},
                {QStringLiteral("Address"), QStringLiteral("127.0.0.1")},
                {QStringLiteral("Port"), m_port},
                {QStringLiteral("User"), m_user},
                {QStringLiteral("Password"), m_password},
                {QStringLiteral("Path"), QStringLiteral("/")},
                {QStringLiteral("HostKeySha256"), m_fingerprint},
                {QStringLiteral("KnownHostsFile"), m_certs.filePath(QStringLiteral("sftp_known_hosts"))},
                {QStringLiteral("TemporaryPath"), m_temp.path()}};
    }

    std::unique_ptr<NRQ::Cloud::Api::StorageSftp> connect() const
    {
        auto connection = std::make_unique<NRQ::Cloud::Api::StorageSftp>();
        if (!connection->setConfig(config()))
            return nullptr;
        return connection;
    }

private:
    QString m_user;
    QString m_password;
    QProcess m_process;
    QTemporaryDir m_root;
    QTemporaryDir m_certs;
    QTemporaryDir m_temp;
    QString m_fingerprint;
    quint16 m_port = 0;
    QString m_error;
    QStringList m_events;
};

/// Short pauses and few retries for the tests' whole process.
inline void quickRetries(uint count = 3)
{
    NRQ::Core::GlobalConfig::instance().setRetryCount(count);
    NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
}

} // namespace NrqTest
