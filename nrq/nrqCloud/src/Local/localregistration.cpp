// Registers the local-folder provider type with the foundation's factory.

#include "Foundation/Connection/cloudfactory.h"
#include "Local/cloudfilesystem.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const bool registered = CloudFactory::registerType(TypeFileSystem, [] { return new CloudFileSystem(); });

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
