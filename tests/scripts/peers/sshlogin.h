#pragma once

// One SSH login attempt through paramiko (sshlogin.py beside this file, Debian's
// python3-paramiko): the secret goes on stdin, never into a process's arguments.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace NrqTest {

struct SshLogin
{
    enum Outcome { Accepted, Refused, Failed };
    Outcome outcome = Failed;
    QString detail;  // what paramiko said
};

/// A login as user on 127.0.0.1:port with a password, or with keyFile and its passphrase.
inline SshLogin trySshLogin(quint16 port, const QString& user, const QString& keyFile, const QByteArray& secret)
{
    const QString script = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/scripts/peers/sshlogin.py");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {script, QStringLiteral("127.0.0.1"), QString::number(port), user,
                   keyFile.isEmpty() ? QStringLiteral("password") : keyFile});
    process.write(secret);
    process.closeWriteChannel();
    SshLogin login;
    // A refused password costs PAM's delay of a few seconds; the bound is far above it.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        login.detail = QStringLiteral("sshlogin.py did not finish: ") + process.errorString();
        return login;
    }
    login.detail = QString::fromUtf8(process.readAll()).trimmed();
    if (process.exitCode() == 0)
        login.outcome = SshLogin::Accepted;
    else if (process.exitCode() == 1)
        login.outcome = SshLogin::Refused;
    return login;
}

} // namespace NrqTest
