// Registers the Azure Blob provider type and private part with the foundation's factories.

#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudprivatefactory.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool registerAzureBlob()
{
    CloudPrivateFactory::instance().registerOwn<PartKind::AzureBlob>(
        [](Type) { return new CloudAzureBlobPrivate(); });
    return CloudFactory::registerType(TypeAzureBlob, [] { return new CloudAzureBlob(); });
}

const bool registered = registerAzureBlob();

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
