#include "Stream/erroroperation.h"

namespace NRQ {
namespace Stream {
namespace Exception {

ErrorOperation::ErrorOperation(const QString& message)
    : NRQ::Exception::Base(message)
{
}

ErrorOperation::~ErrorOperation() = default;

} // namespace Exception
} // namespace Stream
} // namespace NRQ
