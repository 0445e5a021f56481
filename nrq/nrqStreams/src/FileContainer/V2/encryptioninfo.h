#pragma once

#include "FileContainer/V1/encryptioninfo.h"

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

/// The version-2 encryption record: the version-1 fields with 50000
/// iterations, followed by the data and MAC keys wrapped under the master key.
class EncryptionInfo : public V1::EncryptionInfo
{
public:
    explicit EncryptionInfo(const QByteArray& password);
    EncryptionInfo(Core::Encryption::Algorithm algorithm, const QByteArray& password, const QByteArray& salt);
    ~EncryptionInfo() override;

    const QByteArray& cryptedKey() const;
    void setCryptedKey(const QByteArray& key);

    int getSize() const override;
    using V1::EncryptionInfo::operator==;
    virtual bool operator==(const EncryptionInfo& other) const;
    QDataStream& operator>>(QDataStream& out) const override;
    QDataStream& operator<<(QDataStream& in) override;

private:
    QByteArray m_cryptedKey;
};

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
