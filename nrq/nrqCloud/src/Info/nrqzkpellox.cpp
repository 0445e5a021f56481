#include "Info/nrqzkpellox.h"

namespace NRQ {
namespace Cloud {
namespace Info {

NrqZkPellox::NrqZkPellox()
    : Pellox(TypeNrqZkPellox)
{
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
