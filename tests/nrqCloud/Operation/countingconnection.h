/*
 * Wraps a storage connection so that a test can see afterwards which calls were made, in what
 * order and how many parts overlapped. An override records its call under one process-wide mutex,
 * releases it, and then forwards the arguments to the inner connection, so slow transfers do not
 * block each other on the record. The record is static and shared by all wrappers in the process:
 * a test resets it before a run and takes a snapshot after it. Part uploads are recorded by a
 * scoped object instead, which keeps them counted as running through the hold and the inner call.
 */
#pragma once

// A pass-through of a real connection (the connection factory's, against a peer) that
// counts what the engine asks of it: calls by name and in their order (with the events a
// test notes among them), every part sent with its number, the most part uploads running
// at once, and the part list of each completion; a test may hold the parts as they run. The engine reaches it through
// OperationManager::setConnectionFactory(&CountingConnection::factory).

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>

namespace NrqTest {

// Owns the inner connection. DyingPartConnection derives from this class and passes its part
// uploads up to these overrides, so they are counted here too.
class CountingConnection : public NRQ::Cloud::Api::IConnection
{
public:
    struct Counts
    {
        // Keyed by the names given to count(), which are not always the method names: a ranged
        // download is "downloadRange" and a delete of a list is "deleteMany", while overloads for
        // bytes and for a device share one name.
        QMap<QString, int> calls;
        // Call names as the calls began, and the events noted between them.
        QStringList order;
        // Part numbers in the order their uploads began.
        QList<quint64> partsSent;
        int partsRunning = 0;
        int mostPartsRunning = 0;
        // One entry for each endMultipartUpload call, added before the inner call, so a completion
        // that then fails is listed too.
        QList<QList<QPair<quint64, QByteArray>>> completions;
    };

    static Counts& counts()
    {
        // Handed out by reference and without a lock: the caller has to hold mutex() for as long
        // as it uses the reference.
        static Counts values;
        return values;
    }
    static QMutex& mutex()
    {
        // Not recursive, so snapshot(), reset(), note() and count() must not be called by a thread
        // that already holds it.
        static QMutex lock;
        return lock;
    }
    static Counts snapshot()
    {
        QMutexLocker locker(&mutex());
        return counts();
    }
    static void reset()
    {
        QMutexLocker locker(&mutex());
        // Meant for a moment when no part upload runs: one still running would later lower the
        // fresh zero of partsRunning to -1.
        counts() = Counts();
    }
    /// Runs inside every part upload, once it is counted as running and before the inner
    /// connection sends it, so that a test can hold parts there; empty unless set.
    static std::function<void(quint64 part)>& partHold()
    {
        // No lock guards the hook, so set it before parts start and change it only when none run.
        // It is called without mutex() held, so it may use note() or snapshot().
        static std::function<void(quint64)> hold;
        return hold;
    }
    /// Puts an event of the test (a signal received, say) in the order of the calls.
    static void note(const QString& event)
    {
        QMutexLocker locker(&mutex());
        counts().order.append(event);
    }

    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new CountingConnection(inner);
        // The qualified name runs the base class's own setConfig() on the wrapper. A plain call
        // would reach the override and so the inner connection, which was already created from
        // this config.
        connection->IConnection::setConfig(config);
        return connection;
    }

    explicit CountingConnection(NRQ::Cloud::Api::IConnection* inner)
        : IConnection(inner->type())
        , m_inner(inner)
    {
    }

