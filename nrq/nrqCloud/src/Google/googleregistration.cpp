// Registers the Google Cloud Storage type and its private part with the foundation's factories.

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudprivatefactory.h"
#include "Google/cloudgooglestorage.h"
#include "Google/cloudgooglestorageprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool registerGoogleStorage()
{
    CloudPrivateFactory::instance().registerOwn<PartKind::GoogleStorage>(
        [](Type) { return new CloudGoogleStoragePrivate; });
    return CloudFactory::registerType(TypeGoogleStorage, [] { return new CloudGoogleStorage; });
}

const bool registered = registerGoogleStorage();

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
