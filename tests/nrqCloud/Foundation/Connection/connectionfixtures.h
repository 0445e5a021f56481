#pragma once

// Small concrete connections for exercising the abstract connection classes, and a log
// collector. Every storage operation of the fixtures throws UnsupportedOperation.

#include "Foundation/Connection/cloudhttp.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace ConnectionFixtures {

using NRQ::Cloud::Api::Exception::UnsupportedOperation;

// File ending of shared libraries and plug-ins on this system.
#if defined(Q_OS_MACOS)
inline const char kSuffix[] = "dylib";
#elif defined(Q_OS_WIN)
inline const char kSuffix[] = "dll";
#else
inline const char kSuffix[] = "so";
#endif

template <class Base>
class Unsupported : public Base
{
public:
    using Base::Base;

    bool checkConfig(const QString&, QVariantMap&) override { throw UnsupportedOperation(); }
    QJsonDocument listing(const QString&, const QString&, QString&, const QString&, ushort) override
    {
        throw UnsupportedOperation();
    }
    QJsonObject upload(const QString&, const QString&, const QVariantMap&, const QByteArray&,
                       const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    QJsonObject upload(const QString&, const QString&, const QVariantMap&,
                       QSharedPointer<QIODevice>, qint64, const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    void download(const QString&, const QString&, QIODevice&, QVariantMap&, const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    bool delete_(const QString&, const QJsonObject&) override { throw UnsupportedOperation(); }
    QJsonArray delete_(const QString&, const QJsonArray&) override { throw UnsupportedOperation(); }
    QByteArray beginMultipartUpload(const QString&, const QString&, const QVariantMap&) override
    {
        throw UnsupportedOperation();
    }
    QJsonObject endMultipartUpload(const QString&, const QString&, const QByteArray&,
                                   const QList<QPair<quint64, QByteArray>>&) override
    {
        throw UnsupportedOperation();
    }
    QByteArray uploadMultipart(const QString&, const QString&, const QByteArray&, quint64,
                               const QByteArray&, const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    QByteArray uploadMultipart(const QString&, const QString&, const QByteArray&, quint64,
                               QSharedPointer<QIODevice>, qint64, const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    void abortMultipartUpload(const QString&, const QString&, const QByteArray&) override
    {
        throw UnsupportedOperation();
    }
    QJsonArray listPartsMultipart(const QString&, const QString&, const QByteArray&,
                                  quint64&) override
    {
        throw UnsupportedOperation();
    }
    QPair<bool, QByteArray> checkUploadPart(quint64, const QJsonArray&, const QByteArray&) override
    {
        throw UnsupportedOperation();
    }
    QPair<bool, QByteArray> checkUploadPart(quint64, const QJsonArray&, QSharedPointer<QIODevice>,
                                            qint64) override
    {
        throw UnsupportedOperation();
    }
    QByteArray download(const QString&, const QString&, qint64, qint64, QVariantMap&,
                        const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    void download(const QString&, const QString&, qint64, qint64, QIODevice&, QVariantMap&,
                  const QUuid&) override
    {
        throw UnsupportedOperation();
    }
    QMap<QByteArray, QByteArray> header(const QString&, const QString&) override
    {
        throw UnsupportedOperation();
    }
    void setHeader(const QString&, const QString&, const QMap<QByteArray, QByteArray>&) override
    {
        throw UnsupportedOperation();
    }
    QString signUrl(const QString&, const QString&, bool, const QDateTime&) override
    {
        throw UnsupportedOperation();
    }
};

/// A plain connection, as the local-folder and network-storage classes derive it.
using PlainConnection = Unsupported<NRQ::Cloud::Api::IConnection>;

/// An HTTP connection that keeps its endpoint itself and has a chosen default endpoint.
class HttpConnection : public Unsupported<NRQ::Cloud::Api::CloudHttp>
{
public:
    explicit HttpConnection(NRQ::Cloud::Type type, const QUrl& defaultEndpoint = QUrl())
        : Unsupported<NRQ::Cloud::Api::CloudHttp>(type)
        , m_default(defaultEndpoint)
    {
    }

    bool createContainers(const QJsonObject&) override { throw UnsupportedOperation(); }
    bool removeContainers(const QString&) override { throw UnsupportedOperation(); }
    QJsonDocument containers() override { throw UnsupportedOperation(); }

    const QUrl& endpoint() const override { return m_endpoint; }
    void setEndpoint(const QUrl& endpoint) override
    {
        m_endpoint = endpoint;
        ++setEndpointCalls;
    }
    QUrl defaultEndpoint() const override { return m_default; }

    int setEndpointCalls = 0;

private:
    QUrl m_default;
    QUrl m_endpoint;
};

/// Collects the log lines written on any thread while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        QMutexLocker locker(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }

    QStringList all() const
    {
        QMutexLocker locker(&mutex());
        return lines();
    }

    /// Lines holding the text.
    QStringList matching(const QString& text) const { return all().filter(text); }

    void clear()
    {
        QMutexLocker locker(&mutex());
        lines().clear();
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker locker(&mutex());
        lines().append(text);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

    QtMessageHandler m_previous;
};

} // namespace ConnectionFixtures
