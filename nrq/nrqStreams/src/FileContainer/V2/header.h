#pragma once

#include "FileContainer/V1/header.h"
#include "FileContainer/V2/encryptioninfo.h"

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

/// The header of a version-2 container: the version-1 layout with version 2,
/// a version-2 encryption record and a reserved 64-bit field at the end.
class Header : public V1::Header
{
public:
    explicit Header(const QByteArray& password);
    Header(Core::Encryption::Algorithm algorithm, const QByteArray& salt, bool useCompression,
           unsigned long long fileSize, const QByteArray& password);
    ~Header() override;

    /// The version-2 record, null when absent.
    EncryptionInfo* encryptionInfo() const;

    int getSize() const override;
    QByteArray byteArray() const override;

    bool operator==(const Header& other) const;
    bool operator!=(const Header& other) const;

protected:
    std::unique_ptr<V1::CompressionInfo> newCompressionInfo() const override;

private:
    friend QDataStream& operator<<(QDataStream& out, const Header& header);
    friend QDataStream& operator>>(QDataStream& in, Header& header);

    qint64 m_reserved64 = 0;
};

QDataStream& operator<<(QDataStream& out, const Header& header);
/// As the version-1 reader, and also refuses an encryption flag without a cipher.
QDataStream& operator>>(QDataStream& in, Header& header);

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
