#pragma once

#include "Core/Operation/Aborts/abortoutcome.h"

#include <QJsonObject>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// What the history and the log say of an abort: what the provider did (removed, already
/// gone, stays with its cause and whether it is tried again, left to the provider), never
/// more than it did. kept: the kept file holds the abort for a later start.
class AbortReport
{
public:
    /// The upload as the log names it: its container and key, and its id.
    static QString logText(const QJsonObject& record);
    /// Logs the outcome with the upload's key and id.
    static void log(const QJsonObject& record, const AbortOutcome& outcome, bool kept);
    /// The operation's history record with what became of its upload at the end of its
    /// description.
    static QJsonObject told(QJsonObject history, const QJsonObject& record, const AbortOutcome& outcome, bool kept);
    /// Whether the outcome counts among the run's failures: an upload that stays billed
    /// for another cause than the provider's own keeping of it.
    static bool isFailure(const AbortOutcome& outcome, bool kept);
    /// A history record of its own for such a failure.
    static QJsonObject failure(const QJsonObject& record, const AbortOutcome& outcome, bool kept);
    /// A history record of its own for the last word on a kept abort that a later start
    /// ended without a failure; empty for any other outcome.
    static QJsonObject ending(const QJsonObject& record, const AbortOutcome& outcome);
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
