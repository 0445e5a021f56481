#pragma once

#include <QIODevice>

namespace NRQ {
namespace Cloud {

/// Read-only view of a caller's device that counts the bytes read through it, so
/// that an upload of unknown size can be fed from the source itself and still tell
/// how much it sent. Closing the view closes the source.
class FakeStream : public QIODevice
{
    Q_OBJECT

public:
    explicit FakeStream(QIODevice* source, QObject* parent = nullptr);
    ~FakeStream() override;

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    void close() override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 position) override;
    bool atEnd() const override;
    bool reset() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

    bool isUnbuffered() const;
    /// Bytes delivered since the last reset, or the position of the last seek.
    qint64 calculatedSize() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    bool sourceOpen() const;

    QIODevice* m_source;
    qint64 m_calculatedSize = 0;
};

} // namespace Cloud
} // namespace NRQ
