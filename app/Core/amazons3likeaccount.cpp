/*
 * Leaves storing the record to Account and adds only the choice of field: record() names the
 * secret key as the one to reveal.
 */
#include "Core/amazons3likeaccount.h"

namespace NRQ {
namespace Skovel {
namespace Core {

AmazonS3LikeAccount::AmazonS3LikeAccount(const QJsonObject& record, bool stored, Cloud::Type type)
    : Account(record, stored, type)
{
}

AmazonS3LikeAccount::~AmazonS3LikeAccount() = default;

QJsonObject AmazonS3LikeAccount::record() const
{
    return revealed(Cloud::Config::S3::SecretKey);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
