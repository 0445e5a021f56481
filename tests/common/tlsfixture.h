#pragma once

// Test-time TLS material and local servers on 127.0.0.1:
// - TlsFixture makes, with the openssl command, a private CA and certificates
//   for "localhost"/127.0.0.1 (a CA-signed leaf, a self-signed leaf, an expired
//   CA-signed leaf, a CA-signed leaf for another host name);
// - TlsServer runs "openssl s_server -www" with one of them on a free port, or
//   "-HTTP" serving a fixed response with a Content-Length ("/ok.http");
// - PlainHttpServer answers every connection with a tiny plain HTTP response.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace NrqTest {

/// A certificate file and its private-key file, both PEM.
struct CertificateFiles
{
    QString certificate;
    QString key;

    QByteArray certificatePem() const
    {
        QFile file(certificate);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

class TlsFixture
{
public:
    /// Makes all certificates; false with errorString() when the openssl command fails.
    bool create()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (m_openssl.isEmpty())
            return fail(QStringLiteral("openssl command not found"));

        const QString hostExt = QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                               "basicConstraints=critical,CA:FALSE\n"
                                               "keyUsage=digitalSignature,keyEncipherment\n"
                                               "extendedKeyUsage=serverAuth\n");
        const QString wrongExt = QStringLiteral("subjectAltName=DNS:wrong.example.invalid\n"
                                                "basicConstraints=critical,CA:FALSE\n"
                                                "extendedKeyUsage=serverAuth\n");
        if (!writeText(QStringLiteral("host.ext"), hostExt) || !writeText(QStringLiteral("wrong.ext"), wrongExt))
            return fail(QStringLiteral("cannot write extension files"));

        m_ca = files(QStringLiteral("ca"));
        if (!run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("30"),
                  QStringLiteral("-subj"), QStringLiteral("/O=Nrq Test/CN=Nrq Test Root CA"),
                  QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                  QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                  QStringLiteral("-keyout"), m_ca.key, QStringLiteral("-out"), m_ca.certificate}))
            return false;

        m_leaf = files(QStringLiteral("leaf"));
        if (!signedByCa(m_leaf, QStringLiteral("/CN=localhost"), path(QStringLiteral("host.ext"))))
            return false;
        m_wrongHost = files(QStringLiteral("wronghost"));
        if (!signedByCa(m_wrongHost, QStringLiteral("/CN=wrong.example.invalid"), path(QStringLiteral("wrong.ext"))))
            return false;
        m_expired = files(QStringLiteral("expired"));
        if (!expiredByCa(m_expired))
            return false;

        m_selfSigned = files(QStringLiteral("selfsigned"));
        if (!run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-sha256"), QStringLiteral("-days"), QStringLiteral("30"),
                  QStringLiteral("-subj"), QStringLiteral("/O=Nrq Test/CN=localhost"), QStringLiteral("-addext"),
                  QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"),
                  m_selfSigned.key, QStringLiteral("-out"), m_selfSigned.certificate}))
            return false;
        return true;
    }

    QString errorString() const { return m_error; }
    /// The folder that holds every generated file; removed with the fixture.
    QString folder() const { return m_dir.path(); }

    const CertificateFiles& ca() const { return m_ca; }
    const CertificateFiles& leaf() const { return m_leaf; }
    const CertificateFiles& selfSigned() const { return m_selfSigned; }
    const CertificateFiles& expired() const { return m_expired; }
    const CertificateFiles& wrongHost() const { return m_wrongHost; }

private:
    bool fail(const QString& message)
    {
        m_error = message;
        return false;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    CertificateFiles files(const QString& base) const
    {
        return {path(base + QStringLiteral(".pem")), path(base + QStringLiteral(".key"))};
    }

    bool writeText(const QString& name, const QString& text) const
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
    }

    bool run(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_dir.path());
        process.start(m_openssl, arguments);
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000)
            || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return fail(QStringLiteral("openssl %1 failed: %2")
                            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll())));
        return true;
    }

    bool request(const CertificateFiles& target, const QString& subject)
    {
        return run({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), subject, QStringLiteral("-keyout"), target.key,
                    QStringLiteral("-out"), target.certificate + QStringLiteral(".csr")});
    }

    bool signedByCa(const CertificateFiles& target, const QString& subject, const QString& extFile)
    {
        return request(target, subject)
            && run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    target.certificate + QStringLiteral(".csr"), QStringLiteral("-CA"), m_ca.certificate,
                    QStringLiteral("-CAkey"), m_ca.key, QStringLiteral("-CAcreateserial"), QStringLiteral("-sha256"),
                    QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-extfile"), extFile,
                    QStringLiteral("-out"), target.certificate});
    }

    // "openssl x509" cannot date a certificate in the past; "openssl ca" can.
    bool expiredByCa(const CertificateFiles& target)
    {
        const QString caDir = path(QStringLiteral("cadb"));
        if (!QDir().mkpath(caDir + QStringLiteral("/new")))
            return fail(QStringLiteral("cannot create CA database folder"));
        QFile index(caDir + QStringLiteral("/index.txt"));
        QFile serial(caDir + QStringLiteral("/serial"));
        if (!index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly) || serial.write("1000\n") != 5)
            return fail(QStringLiteral("cannot create CA database"));
        index.close();
        serial.close();
        const QString config = QStringLiteral("[ca]\ndefault_ca=test_ca\n"
                                              "[test_ca]\ndatabase=%1/index.txt\nnew_certs_dir=%1/new\n"
                                              "serial=%1/serial\ndefault_md=sha256\npolicy=any\n"
                                              "unique_subject=no\nx509_extensions=host\n"
                                              "[any]\ncommonName=supplied\n"
                                              "[host]\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                              "basicConstraints=critical,CA:FALSE\n"
                                              "extendedKeyUsage=serverAuth\n")
                                   .arg(caDir);
        if (!writeText(QStringLiteral("ca.cnf"), config))
            return fail(QStringLiteral("cannot write CA configuration"));
        return request(target, QStringLiteral("/CN=localhost"))
            && run({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"), QStringLiteral("-config"),
                    path(QStringLiteral("ca.cnf")), QStringLiteral("-cert"), m_ca.certificate,
                    QStringLiteral("-keyfile"), m_ca.key, QStringLiteral("-startdate"),
                    QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"), QStringLiteral("20200201000000Z"),
                    QStringLiteral("-in"), target.certificate + QStringLiteral(".csr"), QStringLiteral("-out"),
                    target.certificate});
    }

    QTemporaryDir m_dir;
    QString m_openssl;
    QString m_error;
    CertificateFiles m_ca;
    CertificateFiles m_leaf;
    CertificateFiles m_selfSigned;
    CertificateFiles m_expired;
    CertificateFiles m_wrongHost;
};

