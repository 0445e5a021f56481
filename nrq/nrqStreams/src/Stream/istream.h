#pragma once

#include <QIODevice>
#include <QSharedPointer>

namespace NRQ {
namespace Stream {

/// A device over one shared source device; positioning queries go to the
/// source. Streams are pulled: each reads its source only when it is read.
class IStream : public QIODevice
{
    Q_OBJECT

public:
    explicit IStream(QSharedPointer<QIODevice> source, QObject* parent = nullptr);
    ~IStream() override;

    bool isSequential() const override;
    /// Opens the source too unless it is open already; adds Unbuffered.
    bool open(OpenMode mode) override;
    /// Closes the source as well.
    void close() override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    bool canReadLine() const override;

    virtual bool isUnbuffered() const;

protected:
    const QSharedPointer<QIODevice>& source() const;
    /// Bytes a caller peeked at that wait in QIODevice's own buffer.
    bool holdsPeekedBytes() const;
    /// Moves QIODevice's own position along with a seek of this stream, so
    /// readAll() and bytesAvailable() of a random-access stream stay right.
    void followSeek(qint64 pos);

private:
    QSharedPointer<QIODevice> m_source;
};

} // namespace Stream
} // namespace NRQ
