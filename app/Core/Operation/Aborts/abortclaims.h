#pragma once

#include "Core/Operation/Aborts/abortoutcome.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// This run's hold on each abort, by its record's key, so that each upload is aborted once
/// per run and its failure counted once: this window's own aborts hold theirs from the moment
/// they are kept, ahead of their attempt, and a pass over the kept file takes only what no
/// attempt of this run has taken. An attempt cut short (a postponed sweep, the program's end)
/// gives its key back. Safe from any thread.
class AbortClaims
{
public:
    static AbortClaims& instance();

    /// Holds the key for this window's own abort, which follows: a pass leaves it alone.
    void reserve(const QString& key);
    /// Gives back a reservation that no attempt follows.
    void release(const QString& key);
    /// Takes the key for an attempt of this window's own worker; false when an attempt of
    /// this run has it already (then outcomeOf() tells its outcome).
    bool takeForOwn(const QString& key);
    /// Takes the key for a pass's attempt; false when this run holds it in any way.
    bool takeForPass(const QString& key);
    /// Gives back a key taken for an attempt that does not follow after all.
    void giveBack(const QString& key);
    /// The outcome of the attempt that took the key.
    void settle(const QString& key, const AbortOutcome& outcome);
    /// Waits for the outcome of the attempt that holds the key.
    AbortOutcome outcomeOf(const QString& key);

private:
    AbortClaims() = default;

    enum class State { Free, Reserved, Attempting, Settled };
    struct Entry
    {
        State state = State::Free;
        AbortOutcome outcome;
    };

    QMutex m_mutex;
    QWaitCondition m_settled;
    QHash<QString, Entry> m_entries;
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
