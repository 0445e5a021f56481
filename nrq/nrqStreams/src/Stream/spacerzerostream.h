#pragma once

#include <QIODevice>

namespace NRQ {
namespace Stream {

/// A given number of zero bytes.
class SpacerZeroStream : public QIODevice
{
    Q_OBJECT

public:
    explicit SpacerZeroStream(qint64 size, QObject* parent = nullptr);
    ~SpacerZeroStream() override;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    void close() override;
    qint64 pos() const override;
    qint64 size() const override;
    /// Accepts positions from 0 to size.
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    bool canReadLine() const override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char* data, qint64 maxlen) override;

private:
    qint64 m_size;
    qint64 m_position = 0;
};

} // namespace Stream
} // namespace NRQ
