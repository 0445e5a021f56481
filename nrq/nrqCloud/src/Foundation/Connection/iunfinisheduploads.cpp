#include "Foundation/Connection/iunfinisheduploads.h"

namespace NRQ {
namespace Cloud {
namespace Api {

IUnfinishedUploads::IUnfinishedUploads() = default;

IUnfinishedUploads::~IUnfinishedUploads() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
