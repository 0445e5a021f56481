#pragma once

#include "Operation/Archive/archiveoption.h"

#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The restore option of Azure Blob: rehydration takes no parameters, so the JSON form
/// is the empty object; checks after an hour, then every 20 minutes.
class ArchiveAzureBlobOption : public ArchiveOption
{
public:
    /// The configuration does not change the option.
    explicit ArchiveAzureBlobOption(const QVariantMap& cloudConfig);
    ~ArchiveAzureBlobOption() override;

    bool isValid() const override;
    QJsonObject toJson() const override;
    qint64 firstCheckInterval() const override;
    qint64 checkInterval() const override;

private:
    bool m_valid = true;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
