#pragma once

// A TLS front for a plain TCP peer: accepts TLS on 127.0.0.1 with a given certificate and
// relays the bytes to and from the peer, on a thread of its own so that it serves while
// the test's thread waits. Used to put a peer behind a certificate nobody vouches for.

#include "relaythread.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>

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
        return m_thread.start(
            [cert, privateKey, targetPort] { return std::make_unique<TlsRelayServer>(cert, privateKey, targetPort); });
    }

    void stop() { m_thread.stop(); }

    quint16 port() const { return m_thread.port(); }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port()); }

private:
    RelayThread<TlsRelayServer> m_thread;
};

} // namespace NrqTest
