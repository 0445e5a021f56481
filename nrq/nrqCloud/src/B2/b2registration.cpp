// Registers the Backblaze B2 type and its private part with the foundation's factories.

#include "B2/cloudbackblaze.h"
#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudprivatefactory.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool registerBackBlaze()
{
    CloudPrivateFactory::instance().registerOwn<PartKind::BackBlaze>([](Type) { return new CloudBackBlazePrivate; });
    return CloudFactory::registerType(TypeBackBlaze, [] { return new CloudBackBlaze; });
}

const bool registered = registerBackBlaze();

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
