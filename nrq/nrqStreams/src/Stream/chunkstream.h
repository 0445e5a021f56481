#pragma once

#include "Stream/istreamread.h"

#include <QByteArray>

namespace NRQ {
namespace Stream {

/// Fills every read request completely unless its source ends; a source that
/// fails or stops delivering before its end fails the read.
class ChunkStream : public IStreamRead
{
    Q_OBJECT

public:
    explicit ChunkStream(QSharedPointer<QIODevice> source, QObject* parent = nullptr);
    ~ChunkStream() override;

    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private:
    // Read from the source but not yet handed out.
    QByteArray m_buffer;
};

} // namespace Stream
} // namespace NRQ
