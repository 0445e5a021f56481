#pragma once

#include <QSharedPointer>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {

namespace Api {
class ArchiveOption;
}

namespace Archive {

/// Picks the restore option of an account by its "CloudType".
class ArchiveOptionFactory
{
public:
    ArchiveOptionFactory();
    virtual ~ArchiveOptionFactory();

    /// The option of an "AmazonS3" or "AzureBlob" account (valid or not, as the
    /// configuration says); null for every other type and without "CloudType".
    static QSharedPointer<Api::ArchiveOption> create(const QVariantMap& cloudConfig);
};

} // namespace Archive
} // namespace Cloud
} // namespace NRQ
