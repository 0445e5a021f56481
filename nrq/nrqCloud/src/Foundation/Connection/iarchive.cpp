#include "Foundation/Connection/iarchive.h"

namespace NRQ {
namespace Cloud {
namespace Api {

IArchive::IArchive() = default;

IArchive::~IArchive() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
