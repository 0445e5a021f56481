#pragma once

#include "FileContainer/base.h"

#include <memory>

namespace NRQ {
namespace Stream {

class DecompressionStream;
class DecryptionStream;

namespace Hmacing {
class OutStream;
}

namespace FileContainer {
namespace V2 {

class Header;

/// Reads the plain content of a version-2 container that starts at position
/// 0 of its source. open() checks the header MAC, so a wrong password or a
/// damaged header fails there; reading to the end checks the trailing MAC
/// and a mismatch fails that read.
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
    /// True without encryption; with it, whether the trailing MAC matches,
    /// false until the whole container has been read.
    bool validate() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QIODevice* contentStream() const;
    QString trailerDamage();

    std::unique_ptr<Header> m_header;
    QSharedPointer<Hmacing::OutStream> m_hmac;
    QSharedPointer<DecryptionStream> m_decryption;
    QSharedPointer<DecompressionStream> m_decompression;
    mutable int m_macState = 0;  // 0 unchecked, 1 good, -1 bad
};

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
