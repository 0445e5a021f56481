#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QUuid>

#include <functional>
#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The refresh tokens installed-application accounts obtained for their one-time
/// authorization codes, shared by every connection of the process: a code is exchanged
/// once, and the token is handed to the observer so that the account can keep it.
/// Kept in memory only.
class GoogleRefreshTokens
{
public:
    using Exchange = std::function<QByteArray()>;
    /// Told of every newly obtained token (on the thread that obtained it).
    using Observer = std::function<void(const QUuid& account, const QByteArray& refreshToken)>;

    static GoogleRefreshTokens& instance();

    /// The token of the account's code, obtained with exchange() when there is none yet.
    /// Callers for the same account and code wait for one exchange; an exchange that
    /// throws leaves nothing stored.
    QByteArray obtain(const QUuid& account, const QByteArray& code, const Exchange& exchange);

    /// The stored token of the account's code; empty when there is none.
    QByteArray find(const QUuid& account, const QByteArray& code) const;

    void setObserver(const Observer& observer);
    void clear();

    GoogleRefreshTokens(const GoogleRefreshTokens&) = delete;
    GoogleRefreshTokens& operator=(const GoogleRefreshTokens&) = delete;

private:
    GoogleRefreshTokens() = default;

    struct Entry
    {
        QMutex exchange; // held while the code is being exchanged
        QByteArray token;
    };
    std::shared_ptr<Entry> entry(const QUuid& account, const QByteArray& code, bool create) const;

    mutable QMutex m_mutex;
    mutable QHash<QByteArray, std::shared_ptr<Entry>> m_entries;
    Observer m_observer;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
