#pragma once

#include <QVariantMap>

#include <sys/types.h>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace FileMode {

/// The unix mode bits an upload gives its file: those of "FilePermissions" in the object
/// metadata, owner read and write when the map has none.
int fromMetadata(const QVariantMap& metadata);
/// The caller's metadata map with "FilePermissions" set to the mode bits of a stored file.
QVariantMap withPermissions(const QVariantMap& metadata, mode_t mode);

} // namespace FileMode
} // namespace Api
} // namespace Cloud
} // namespace NRQ
