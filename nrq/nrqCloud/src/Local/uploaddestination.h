#pragma once

#include "Local/rootfolder.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace UploadDestination {

/// Walks to the folder of a file upload, creating missing folders, and checks that an
/// existing destination may be written, as opening it for writing would (nothing is
/// truncated). Throws Exception::CreateObjectError when either fails.
RootFolder::Location resolve(const RootFolder& root, const QString& path);

} // namespace UploadDestination
} // namespace Api
} // namespace Cloud
} // namespace NRQ
