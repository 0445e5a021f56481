/*
 * Apart from setConfig and the two checkUploadPart forms, each override passes its name and a path
 * to run(), which calls the current script and hands back bytes for the override to convert to its
 * own return type. The script and the connection count are static and so shared by all connections
 * of the process, while the configuration and the last uploaded bytes belong to one connection.
 * The script should be set before the engine starts work, and it stays in force until another
 * replaces it.
 */
#pragma once

// A storage connection whose calls run a test's script, for engine cases no peer
// produces (every exception class, a job that never ends on its own, counted
// connections). Each call goes to the script given for its name; a call without a
// script throws UnsupportedOperation. The engine reaches it through
// OperationManager::setConnectionFactory (see ScriptedConnection::factory).

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudtype.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>

#include <functional>

namespace NrqTest {

class ScriptedConnection : public NRQ::Cloud::Api::IConnection
{
public:
    /// The "CloudType" that makes the test factory build a scripted connection.
    static QString typeName() { return QStringLiteral("Scripted"); }

    /// What a call does: the call's name, the object path and the configuration the
    /// connection was made with; returns the bytes to answer or throws.
    using Script = std::function<QByteArray(const QString& call, const QString& path, const QVariantMap& config)>;

    // The reference is to shared state: hold mutex() while reading or assigning it, as setScript()
    // and run() do. It starts as an empty function, which run() takes as no script.
    static Script& script()
    {
        static Script current;
        return current;
    }
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    // Takes effect for calls that start afterwards; a call already running goes on with the copy
    // it took. An empty function removes the script.
    static void setScript(Script s)
    {
        QMutexLocker locker(&mutex());
        script() = std::move(s);
    }
    /// Connections made so far.
    static QAtomicInt& created()
    {
        // Nothing in this class sets the count back, so a test either stores zero first or
        // compares with the value it saw before.
        static QAtomicInt count;
        return count;
    }

    /// The engine's factory for tests: scripted connections for "Scripted", the real
    /// factory for every other type.
    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        if (config.value(QStringLiteral("CloudType")).toString() != typeName())
            return NRQ::Cloud::Api::CloudFactory::create(config);
        // Refuse is looked at before FactoryThrows, so a configuration with both gives null.
        // Neither case reaches the count below.
        if (config.value(QStringLiteral("Refuse")).toBool())
            return nullptr;
        if (config.value(QStringLiteral("FactoryThrows")).toBool())
            throw NRQ::Cloud::Api::Exception::InternalError(QStringLiteral("the provider plug-in cannot be loaded"));
        auto* connection = new ScriptedConnection;
        // The configuration is set before the caller gets the connection, so the script sees it
        // from the first call on.
        connection->setConfig(config);
        created().ref();
        return connection;
    }

    /// The type decides the capability record (TypeAzureBlob: no empty objects).
    explicit ScriptedConnection(NRQ::Cloud::Type type = NRQ::Cloud::TypeFileSystem)
        : IConnection(type)
    {
    }

    // The copy is what run() hands to the script, which lets one shared script tell accounts apart
    // by their configuration.
    bool setConfig(const QVariantMap& config) override
    {
        m_config = config;
        return IConnection::setConfig(config);
    }

    const QVariantMap& config() const { return m_config; }

