#pragma once

#include "Exception/exception.h"

namespace NRQ {
namespace Stream {
namespace Exception {

/// A failure while data flows: a source that failed, a wrong password, a failed check.
class ErrorOperation : public NRQ::Exception::Base
{
public:
    explicit ErrorOperation(const QString& message);
    ~ErrorOperation() override;
};

} // namespace Exception
} // namespace Stream
} // namespace NRQ
