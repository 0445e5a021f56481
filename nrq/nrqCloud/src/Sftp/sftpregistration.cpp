// Registers the SFTP type and its private part with the foundation's factories.

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudprivatefactory.h"
#include "Sftp/storagesftp.h"
#include "Sftp/storagesftpprivate.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool registerSftp()
{
    CloudPrivateFactory::instance().registerOwn<PartKind::StorageSftp>([](Type) { return new StorageSftpPrivate; });
    return CloudFactory::registerType(TypeSftp, [] { return new StorageSftp(TypeSftp); });
}

const bool registered = registerSftp();

} // namespace

} // namespace Api
} // namespace Cloud
} // namespace NRQ
