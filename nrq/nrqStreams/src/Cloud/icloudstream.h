#pragma once

#include <QIODevice>
#include <QString>
#include <QVariantMap>

namespace NRQ {
namespace Stream {

/// A read-only device over one object in cloud storage: the account's configuration
/// (with "ContainerName"), the object's key and its size as the caller knows it.
/// Opened buffered, so QIODevice's read-ahead sets the size of the device's reads.
class ICloudStream : public QIODevice
{
    Q_OBJECT

public:
    ICloudStream(const QVariantMap& config, const QString& path, quint64 size, QObject* parent = nullptr);
    ~ICloudStream() override;

    bool isSequential() const override;
    /// Exactly ReadOnly (Unbuffered too is refused); false for an empty configuration.
    bool open(OpenMode mode) override;
    /// Does nothing: the stream stays readable until it is destroyed.
    void close() override;
    /// The reader's position (behind the device's read-ahead).
    qint64 pos() const override;
    qint64 size() const override;
    /// Anywhere from 0 to size, size itself included.
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;
    bool canReadLine() const override;

protected:
    qint64 writeData(const char* data, qint64 len) override;

    const QVariantMap& config() const;
    const QString& path() const;
    /// The container named by the configuration; empty when it names none.
    QString containerName() const;
    quint64 objectSize() const;
    /// Where the next readData starts.
    quint64 position() const;
    void setPosition(quint64 position);

private:
    const QVariantMap m_config;
    const QString m_path;
    const quint64 m_size;
    quint64 m_position = 0;
};

} // namespace Stream
} // namespace NRQ
