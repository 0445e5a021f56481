#pragma once

#include "Core/account.h"

namespace NRQ {
namespace Skovel {
namespace Core {

/// An account of Amazon S3 or of an S3-compatible provider: its "SecretKey" is protected.
class AmazonS3LikeAccount : public Account
{
public:
    AmazonS3LikeAccount(const QJsonObject& record, bool stored, Cloud::Type type);
    ~AmazonS3LikeAccount() override;

    QJsonObject record() const override;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
