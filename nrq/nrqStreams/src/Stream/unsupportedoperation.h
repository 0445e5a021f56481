#pragma once

#include "Exception/exception.h"

namespace NRQ {
namespace Stream {
namespace Exception {

/// A call a stream never serves: the wrong direction or an open mode it refuses.
class UnsupportedOperation : public NRQ::Exception::Base
{
public:
    UnsupportedOperation();
    ~UnsupportedOperation() override;

    /// Logs the refusing function's signature with the refusal text, then throws.
    [[noreturn]] static void raise(const char* function);
};

} // namespace Exception
} // namespace Stream
} // namespace NRQ
