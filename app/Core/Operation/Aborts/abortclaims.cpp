/*
 * Keeps a table from abort key to state and last outcome, guarded by one mutex, through which
 * threads agree who attempts an abort. A key goes from free, optionally through reserved, to
 * attempting and then settled. After a take that returned true, settle() or giveBack() must
 * follow, since outcomeOf() blocks for as long as the key is attempting.
 */
#include "Core/Operation/Aborts/abortclaims.h"

#include <QMutexLocker>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

AbortClaims& AbortClaims::instance()
{
    static AbortClaims claims;
    return claims;
}

void AbortClaims::reserve(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    // A missing key is inserted as Free here; one already attempting or settled keeps its state.
    Entry& entry = m_entries[key];
    if (entry.state == State::Free)
        entry.state = State::Reserved;
}

void AbortClaims::release(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && found->state == State::Reserved)
        m_entries.erase(found);
}

bool AbortClaims::takeForOwn(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    Entry& entry = m_entries[key];
    if (entry.state == State::Attempting || entry.state == State::Settled)
        return false;
    entry.state = State::Attempting;
    return true;
}

bool AbortClaims::takeForPass(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    Entry& entry = m_entries[key];
    if (entry.state != State::Free)
        return false;
    entry.state = State::Attempting;
    return true;
}

void AbortClaims::giveBack(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_entries.find(key);
    if (found != m_entries.end() && found->state == State::Attempting)
        m_entries.erase(found);
    m_settled.wakeAll();
}

void AbortClaims::settle(const QString& key, const AbortOutcome& outcome)
{
    QMutexLocker locker(&m_mutex);
    Entry& entry = m_entries[key];
    entry.outcome = outcome;
    // An unsettled outcome frees the key for another take, yet stays stored, so a waiter woken now
    // can still read it.
    entry.state = outcome.unsettled() ? State::Free : State::Settled;
    m_settled.wakeAll();
}

AbortOutcome AbortClaims::outcomeOf(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    // Wake-ups are shared by all keys, so the state is tested again after each one.
    while (m_entries.value(key).state == State::Attempting)
        m_settled.wait(&m_mutex);
    return m_entries.value(key).outcome;
}

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
