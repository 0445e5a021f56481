#pragma once

// A part's bytes given in small reads, as a part buffer of known size gives them; once
// half of them are read it calls its hook (which may end the process, or have the upload
// cancelled or the engine stopped and return once that is done), then goes on.

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <functional>

namespace NrqTest {

class CutSource : public QIODevice
{
public:
    CutSource(QByteArray data, std::function<void()> atHalf)
        : m_data(std::move(data))
        , m_atHalf(std::move(atHalf))
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        if (m_atHalf && m_at >= m_data.size() / 2) {
            const std::function<void()> atHalf = std::move(m_atHalf);
            m_atHalf = nullptr;
            atHalf();
        }
        const qint64 n = std::min<qint64>({max, 4096, m_data.size() - m_at});
        std::memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    std::function<void()> m_atHalf;
    qint64 m_at = 0;
};

} // namespace NrqTest
