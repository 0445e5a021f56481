/*
 * Maps the cloud type in an account configuration to the restore option that fits it, or to null
 * when the type has none.
 */
#include "Operation/Archive/archiveoptionfactory.h"

#include "Foundation/cloudtype.h"
#include "Operation/Archive/archiveamazons3option.h"
#include "Operation/Archive/archiveazurebloboption.h"

namespace NRQ {
namespace Cloud {
namespace Archive {

ArchiveOptionFactory::ArchiveOptionFactory() = default;

ArchiveOptionFactory::~ArchiveOptionFactory() = default;

QSharedPointer<Api::ArchiveOption> ArchiveOptionFactory::create(const QVariantMap& cloudConfig)
{
    if (!cloudConfig.contains(Config::CloudType))
        return {};
    const QString type = cloudConfig.value(Config::CloudType).toString();
    if (type == TypeName::AmazonS3)
        return QSharedPointer<Api::ArchiveOption>(new Api::ArchiveAmazonS3Option(cloudConfig));
    if (type == TypeName::AzureBlob)
        return QSharedPointer<Api::ArchiveOption>(new Api::ArchiveAzureBlobOption(cloudConfig));
    // ArchiveRestore::start() turns a null option down, so no request goes out through it for such
    // an account.
    return {};
}

} // namespace Archive
} // namespace Cloud
} // namespace NRQ