    // Bytes of whatever content mean true; an empty answer means false.
    bool checkConfig(const QString&, QVariantMap&) override { return run("checkConfig", QString()).size() > 0; }
    QJsonDocument listing(const QString&, const QString& prefix, QString&, const QString&, ushort) override
    {
        // The marker is left as the caller passed it. Bytes that are not valid JSON give a null
        // document rather than an exception.
        return QJsonDocument::fromJson(run("listing", prefix));
    }
    QJsonObject upload(const QString&, const QString& path, const QVariantMap&, const QByteArray& data,
                       const QUuid&) override
    {
        // Recorded before the script runs, so a test can still look at the bytes when the script
        // throws.
        m_lastData = data;
        return QJsonDocument::fromJson(run("upload", path)).object();
    }
    QJsonObject upload(const QString&, const QString& path, const QVariantMap&, QSharedPointer<QIODevice> device,
                       qint64 size, const QUuid&) override
    {
        // Reads at most size bytes from the device's current position. The device has moved on
        // even if the script then throws.
        m_lastData = device->read(size);
        return QJsonDocument::fromJson(run("upload", path)).object();
    }
    void download(const QString&, const QString& path, QIODevice& device, QVariantMap&, const QUuid&) override
    {
        // The script runs first, so when it throws nothing has been written to the device.
        device.write(run("download", path));
    }
    bool delete_(const QString&, const QJsonObject& object) override
    {
        // The script gets the object's "Name" as its path, and a non-empty answer counts as
        // deleted.
        return !run("delete", object.value(QStringLiteral("Name")).toString()).isEmpty();
    }
    QJsonArray delete_(const QString&, const QJsonArray&) override
    {
        // The path is empty here, so the script cannot tell which objects were asked for.
        return QJsonDocument::fromJson(run("deleteMany", QString())).array();
    }
    QByteArray beginMultipartUpload(const QString&, const QString& path, const QVariantMap&) override
    {
        return run("beginMultipartUpload", path);
    }
    QJsonObject endMultipartUpload(const QString&, const QString& path, const QByteArray&,
                                   const QList<QPair<quint64, QByteArray>>&) override
    {
        return QJsonDocument::fromJson(run("endMultipartUpload", path)).object();
    }
    QByteArray uploadMultipart(const QString&, const QString& path, const QByteArray&, quint64,
                               const QByteArray&, const QUuid&) override
    {
        // The part's number and bytes do not reach the script and are not recorded in m_lastData.
        // The device form below uses the same call name and leaves its device unread.
        return run("uploadMultipart", path);
    }
    QByteArray uploadMultipart(const QString&, const QString& path, const QByteArray&, quint64,
                               QSharedPointer<QIODevice>, qint64, const QUuid&) override
    {
        return run("uploadMultipart", path);
    }
    void abortMultipartUpload(const QString&, const QString& path, const QByteArray&) override
    {
        run("abortMultipartUpload", path);
    }
    QJsonArray listPartsMultipart(const QString&, const QString& path, const QByteArray&, quint64& marker) override
    {
        marker = 0;
        return QJsonDocument::fromJson(run("listPartsMultipart", path)).array();
    }
    QPair<bool, QByteArray> checkUploadPart(quint64, const QJsonArray&, const QByteArray&) override
    {
        // Answers without running the script, so this call does not throw when no script is set.
        return {false, QByteArray()};
    }
    QPair<bool, QByteArray> checkUploadPart(quint64, const QJsonArray&, QSharedPointer<QIODevice>, qint64) override
    {
        return {false, QByteArray()};
    }
    QByteArray download(const QString&, const QString& path, qint64 position, qint64 extent, QVariantMap&,
                        const QUuid&) override
    {
        // The script answers with the whole object and the range is cut here. The extent is one
        // less than the number of bytes: position 2 and extent 3 on "abcdefgh" give "cdef". A
        // position past the end gives an empty array.
        return run("downloadRange", path).mid(int(position), int(extent + 1));
    }
    void download(const QString&, const QString& path, qint64 position, qint64 extent, QIODevice& device,
                  QVariantMap&, const QUuid&) override
    {
        device.write(run("downloadRange", path).mid(int(position), int(extent + 1)));
    }
    QMap<QByteArray, QByteArray> header(const QString&, const QString& path) override
    {
        // The answer is dropped and the map is always empty; the call is made so that the script
        // can observe it or throw.
        run("header", path);
        return {};
    }
    void setHeader(const QString&, const QString& path, const QMap<QByteArray, QByteArray>&) override
    {
        run("setHeader", path);
    }
    QString signUrl(const QString&, const QString& path, bool, const QDateTime&) override
    {
        return QString::fromUtf8(run("signUrl", path));
    }

    /// The bytes of the last upload.
    QByteArray m_lastData;

private:
    // The script is copied under the lock and called after the lock is released. A script that
    // blocks therefore holds up neither other connections nor setScript(), and a script may itself
    // call setScript() without deadlock. The price is that several engine threads can be inside
    // the same script at once, so whatever it captures must stand concurrent use.
    QByteArray run(const char* call, const QString& path)
    {
        Script current;
        {
            QMutexLocker locker(&mutex());
            current = script();
        }
        if (!current)
            throw NRQ::Cloud::Api::Exception::UnsupportedOperation();
        return current(QString::fromLatin1(call), path, m_config);
    }

    QVariantMap m_config;
};

} // namespace NrqTest
