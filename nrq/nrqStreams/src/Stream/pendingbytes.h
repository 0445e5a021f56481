#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace NRQ {
namespace Stream {

/// Bytes a stream has produced but not handed out yet. Handing out moves an
/// offset; the consumed front is dropped only when new bytes come in, so
/// small reads of a large block cost no copying of the rest.
class PendingBytes
{
public:
    qint64 size() const;
    bool isEmpty() const;

    void append(const char* data, qint64 size);
    void append(const QByteArray& data);
    /// Room for size more bytes at the end, to be filled in place; shrink()
    /// gives back what was not used.
    char* reserveTail(qint64 size);
    void shrink(qint64 unused);

    /// Moves up to maxSize bytes from the front into data; returns the count.
    qint64 take(char* data, qint64 maxSize);
    void clear();

private:
    void compact();

    QByteArray m_bytes;
    int m_offset = 0;
};

} // namespace Stream
} // namespace NRQ
