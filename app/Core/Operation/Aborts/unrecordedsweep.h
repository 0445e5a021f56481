#pragma once

#include "Core/Operation/Aborts/abortoutcome.h"

#include <QJsonObject>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// The sweep of an upload whose id was never recorded: a record written before the upload
/// was begun ("IntentTime", no "UploadInfo") stands for the provider's unfinished uploads
/// of its key begun in the time its begin could take, except those that a resume record or
/// the journal names, or that a begin sent more than once did issue ("IssuedUploadInfo").
class UnrecordedSweep
{
public:
    /// Aborts those uploads. Postponed while a running process begins an upload of the
    /// same key, whose id it has not written yet; not looked for at a provider that cannot
    /// list its unfinished uploads.
    static AbortOutcome run(const QJsonObject& intent);
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
