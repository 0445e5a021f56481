#pragma once

// A second sshd with the configuration Debian's openssh-server ships, the one the system's
// sshd on port 22 starts with; only its port, address (loopback, so the test opens no door
// itself), pid file and host key are its own. What it accepts for a user is what the system's
// sshd would accept, seen without touching that one.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

namespace NrqTest {

class DefaultSshd
{
public:
    DefaultSshd() = default;
    DefaultSshd(const DefaultSshd&) = delete;
    DefaultSshd& operator=(const DefaultSshd&) = delete;
    ~DefaultSshd() { stop(); }

    /// The package's own copy of the file, else the machine's.
    static QString packageConfig()
    {
        const QString shipped = QStringLiteral("/usr/share/openssh/sshd_config");
        return QFileInfo(shipped).isFile() ? shipped : QStringLiteral("/etc/ssh/sshd_config");
    }

    /// Starts it on a free port and returns once it listens.
    bool start(QString* error)
    {
        QFile source(packageConfig());
        if (!source.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2 (scripts/install-deps installs openssh-server)")
                         .arg(source.fileName(), source.errorString());
            return false;
        }
        // The first value of an option counts, also against the drop-ins the file includes:
        // the four lines go first, and the file's own lines for them become comments.
        QByteArray shipped;
        const QRegularExpression own(QStringLiteral("^\\s*(Port|ListenAddress|PidFile|HostKey)\\s"), QRegularExpression::CaseInsensitiveOption);
        for (const QByteArray& line : source.readAll().split('\n'))
            shipped += (own.match(QString::fromUtf8(line)).hasMatch() ? "#" + line : line) + '\n';
        const QString hostKey = m_dir.filePath(QStringLiteral("ssh_host_ed25519_key"));
        if (!run(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                  QStringLiteral("-f"), hostKey},
                 error))
            return false;
        // Its privilege separation folder, which the sftp peer's start also makes.
        QDir().mkpath(QStringLiteral("/run/sshd"));
        for (int attempt = 0; attempt < 5; ++attempt) {
            const quint16 port = freePort();
            QFile config(m_dir.filePath(QStringLiteral("sshd_config")));
            if (port == 0 || !config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                *error = QStringLiteral("no free port or no config file in ") + m_dir.path();
                return false;
            }
            config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nPidFile %2\nHostKey %3\n")
                             .arg(port)
                             .arg(m_dir.filePath(QStringLiteral("sshd.pid")), hostKey)
                             .toUtf8()
                         + shipped);
            config.close();
            if (listen(config.fileName(), error)) {
                m_port = port;
                return true;
            }
            // Another program took the port in between: try the next.
            if (!m_log.contains("Address already in use"))
                return false;
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    quint16 port() const { return m_port; }
    /// What it wrote so far (-e: its log on stderr).
    QByteArray log() { return m_log += m_process.readAll(); }

private:
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    static bool run(const QString& program, const QStringList& arguments, QString* error)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        *error = QStringLiteral("%1 failed: %2 %3").arg(program, process.errorString(), QString::fromUtf8(process.readAll()));
        return false;
    }

    // Waits for "Server listening" on its log, or its end.
    bool listen(const QString& config, QString* error)
    {
        m_log.clear();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config});
        const QDeadlineTimer deadline(60000);
        while (!log().contains("Server listening on")) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
                stop();
                *error = QStringLiteral("sshd with %1 did not listen: %2").arg(config, QString::fromUtf8(log()));
                return false;
            }
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

} // namespace NrqTest
