#pragma once

#include "Codec/Hmacing/basestream.h"

#include <QByteArray>

namespace NRQ {
namespace Stream {
namespace Hmacing {

/// Its source unchanged, followed by the 32-byte HMAC-SHA256 of the bytes
/// given to addData and everything the source delivered.
class InStream : public BaseStream
{
    Q_OBJECT

public:
    InStream(QSharedPointer<QIODevice> source, const QByteArray& key, QObject* parent = nullptr);
    ~InStream() override;

    qint64 size() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    bool m_finished = false;
    // The part of the HMAC not handed out yet.
    QByteArray m_tail;
};

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
