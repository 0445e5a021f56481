#pragma once

#include "Core/Operation/Aborts/abortoutcome.h"

#include <QJsonObject>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// One attempt at the provider for one abort record: the abort of its upload id, or the
/// sweep of an upload whose id was never recorded.
class ProviderAborts
{
public:
    /// Whether the record's provider removes nothing on an abort; left, where given, gets
    /// when it discards the parts itself (days 0 when unknown).
    static bool leftToProvider(const QJsonObject& record, AbortOutcome* left = nullptr);
    /// Blocks for the provider's calls: never on the GUI thread.
    static AbortOutcome attempt(const QJsonObject& record);
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
