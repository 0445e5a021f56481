#pragma once

// A one-way device over bytes held in memory, like a pipe or a stream filter: it is
// sequential, cannot seek, and counts what has been taken from it.

#include <QByteArray>
#include <QIODevice>

#include <cstring>

namespace NrqTest {

class OneWayDevice : public QIODevice
{
public:
    /// maxRead bounds each read, so a reader sees the body arrive in pieces.
    explicit OneWayDevice(const QByteArray& data, qint64 maxRead = 65536)
        : m_data(data)
        , m_maxRead(maxRead)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_next + QIODevice::bytesAvailable();
    }
    /// Bytes read from the device so far.
    qint64 taken() const { return m_next; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(qMin(maxSize, m_maxRead), qint64(m_data.size()) - m_next);
        std::memcpy(data, m_data.constData() + m_next, size_t(n));
        m_next += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_maxRead;
    qint64 m_next = 0;
};

} // namespace NrqTest
