#pragma once

#include "Stream/chunkstream.h"

#include <QSharedPointer>

#include <atomic>

class QIODevice;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

/// The stream an upload hands to the cloud engine: the library's chunk stream over the
/// source file with a stop switch, so that a cancel reaches a transfer the engine drives
/// in its own threads. Once stopped it gives no more data and every read fails.
class ChunkStream : public NRQ::Stream::ChunkStream
{
    Q_OBJECT

public:
    explicit ChunkStream(QSharedPointer<QIODevice> source, QObject* parent = nullptr);
    ~ChunkStream() override;

signals:
    /// A read found the stream stopped (emitted on the reading thread).
    void finished();

public slots:
    void stop();

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    std::atomic<bool> m_stopped{false};
};

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