    // The one override that forwards without being counted.
    bool setConfig(const QVariantMap& config) override { return m_inner->setConfig(config); }
    bool checkConfig(const QString& c, QVariantMap& config) override
    {
        count("checkConfig");
        return m_inner->checkConfig(c, config);
    }
    QJsonDocument listing(const QString& c, const QString& prefix, QString& marker, const QString& delimiter,
                          ushort maxCount) override
    {
        count("listing");
        return m_inner->listing(c, prefix, marker, delimiter, maxCount);
    }
    QJsonObject upload(const QString& c, const QString& path, const QVariantMap& meta, const QByteArray& data,
                       const QUuid& id) override
    {
        count("upload");
        return m_inner->upload(c, path, meta, data, id);
    }
    QJsonObject upload(const QString& c, const QString& path, const QVariantMap& meta,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        count("upload");
        return m_inner->upload(c, path, meta, device, size, id);
    }
    void download(const QString& c, const QString& path, QIODevice& device, QVariantMap& meta,
                  const QUuid& id) override
    {
        count("download");
        m_inner->download(c, path, device, meta, id);
    }
    bool delete_(const QString& c, const QJsonObject& object) override
    {
        count("delete");
        return m_inner->delete_(c, object);
    }
    QJsonArray delete_(const QString& c, const QJsonArray& objects) override
    {
        // A batch counts as one call, however many objects it lists.
        count("deleteMany");
        return m_inner->delete_(c, objects);
    }
    QByteArray beginMultipartUpload(const QString& c, const QString& path, const QVariantMap& meta) override
    {
        count("beginMultipartUpload");
        return m_inner->beginMultipartUpload(c, path, meta);
    }
    QJsonObject endMultipartUpload(const QString& c, const QString& path, const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override
    {
        {
            // Done by hand rather than through count() so that the call and its part list appear
            // under one lock. The block ends before the inner call, which therefore runs unlocked.
            QMutexLocker locker(&mutex());
            ++counts().calls[QStringLiteral("endMultipartUpload")];
            counts().order.append(QStringLiteral("endMultipartUpload"));
            counts().completions.append(parts);
        }
        return m_inner->endMultipartUpload(c, path, uploadId, parts);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               const QByteArray& data, const QUuid& id) override
    {
        // Has to come before the hold and live until the return: three parts waiting in the hook
        // at once then give partsRunning 3.
        Running running(part);
        if (partHold())
            partHold()(part);
        return m_inner->uploadMultipart(c, path, uploadId, part, data, id);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        Running running(part);
        if (partHold())
            partHold()(part);
        return m_inner->uploadMultipart(c, path, uploadId, part, device, size, id);
    }
    void abortMultipartUpload(const QString& c, const QString& path, const QByteArray& uploadId) override
    {
        count("abortMultipartUpload");
        m_inner->abortMultipartUpload(c, path, uploadId);
    }
    QJsonArray listPartsMultipart(const QString& c, const QString& path, const QByteArray& uploadId,
                                  quint64& marker) override
    {
        count("listPartsMultipart");
        return m_inner->listPartsMultipart(c, path, uploadId, marker);
    }
    QPair<bool, QByteArray> checkUploadPart(quint64 part, const QJsonArray& parts, const QByteArray& data) override
    {
        count("checkUploadPart");
        return m_inner->checkUploadPart(part, parts, data);
    }
    QPair<bool, QByteArray> checkUploadPart(quint64 part, const QJsonArray& parts, QSharedPointer<QIODevice> device,
                                            qint64 size) override
    {
        count("checkUploadPart");
        return m_inner->checkUploadPart(part, parts, device, size);
    }
    QByteArray download(const QString& c, const QString& path, qint64 position, qint64 extent, QVariantMap& meta,
                        const QUuid& id) override
    {
        count("downloadRange");
        return m_inner->download(c, path, position, extent, meta, id);
    }
    void download(const QString& c, const QString& path, qint64 position, qint64 extent, QIODevice& device,
                  QVariantMap& meta, const QUuid& id) override
    {
        count("downloadRange");
        m_inner->download(c, path, position, extent, device, meta, id);
    }
    QMap<QByteArray, QByteArray> header(const QString& c, const QString& path) override
    {
        count("header");
        return m_inner->header(c, path);
    }
    void setHeader(const QString& c, const QString& path, const QMap<QByteArray, QByteArray>& headers) override
    {
        count("setHeader");
        m_inner->setHeader(c, path, headers);
    }
    QString signUrl(const QString& c, const QString& path, bool useSsl, const QDateTime& expires) override
    {
        count("signUrl");
        return m_inner->signUrl(c, path, useSsl, expires);
    }

private:
    // Counts one part upload while it runs.
    struct Running
    {
        explicit Running(quint64 part)
        {
            QMutexLocker locker(&mutex());
            Counts& c = counts();
            ++c.calls[QStringLiteral("uploadMultipart")];
            c.order.append(QStringLiteral("uploadMultipart"));
            c.partsSent.append(part);
            // The increment comes first, so the new part is included: with two running and a peak
            // of 2, a third makes both 3. When one ends and another begins, the peak stays 3.
            c.mostPartsRunning = qMax(c.mostPartsRunning, ++c.partsRunning);
        }
        // Runs on every way out of the upload, an exception included, so an ended part does not
        // stay counted.
        ~Running()
        {
            QMutexLocker locker(&mutex());
            --counts().partsRunning;
        }
    };

    // Called before the inner call, so a call that fails is counted as well.
    static void count(const char* call)
    {
        QMutexLocker locker(&mutex());
        ++counts().calls[QString::fromLatin1(call)];
        counts().order.append(QString::fromLatin1(call));
    }

    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_inner;
};

} // namespace NrqTest
