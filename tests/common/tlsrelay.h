#pragma once

// A TLS front for a plain TCP peer: accepts TLS on 127.0.0.1 with a given certificate and
// relays the bytes to and from the peer, on a thread of its own so that it serves while
// the test's thread waits. Used to put a peer behind a certificate nobody vouches for.

#include <QFile>
#include <QEventLoop>
#include <QHostAddress>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

namespace NrqTest {

class TlsRelayServer : public QTcpServer
{
public:
    TlsRelayServer(const QSslCertificate& certificate, const QSslKey& key, quint16 targetPort)
        : m_certificate(certificate)
        , m_key(key)
        , m_targetPort(targetPort)
    {
    }

    std::atomic<int> connections{0};

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto* client = new QSslSocket(this);
        if (!client->setSocketDescriptor(descriptor)) {
            delete client;
            return;
        }
        auto* upstream = new QTcpSocket(this);
        client->setLocalCertificate(m_certificate);
        client->setPrivateKey(m_key);
        client->setPeerVerifyMode(QSslSocket::VerifyNone);
        const auto pump = [](QIODevice* from, QIODevice* to) {
            const QByteArray bytes = from->readAll();
            if (!bytes.isEmpty())
                to->write(bytes);
        };
        QObject::connect(client, &QSslSocket::readyRead, upstream, [=]() { pump(client, upstream); });
        QObject::connect(upstream, &QTcpSocket::readyRead, client, [=]() { pump(upstream, client); });
        QObject::connect(upstream, &QTcpSocket::connected, client, [=]() { pump(client, upstream); });
        QObject::connect(client, &QSslSocket::disconnected, upstream, [=]() {
            upstream->disconnectFromHost();
            client->deleteLater();
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, client, [=]() {
            client->disconnectFromHost();
            upstream->deleteLater();
        });
        QObject::connect(client, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), client,
                         [=]() { client->ignoreSslErrors(); });
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
        client->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    quint16 m_targetPort;
};

class TlsRelay
{
public:
    TlsRelay() = default;
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;
    ~TlsRelay() { stop(); }

    /// Starts relaying to 127.0.0.1:targetPort with the PEM certificate and key files.
    bool start(const QString& certificateFile, const QString& keyFile, quint16 targetPort)
    {
        QFile certificate(certificateFile);
        QFile key(keyFile);
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        const QSslCertificate cert(certificate.readAll(), QSsl::Pem);
        const QSslKey privateKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
        if (cert.isNull() || privateKey.isNull())
            return false;
        QSemaphore ready;
        m_thread = QThread::create([this, cert, privateKey, targetPort, &ready]() {
            TlsRelayServer server(cert, privateKey, targetPort);
            if (server.listen(QHostAddress::LocalHost, 0))
                m_port = server.serverPort();
            m_server = &server;
            ready.release();
            if (m_port != 0) {
                QEventLoop loop;
                m_loop = &loop;
                ready.release();
                loop.exec();
            }
            m_server = nullptr;
        });
        m_thread->start();
        ready.acquire();
        if (m_port == 0) {
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
            return false;
        }
        ready.acquire();
        return true;
    }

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
        m_port = 0;
    }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

private:
    QThread* m_thread = nullptr;
    QEventLoop* m_loop = nullptr;
    TlsRelayServer* m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace NrqTest
