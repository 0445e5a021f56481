#pragma once

// One range's handle on a file that other ranges of the same download write at the same
// time: with its first write, another range's bytes land past it, as a parallel part's
// would, so a test sees whether anything of the download cuts or overwrites them.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace NrqTest {

class SharedRangeFile : public QFile
{
public:
    SharedRangeFile(const QString& path, qint64 otherAt, const QByteArray& other)
        : QFile(path)
        , m_otherAt(otherAt)
        , m_other(other)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!m_otherWritten) {
            m_otherWritten = true;
            QFile neighbour(fileName());
            if (neighbour.open(QIODevice::ReadWrite) && neighbour.seek(m_otherAt))
                neighbour.write(m_other);
        }
        return QFile::writeData(data, size);
    }

private:
    qint64 m_otherAt;
    QByteArray m_other;
    bool m_otherWritten = false;
};

} // namespace NrqTest
