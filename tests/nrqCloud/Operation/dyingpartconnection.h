#pragma once

// A pass-through of a real connection for a child process that is to die in the middle of
// a multipart upload in a known state: the parts before DyingPart are stored, DyingPart
// waits for them and kills the process half-way through its bytes, and every later part is
// held before its request until the process is gone. Once the parts before it are stored,
// DyingPart says so on stdout ("STORED <parts>") for the parent. The engine reaches it
// through OperationManager::setConnectionFactory(&DyingPartConnection::factory).

#include "countingconnection.h"
#include "cutsource.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <csignal>
#include <cstdio>

namespace NrqTest {

// Kills the process half-way through a part's bytes.
inline QIODevice* dyingSource(QByteArray data)
{
    return new CutSource(std::move(data), [] { std::raise(SIGKILL); });
}

class DyingPartConnection : public CountingConnection
{
public:
    static constexpr quint64 DyingPart = 3;
    // A part before DyingPart that has not come by then will not come.
    static constexpr unsigned long StoredWithinMs = 120000;

    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new DyingPartConnection(inner);
        connection->IConnection::setConfig(config);
        return connection;
    }
    using CountingConnection::CountingConnection;

    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               const QByteArray& data, const QUuid& id) override
    {
        if (part < DyingPart)
            return stored(CountingConnection::uploadMultipart(c, path, uploadId, part, data, id));
        dieOrHold(part);
        return CountingConnection::uploadMultipart(c, path, uploadId, part,
                                                   QSharedPointer<QIODevice>(dyingSource(data)), data.size(), id);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        if (part < DyingPart)
            return stored(CountingConnection::uploadMultipart(c, path, uploadId, part, device, size, id));
        dieOrHold(part);
        device.reset(dyingSource(device->read(size)));
        return CountingConnection::uploadMultipart(c, path, uploadId, part, device, size, id);
    }

private:
    struct Gate
    {
        QMutex mutex;
        QWaitCondition changed;
        int stored = 0;
    };
    static Gate& gate()
    {
        static Gate value;
        return value;
    }

    static QByteArray stored(const QByteArray& tag)
    {
        QMutexLocker locker(&gate().mutex);
        ++gate().stored;
        gate().changed.wakeAll();
        return tag;
    }

    // Returns for DyingPart once the parts before it are stored; holds every later part.
    static void dieOrHold(quint64 part)
    {
        QMutexLocker locker(&gate().mutex);
        if (part > DyingPart) {
            for (;;)
                gate().changed.wait(&gate().mutex);
        }
        QDeadlineTimer deadline(StoredWithinMs);
        while (gate().stored < int(DyingPart) - 1 && gate().changed.wait(&gate().mutex, deadline)) {
        }
        std::printf("STORED %d\n", gate().stored);
        std::fflush(stdout);
    }
};

} // namespace NrqTest
