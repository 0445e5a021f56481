#include "Stream/unsupportedoperation.h"

#include "Log/nrqdebug.h"

namespace NRQ {
namespace Stream {
namespace Exception {

namespace {
const char* const RefusalText = "stream don't support this operation";
}

UnsupportedOperation::UnsupportedOperation()
    : NRQ::Exception::Base(QString::fromLatin1(RefusalText))
{
}

UnsupportedOperation::~UnsupportedOperation() = default;

void UnsupportedOperation::raise(const char* function)
{
    NrqDebug("NRS").warning() << function << RefusalText;
    throw UnsupportedOperation();
}

} // namespace Exception
} // namespace Stream
} // namespace NRQ
