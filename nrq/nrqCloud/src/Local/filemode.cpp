/*
 * Converts between the permission entry of a metadata map and unix mode bits.
 */
#include "Local/filemode.h"

#include "Foundation/Records/cloudfilemetadata.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace FileMode {

int fromMetadata(const QVariantMap& metadata)
{
    // Drops the file type but keeps setuid, setgid and sticky.
    return CloudFileMetaData(metadata).metaData().value(CloudFileMetaData::FilePermissions).toInt() & 07777;
}

QVariantMap withPermissions(const QVariantMap& metadata, mode_t mode)
{
    CloudFileMetaData meta(metadata);
    // Here only the nine rwx bits pass: 0104755 gives 0755.
    const QVariantMap bits{{CloudFileMetaData::FilePermissions, int(mode & 0777)}};
    meta.setPermission(CloudFileMetaData(bits).permission());
    return meta.metaData();
}

} // namespace FileMode
} // namespace Api
} // namespace Cloud
} // namespace NRQ
