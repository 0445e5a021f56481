#pragma once

// A pass-through of a real connection that, once armed, lets the ranged download of an
// object's first part through and holds every later part before its request until
// released (for ever in a process that is killed), so a test acts on a download in a
// known state: the first part's bytes written into the file beside the destination, the
// others not yet asked for. It says so on stdout ("part written <bytes>", "held part") for
// a parent process and in counters for its own. The engine reaches it through
// NRQ::Cloud::OperationManager::setConnectionFactory(&HeldPartConnection::factory).

#include "../../../nrqCloud/Operation/countingconnection.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <cstdio>

class HeldPartConnection : public NrqTest::CountingConnection
{
public:
    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new HeldPartConnection(inner);
        connection->IConnection::setConfig(config);
        return connection;
    }
    using CountingConnection::CountingConnection;

    /// From now on later parts are held; the counts start again.
    static void arm()
    {
        QMutexLocker locker(&gate().mutex);
        gate().armed = true;
        gate().open = false;
        gate().written = 0;
        gate().held = 0;
        gate().bytes = -1;
    }
    /// Lets the held parts go on and every later one through.
    static void release()
    {
        QMutexLocker locker(&gate().mutex);
        gate().armed = false;
        gate().open = true;
        gate().opened.wakeAll();
    }
    /// First parts downloaded, later parts held, since arm().
    static int written()
    {
        QMutexLocker locker(&gate().mutex);
        return gate().written;
    }
    static int held()
    {
        QMutexLocker locker(&gate().mutex);
        return gate().held;
    }
    /// The bytes of the first part written, -1 before.
    static qint64 firstPartBytes()
    {
        QMutexLocker locker(&gate().mutex);
        return gate().bytes;
    }

    void download(const QString& c, const QString& path, qint64 position, qint64 extent, QIODevice& device,
                  QVariantMap& meta, const QUuid& id) override
    {
        if (position > 0)
            hold();
        CountingConnection::download(c, path, position, extent, device, meta, id);
        if (position == 0)
            told(device.pos());
    }

private:
    struct Gate
    {
        QMutex mutex;
        QWaitCondition opened;
        bool armed = false;
        bool open = true;
        int written = 0;
        int held = 0;
        qint64 bytes = -1;
    };
    static Gate& gate()
    {
        static Gate value;
        return value;
    }
    static void told(qint64 bytes)
    {
        QMutexLocker locker(&gate().mutex);
        if (!gate().armed)
            return;
        ++gate().written;
        gate().bytes = bytes;
        std::printf("part written %lld\n", static_cast<long long>(bytes));
        std::fflush(stdout);
    }
    static void hold()
    {
        QMutexLocker locker(&gate().mutex);
        if (gate().armed) {
            ++gate().held;
            std::printf("held part\n");
            std::fflush(stdout);
        }
        while (!gate().open)
            gate().opened.wait(&gate().mutex);
    }
};
