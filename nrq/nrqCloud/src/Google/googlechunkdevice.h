#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSharedPointer>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The body of one resumable-upload chunk made of bytes held back from earlier parts
/// followed by a window of the caller's seekable device, read as it is sent. Random
/// access, so a repeated attempt or a partly kept chunk can read it again.
class GoogleChunkDevice : public QIODevice
{
public:
    /// The window is count bytes of source from sourceStart.
    GoogleChunkDevice(const QByteArray& prefix, QSharedPointer<QIODevice> source, qint64 sourceStart, qint64 count);
    ~GoogleChunkDevice() override;

    bool isSequential() const override;
    qint64 size() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QByteArray m_prefix;
    QSharedPointer<QIODevice> m_source;
    qint64 m_sourceStart;
    qint64 m_count;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
