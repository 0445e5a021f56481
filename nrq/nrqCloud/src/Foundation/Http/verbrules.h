#pragma once

#include "Foundation/Http/cloudhttpprivate.h"

#include <atomic>

namespace NRQ {
namespace Cloud {
namespace Api {

/// What sets the verbs of the request engine apart: the statuses each accepts
/// as success and the process-wide counters of its attempts and failures.
class VerbRules
{
public:
    using Verb = CloudHttp::CloudHttpPrivate::RequestType;

    static bool isSuccess(Verb verb, long status);
    static std::atomic<quint64>& attempts(Verb verb);
    static std::atomic<quint64>& failures(Verb verb);
    /// put and post send a body from the caller's device.
    static bool sendsBody(Verb verb);
    /// A libcurl time-out is repeated for every verb but get.
    static bool retriesTimeout(Verb verb);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
