#pragma once

#include "Operation/Archive/archiveoption.h"

#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The restore option of Amazon S3: the restore tier and the days the restored copy
/// stays readable. JSON form {"tier": number, "days": number}.
class ArchiveAmazonS3Option : public ArchiveOption
{
public:
    /// The restore tiers as the S3 interface names them.
    enum Tier : int {
        Expedited = 0,
        Standard = 1,
        Bulk = 2,
    };

    /// From an account configuration: its "Glacier" setting 1, 2 or 3 picks the tier,
    /// the copy stays 3 days; without a valid setting the option is not valid.
    explicit ArchiveAmazonS3Option(const QVariantMap& cloudConfig);
    /// From the JSON form; not valid unless both "tier" and "days" are there.
    explicit ArchiveAmazonS3Option(const QJsonObject& json);
    ArchiveAmazonS3Option(Tier tier, quint64 days);
    ~ArchiveAmazonS3Option() override;

    Tier tier() const;
    quint64 days() const;

    bool isValid() const override;
    QJsonObject toJson() const override;
    /// By tier: 60, 14400 and 18000 seconds; 0 for any other tier.
    qint64 firstCheckInterval() const override;
    /// By tier: 60, 1800 and 1800 seconds; 0 for any other tier.
    qint64 checkInterval() const override;

private:
    bool m_valid = false;
    Tier m_tier = Standard;
    quint64 m_days = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
