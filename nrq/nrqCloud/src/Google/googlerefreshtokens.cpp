/*
 * Keeps one entry per account and code, under two levels of locking: the map lock covers short
 * lookups, and an entry's own lock is held through its exchange. A slow exchange thus blocks
 * callers of the same code but not those of other codes. obtain() takes the locks one after the
 * other and tells the observer after releasing them.
 */
#include "Google/googlerefreshtokens.h"

#include <QCryptographicHash>
#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The code itself is not kept as a key: its digest tells codes apart as well.
QByteArray keyOf(const QUuid& account, const QByteArray& code)
{
    // The UUID part is always 16 bytes, so account and digest cannot run into each other: 16 + 32
    // = 48 bytes.
    return account.toRfc4122() + QCryptographicHash::hash(code, QCryptographicHash::Sha256);
}

} // namespace

GoogleRefreshTokens& GoogleRefreshTokens::instance()
{
    static GoogleRefreshTokens tokens;
    return tokens;
}

std::shared_ptr<GoogleRefreshTokens::Entry> GoogleRefreshTokens::entry(const QUuid& account, const QByteArray& code,
                                                                       bool create) const
{
    QMutexLocker lock(&m_mutex);
    const QByteArray key = keyOf(account, code);
    auto it = m_entries.find(key);
    if (it != m_entries.end())
        return it.value();
    if (!create)
        return nullptr;
    auto made = std::make_shared<Entry>();
    m_entries.insert(key, made);
    return made;
}

QByteArray GoogleRefreshTokens::obtain(const QUuid& account, const QByteArray& code, const Exchange& exchange)
{
    const std::shared_ptr<Entry> held = entry(account, code, true);
    QByteArray token;
    {
        QMutexLocker exchanging(&held->exchange);
        if (!held->token.isEmpty())
            return held->token;
        // A second exchange of the same code would be refused, so the others wait here.
        token = exchange();
        // An empty result is not stored, so the next waiting caller runs its own exchange.
        if (token.isEmpty())
            return token;
        held->token = token;
    }
    Observer observer;
    {
        QMutexLocker lock(&m_mutex);
        // Called from a copy outside the lock, the observer may itself use this object.
        observer = m_observer;
    }
    if (observer)
        observer(account, token);
    return token;
}

QByteArray GoogleRefreshTokens::find(const QUuid& account, const QByteArray& code) const
{
    const std::shared_ptr<Entry> held = entry(account, code, false);
    if (!held)
        return QByteArray();
    QMutexLocker exchanging(&held->exchange);
    return held->token;
}

void GoogleRefreshTokens::setObserver(const Observer& observer)
{
    QMutexLocker lock(&m_mutex);
    m_observer = observer;
}

void GoogleRefreshTokens::clear()
{
    // A thread already holding an entry keeps it alive and finishes on it, out of reach of later
    // lookups.
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