/// A free TCP port on 127.0.0.1 at the time of the call.
inline quint16 freeLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

/// Whether something accepts TCP connections on 127.0.0.1:port.
inline bool localPortAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool connected = socket.waitForConnected(500);
    socket.abort();
    return connected;
}

/// "openssl s_server" on 127.0.0.1 with the given certificate.
class TlsServer
{
public:
    enum Mode {
        /// "-www": a status page ended by closing the connection. Qt's HTTP client
        /// waits for the TCP close, which s_server holds back until the client's
        /// close_notify, so a Qt GET of it never finishes (curl is fine).
        StatusPage,
        /// "-HTTP": GET /ok.http answers "200 OK" with "ok" and a Content-Length.
        HttpFile
    };

    TlsServer() = default;
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    ~TlsServer() { stop(); }

    /// Starts the server and waits until it accepts connections.
    bool start(const CertificateFiles& identity, Mode mode = StatusPage, const QStringList& extraArguments = {})
    {
        stop();
        if (!m_root.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        QFile page(m_root.filePath(QStringLiteral("ok.http")));
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || page.write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok") < 0) {
            m_error = QStringLiteral("cannot write ok.http");
            return false;
        }
        page.close();
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            m_error = QStringLiteral("openssl command not found");
            return false;
        }
        // Port 0: the kernel picks a free one as s_server binds, and s_server names it in its
        // "ACCEPT" line. A port probed free beforehand could be taken by another test's server
        // before the bind, and that server would answer in this one's place. The output goes
        // to a file, so that a server nobody reads never blocks on a full pipe.
        const QString log = m_root.filePath(QStringLiteral("s_server.log"));
        QFile::remove(log);
        m_process.reset(new QProcess);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(log);
        m_process->setWorkingDirectory(m_root.path());
        QStringList arguments{QStringLiteral("s_server"),
                              QStringLiteral("-accept"),
                              QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("-cert"),
                              identity.certificate,
                              QStringLiteral("-key"),
                              identity.key,
                              mode == HttpFile ? QStringLiteral("-HTTP") : QStringLiteral("-www")};
        arguments += extraArguments;
        m_process->start(openssl, arguments);
        if (!m_process->waitForStarted(10000)) {
            m_error = m_process->errorString();
            m_process.reset();
            return false;
        }
        const QRegularExpression accept(QStringLiteral("^ACCEPT 127\\.0\\.0\\.1:(\\d+)\\s*$"),
                                        QRegularExpression::MultilineOption);
        QByteArray output;
        quint16 port = 0;
        // Ends when s_server listens on the port it named, or when it exits.
        QTest::qWaitFor(
            [&] {
                QFile file(log);
                if (file.open(QIODevice::ReadOnly))
                    output = file.readAll();
                const QRegularExpressionMatch found = accept.match(QString::fromLocal8Bit(output));
                if (found.hasMatch() && localPortAccepts(quint16(found.captured(1).toUInt())))
                    port = quint16(found.captured(1).toUInt());
                return port != 0 || m_process->state() != QProcess::Running;
            },
            60000);
        if (port != 0) {
            m_port = port;
            return true;
        }
        m_error = QString::fromLocal8Bit(output);
        if (m_error.isEmpty())
            m_error = QStringLiteral("s_server did not start");
        stop();
        return false;
    }

    void stop()
    {
        if (m_process) {
            if (m_process->state() != QProcess::NotRunning) {
                m_process->terminate();
                if (!m_process->waitForFinished(3000)) {
                    m_process->kill();
                    m_process->waitForFinished(3000);
                }
            }
            m_process.reset();
        }
        m_port = 0;
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    /// "https://127.0.0.1:<port>/"
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_port); }
    /// "https://127.0.0.1:<port>/ok.http", the fixed response of HttpFile mode.
    QString okUrl() const { return url() + QStringLiteral("ok.http"); }
    QString errorString() const { return m_error; }

    /// In HttpFile mode, GET /<name> answers with these bytes as they stand (status line,
    /// headers and body).
    bool addFile(const QString& name, const QByteArray& response)
    {
        QFile file(m_root.filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(response) == response.size();
    }

private:
    QTemporaryDir m_root;
    QSharedPointer<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

/// Answers every connection with "HTTP/1.1 200 OK" and "ok", then closes it.
/// Served from the event loop of the thread that owns it.
class PlainHttpServer
{
public:
    bool start()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }

private:
    QTcpServer m_server;
};

} // namespace NrqTest
