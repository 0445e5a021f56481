#pragma once

#include "FileContainer/base.h"

#include <memory>

namespace NRQ {
namespace Stream {

class DecompressionStream;
class DecryptionStream;

namespace FileContainer {
namespace V1 {

class Header;

/// Reads the plain content of a version-1 container that starts at position
/// 0 of its source. open() reads the header; without an integrity check a
/// wrong password shows only while the content is read.
class Unpackage : public Base
{
    Q_OBJECT

public:
    Unpackage(QSharedPointer<QIODevice> source, const QByteArray& password, QObject* parent = nullptr);
    ~Unpackage() override;

    bool atEnd() const override;
    QByteArray iv() const override;
    bool useCompression() const override;
    bool useEncryption() const override;
    bool init() override;

    /// The content size from the header; 0 before a successful open.
    quint64 realSize() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QIODevice* contentStream() const;

    std::unique_ptr<Header> m_header;
    QSharedPointer<DecryptionStream> m_decryption;
    QSharedPointer<DecompressionStream> m_decompression;
};

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
