#include "Info/nrqzkamazons3.h"

namespace NRQ {
namespace Cloud {
namespace Info {

NrqZkAmazonS3::NrqZkAmazonS3()
    : AmazonS3(TypeNrqZkAmazonS3)
{
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
