/*
 * Supplies a fixed restore option for Azure Blob: it is valid whatever the configuration holds,
 * sends no parameters and uses constant check intervals.
 */
#include "Operation/Archive/archiveazurebloboption.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

constexpr qint64 FirstCheck = 3600;
constexpr qint64 LaterChecks = 1200;

} // namespace

ArchiveAzureBlobOption::ArchiveAzureBlobOption(const QVariantMap& cloudConfig)
{
    Q_UNUSED(cloudConfig)
}

ArchiveAzureBlobOption::~ArchiveAzureBlobOption() = default;

bool ArchiveAzureBlobOption::isValid() const
{
    return m_valid;
}

QJsonObject ArchiveAzureBlobOption::toJson() const
{
    // ArchivePrepareForDownload hands the options on to the provider as they are, so empty is
    // enough.
    return QJsonObject();
}

qint64 ArchiveAzureBlobOption::firstCheckInterval() const
{
    return FirstCheck;
}

qint64 ArchiveAzureBlobOption::checkInterval() const
{
    return LaterChecks;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
