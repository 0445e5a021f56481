#pragma once

#include "Foundation/Utility/retry.h"

namespace NRQ {
namespace Cloud {
namespace Api {

struct HttpCall;

/// The retry budget of one verb call: decides whether a failed attempt is
/// repeated, pauses, and readies the call's device for the next attempt.
class RetryDecision
{
public:
    explicit RetryDecision(HttpCall& call);

    /// Counts the retry and sleeps its pause; false when the budget is spent or
    /// the bytes of the failed attempt cannot be sent or received again.
    bool next();

private:
    HttpCall& m_call;
    Utility::Retry m_retry;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
