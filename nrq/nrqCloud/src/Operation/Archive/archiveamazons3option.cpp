/*
 * Holds the tier and day count of an Amazon S3 restore and derives from the tier how long to wait
 * between readiness checks. The values come from an account configuration, from JSON or straight
 * from the caller, and toJson() writes the same two keys that the JSON constructor reads. The tier
 * value doubles as the index into both interval tables, so enum and tables must keep the same
 * order.
 */
#include "Operation/Archive/archiveamazons3option.h"

#include "Foundation/cloudconfignames.h"
#include "Operation/Engine/jobdocument.h"

#include <QJsonValue>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString TierKey = QStringLiteral("tier");
const QString DaysKey = QStringLiteral("days");

constexpr quint64 DefaultDays = 3;
constexpr qint64 FirstCheck[] = {60, 14400, 18000};
constexpr qint64 LaterChecks[] = {60, 1800, 1800};

// Guards the table lookups: a tier read from JSON can be any int.
bool knownTier(int tier)
{
    return tier >= ArchiveAmazonS3Option::Expedited && tier <= ArchiveAmazonS3Option::Bulk;
}

// A number, or a text holding one; 0 for anything else, negative numbers included.
quint64 daysOf(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const quint64 days = value.toString().trimmed().toULongLong(&ok);
        return ok ? days : 0;
    }
    return JobDocument::toUnsigned(value);
}

} // namespace

ArchiveAmazonS3Option::ArchiveAmazonS3Option(const QVariantMap& cloudConfig)
    : m_days(DefaultDays)
{
    if (!cloudConfig.contains(Config::AmazonS3::ArchiveGlacier))
        return;
    // A value that does not convert to a number gives 0, which the range check below rejects.
    const int setting = cloudConfig.value(Config::AmazonS3::ArchiveGlacier).toInt();
    if (setting < 1 || setting > 3)
        return;
    // The setting counts from 1 and the enum from 0: setting 2 gives Standard, hence a first check
    // after 14400 seconds, four hours.
    m_tier = static_cast<Tier>(setting - 1);
    m_valid = true;
}

ArchiveAmazonS3Option::ArchiveAmazonS3Option(const QJsonObject& json)
{
    if (!json.contains(TierKey) || !json.contains(DaysKey))
        return;
    m_valid = true;
    // Only a JSON number counts as a tier; the service itself refuses tiers it does not know.
    m_tier = static_cast<Tier>(json.value(TierKey).toInt(0));
    m_days = daysOf(json.value(DaysKey));
}

ArchiveAmazonS3Option::ArchiveAmazonS3Option(Tier tier, quint64 days)
    : m_valid(true)
    , m_tier(tier)
    , m_days(days)
{
}

ArchiveAmazonS3Option::~ArchiveAmazonS3Option() = default;

ArchiveAmazonS3Option::Tier ArchiveAmazonS3Option::tier() const
{
    return m_tier;
}

quint64 ArchiveAmazonS3Option::days() const
{
    return m_days;
}

bool ArchiveAmazonS3Option::isValid() const
{
    return m_valid;
}

QJsonObject ArchiveAmazonS3Option::toJson() const
{
    return QJsonObject{{TierKey, int(m_tier)}, {DaysKey, double(m_days)}};
}

qint64 ArchiveAmazonS3Option::firstCheckInterval() const
{
    // ArchiveRestore raises the 0 of an unknown tier to its own minimum of 60 seconds.
    return knownTier(m_tier) ? FirstCheck[m_tier] : 0;
}

qint64 ArchiveAmazonS3Option::checkInterval() const
{
    return knownTier(m_tier) ? LaterChecks[m_tier] : 0;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
