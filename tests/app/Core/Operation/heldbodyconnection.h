#pragma once

// A pass-through of a real connection that puts every upload body (a part or a single
// request) in a known state: in the bodies mode the provider gets the first HoldAt bytes
// of each body (or of each part from a given number on, the earlier ones going through
// whole) and the next read waits until release(), so a test acts while every such body is
// on the wire and none is sent whole; in the answers mode the bodies go through and the
// answer of a single upload or of a completion is held instead, after the provider stored
// the object. It records each body request: its transfer id, its size, the bytes the
// provider was handed, how it ended and whether its transfer was stopped when it began.
// The engine reaches it through NRQ::Cloud::OperationManager::setConnectionFactory(&HeldBodyConnection::factory).

#include "../../../nrqCloud/Operation/countingconnection.h"

#include "Foundation/Utility/transferstops.h"

#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <cstring>

class HeldBodyConnection : public NrqTest::CountingConnection
{
public:
    static constexpr qint64 HoldAt = 256 * 1024;

    enum class Mode {
        PassThrough,
        HoldBodies,
        HoldAnswers,
    };

    struct Body
    {
        quint64 part = 0; // 0: a single request
        QUuid transfer;
        qint64 size = 0;
        qint64 handed = 0;
        bool stoppedAtStart = false;
        bool ended = false;
        bool failed = false;
    };

    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new HeldBodyConnection(inner);
        connection->IConnection::setConfig(config);
        return connection;
    }
    using CountingConnection::CountingConnection;

    /// From now on bodies or answers are held as mode says; the records start again.
    /// firstHeldPart: in the bodies mode, parts with a lower number (and single requests,
    /// unless it is 0) go through whole.
    static void arm(Mode mode, quint64 firstHeldPart = 0)
    {
        QMutexLocker locker(&gate().mutex);
        gate().mode = mode;
        gate().open = mode == Mode::PassThrough;
        gate().firstHeldPart = firstHeldPart;
        gate().held = 0;
        gate().bodies.clear();
    }
    /// Lets everything held go on, and every later body and answer through.
    static void release()
    {
        QMutexLocker locker(&gate().mutex);
        gate().mode = Mode::PassThrough;
        gate().open = true;
        gate().opened.wakeAll();
    }
    /// Bodies or answers that reached their hold since arm().
    static int held()
    {
        QMutexLocker locker(&gate().mutex);
        return gate().held;
    }
    static QList<Body> bodies()
    {
        QMutexLocker locker(&gate().mutex);
        return gate().bodies;
    }

    QJsonObject upload(const QString& c, const QString& path, const QVariantMap& meta, const QByteArray& data,
                       const QUuid& id) override
    {
        return heldUpload(c, path, meta, data, id);
    }
    QJsonObject upload(const QString& c, const QString& path, const QVariantMap& meta,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        return heldUpload(c, path, meta, readAll(device, size), id);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               const QByteArray& data, const QUuid& id) override
    {
        return heldPart(c, path, uploadId, part, data, id);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        return heldPart(c, path, uploadId, part, readAll(device, size), id);
    }
    QJsonObject endMultipartUpload(const QString& c, const QString& path, const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override
    {
        const QJsonObject answer = CountingConnection::endMultipartUpload(c, path, uploadId, parts);
        holdAnswer();
        return answer;
    }

private:
    struct Gate
    {
        QMutex mutex;
        QWaitCondition opened;
        Mode mode = Mode::PassThrough;
        quint64 firstHeldPart = 0;
        bool open = true;
        int held = 0;
        QList<Body> bodies;
    };
    static Gate& gate()
    {
        static Gate value;
        return value;
    }

    // The body as the provider reads it: one-way and unbuffered, so the provider reads it
    // once, as it sends it (no digest pass before), and every read is one it asked for.
    class HeldBody : public QIODevice
    {
    public:
        HeldBody(QByteArray data, int index)
            : m_data(std::move(data))
            , m_index(index)
        {
            open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        }
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override
        {
            return qint64(m_data.size()) - m_offset + QIODevice::bytesAvailable();
        }

    protected:
        qint64 readData(char* out, qint64 max) override
        {
            const qint64 at = m_offset;
            if (at >= HoldAt)
                holdBody();
            qint64 n = qMin(max, qint64(m_data.size()) - at);
            if (at < HoldAt)
                n = qMin(n, HoldAt - at);
            if (n <= 0)
                return n < 0 ? -1 : 0;
            std::memcpy(out, m_data.constData() + at, size_t(n));
            m_offset += n;
            QMutexLocker locker(&gate().mutex);
            Body& body = gate().bodies[m_index];
            body.handed = qMax(body.handed, m_offset);
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        void holdBody()
        {
            QMutexLocker locker(&gate().mutex);
            if (m_heldOnce || gate().mode != Mode::HoldBodies || gate().bodies[m_index].part < gate().firstHeldPart)
                return;
            m_heldOnce = true;
            ++gate().held;
            while (!gate().open)
                gate().opened.wait(&gate().mutex);
        }

        QByteArray m_data;
        int m_index;
        qint64 m_offset = 0;
        bool m_heldOnce = false;
    };

    static QByteArray readAll(const QSharedPointer<QIODevice>& device, qint64 size)
    {
        if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)))
            return QByteArray();
        return device->read(size);
    }

    static int begin(quint64 part, const QUuid& id, qint64 size)
    {
        QMutexLocker locker(&gate().mutex);
        Body body;
        body.part = part;
        body.transfer = id;
        body.size = size;
        body.stoppedAtStart = NRQ::Cloud::Utility::TransferStops::isStopped(id);
        gate().bodies.append(body);
        return gate().bodies.size() - 1;
    }
    static void end(int index, bool failed)
    {
        QMutexLocker locker(&gate().mutex);
        gate().bodies[index].ended = true;
        gate().bodies[index].failed = failed;
    }
    static void holdAnswer()
    {
        QMutexLocker locker(&gate().mutex);
        if (gate().mode != Mode::HoldAnswers)
            return;
        ++gate().held;
        while (!gate().open)
            gate().opened.wait(&gate().mutex);
    }

    template <typename Call>
    static auto tracked(int index, Call call)
    {
        try {
            auto answer = call();
            end(index, false);
            return answer;
        } catch (...) {
            end(index, true);
            throw;
        }
    }

    QJsonObject heldUpload(const QString& c, const QString& path, const QVariantMap& meta, const QByteArray& data,
                           const QUuid& id)
    {
        const int index = begin(0, id, data.size());
        const QJsonObject answer = tracked(index, [&] {
            return CountingConnection::upload(c, path, meta, QSharedPointer<QIODevice>(new HeldBody(data, index)),
                                              data.size(), id);
        });
        holdAnswer();
        return answer;
    }
    QByteArray heldPart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                        const QByteArray& data, const QUuid& id)
    {
        const int index = begin(part, id, data.size());
        return tracked(index, [&] {
            return CountingConnection::uploadMultipart(c, path, uploadId, part,
                                                       QSharedPointer<QIODevice>(new HeldBody(data, index)),
                                                       data.size(), id);
        });
    }
};

/// Holds bodies or answers as mode says (see HeldBodyConnection::arm()) for a scope, and lets
/// everything held go on whatever way the scope ends.
class HeldWhileInScope
{
public:
    explicit HeldWhileInScope(HeldBodyConnection::Mode mode, quint64 firstHeldPart = 0)
    {
        HeldBodyConnection::arm(mode, firstHeldPart);
    }
    ~HeldWhileInScope() { HeldBodyConnection::release(); }
    HeldWhileInScope(const HeldWhileInScope&) = delete;
    HeldWhileInScope& operator=(const HeldWhileInScope&) = delete;
};
