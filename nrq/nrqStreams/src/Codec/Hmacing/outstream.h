#pragma once

#include "Codec/Hmacing/basestream.h"

#include <QByteArray>

namespace NRQ {
namespace Stream {
namespace Hmacing {

/// Reads a stream that ends in a 32-byte HMAC-SHA256: passes everything but
/// those bytes on and checks them with validate() once at the end.
class OutStream : public BaseStream
{
    Q_OBJECT

public:
    OutStream(QSharedPointer<QIODevice> source, const QByteArray& key, QObject* parent = nullptr);
    ~OutStream() override;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    bool seek(qint64 pos) override;

    /// Whether the withheld bytes equal the HMAC of what was passed on
    /// (constant-time comparison). Meaningful at the end of the source.
    bool validate() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    qint64 m_hmacSize = 32;
    // The last bytes seen, withheld from the caller.
    QByteArray m_tail;
    QByteArray m_scratch;
};

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
