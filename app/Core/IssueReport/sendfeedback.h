#pragma once

#include "Core/IssueReport/apibase.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

/// One support request to the maker's issue-report service: prepare() packs system and
/// product information, the account records and settings with every secret masked, and
/// the log files into a zip archive held in memory (built in the private temporary
/// folder); send() submits it with the reporter's texts, trying again after transport
/// failures. prepare() reads the account store and belongs on the GUI thread; send() may
/// run on any thread, and cancel() from another one ends its pauses.
class SendFeedback : private ApiBase
{
public:
    /// Waits the seconds before another attempt; false when the wait was cancelled.
    using Pause = std::function<bool(int seconds)>;

    SendFeedback();
    virtual ~SendFeedback();

    void setEmail(const QString& email);
    void setName(const QString& name);
    void setMessage(const QString& message);

    /// True when the bundle was built and zipped; the archive data then hold it.
    bool prepare();
    /// (true, empty text) when the service took the report; (false, the reason) otherwise.
    QPair<bool, QString> send();
    /// Thread-safe: ends a pause of send() at once and lets no further attempt start.
    void cancel();

    bool writeInfo(const QString& folder);
    bool writeAccounts(const QString& folder);
    bool copySettings(const QString& folder);
    bool copyLogs(const QString& folder);
    /// Zips the folder into the archive data; the archive file is made in workFolder.
    bool compress(const QString& folder, const QString& workFolder);

    QByteArray archiveData() const;

    /// Test seams: the wait between attempts and the time limits of one call.
    void setPause(const Pause& pause);
    void setTimeLimits(const TimeLimits& limits);

    /// The record with the value of every key outside the plain-key list masked.
    static QJsonObject maskedAccount(const QJsonObject& record);
    /// The settings with every key outside the plain-key list masked.
    static QJsonObject maskedSettings(const QJsonObject& settings);
    static const QString MaskText;

    SendFeedback(const SendFeedback&) = delete;
    SendFeedback& operator=(const SendFeedback&) = delete;

private:
    bool waitCancellable(int seconds);

    QString m_email;
    QString m_name;
    QString m_message;
    QByteArray m_archive;
    Pause m_pause;
    TimeLimits m_limits;
    std::atomic<bool> m_cancelled{false};
    QMutex m_pauseLock;
    QWaitCondition m_pauseEnded;
};

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
