#include "Info/nrqzkpelloxstage.h"

namespace NRQ {
namespace Cloud {
namespace Info {

NrqZkPelloxStage::NrqZkPelloxStage()
    : PelloxStage(TypeNrqZkPelloxStage)
{
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
