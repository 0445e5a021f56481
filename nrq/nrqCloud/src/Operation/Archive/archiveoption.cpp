#include "Operation/Archive/archiveoption.h"

namespace NRQ {
namespace Cloud {
namespace Api {

ArchiveOption::ArchiveOption() = default;

ArchiveOption::~ArchiveOption() = default;

} // namespace Api
} // namespace Cloud
} // namespace NRQ
