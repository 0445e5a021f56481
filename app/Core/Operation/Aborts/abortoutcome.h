#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// What became of one abort at the provider.
struct AbortOutcome
{
    enum Kind {
        /// The provider removed the upload with its parts.
        Aborted,
        /// The provider removed the upload and its own parts; parts an earlier version may
        /// have stored where no abort can tell them from other uploads' stay.
        AbortedSharedStay,
        /// Completed or aborted already: nothing was left to remove.
        Gone,
        /// The provider or the connection refused; cause says why.
        Refused,
        /// A sweep not run yet: a running window begins an upload of the key.
        Postponed,
        /// A sweep ran: swept uploads whose id was never recorded were aborted.
        Swept,
        /// A sweep at a provider that cannot list its unfinished uploads: not looked for.
        NotListed,
        /// The provider's abort removes nothing: it discards the parts itself.
        LeftToProvider,
        /// The program's end cut the provider's answer short, before any attempt was refused.
        Ended
    };
    Kind kind = Aborted;
    QString cause;
    /// Refused for good: no later attempt can succeed.
    bool lasting = false;
    /// Swept: how many uploads the sweep aborted.
    int swept = 0;
    /// LeftToProvider: after how many days the provider discards the parts; 0 when unknown.
    int discardDays = 0;
    /// LeftToProvider: those days count from the upload's begin, not from its last part.
    bool discardFromBegin = false;

    /// Nothing is left for a later attempt: the kept record can go.
    bool ended() const
    {
        return kind == Aborted || kind == AbortedSharedStay || kind == Gone || kind == Swept || kind == NotListed
               || kind == LeftToProvider || (kind == Refused && lasting);
    }
    /// Not an attempt that ran to its answer: a later pass of this run or the next start may try.
    bool unsettled() const { return kind == Postponed || kind == Ended; }
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
