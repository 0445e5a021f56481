#pragma once

#include "Foundation/Progress/progresscoalescer.h"
#include "Foundation/Utility/monotonicclock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSharedPointer>
#include <QUuid>

#include <curl/curl.h>

#include <atomic>
#include <cstddef>

class QIODevice;

namespace curlpp {
class Easy;
}

namespace NRQ {
namespace Cloud {
namespace Api {

/// Prepares the libcurl handle on which one request runs and holds the callbacks
/// every transfer shares: body and header sinks, trace, progress with the stall
/// time-out and the process-wide stop, and the throttled upload source.
class ClientCurl
{
public:
    ClientCurl();
    virtual ~ClientCurl();

    /// Resets the kept handle (created on first use) and sets sinks, proxy and
    /// progress for one request; a null device leaves its sink unset.
    virtual QSharedPointer<curlpp::Easy> item(QIODevice* body, QIODevice* header, QIODevice* verbose,
                                              const QUuid& id);

    bool useProxy() const;
    void setUseProxy(bool use);

    /// Sends the byte counts the progress coalescing still holds back; the owner
    /// of the transfer calls it when perform() has returned or thrown.
    void flushProgress();
    /// Makes what the last request reported (to its transfer and the global totals) these
    /// byte counts, at once: a failed attempt keeps only the bytes that arrived and stay,
    /// an attempt made again none.
    void settleProgress(quint64 downloaded, quint64 uploaded);
    /// Time source of the progress coalescing; empty restores the steady clock.
    void setProgressClock(Utility::MonotonicClock::Now clock);

    /// Body and header sink: writes the bytes and returns what the device took.
    static size_t StreamCallback(QIODevice* device, char* data, size_t size, size_t count);
    /// Trace sink: informational text and header blocks, one trimmed line each; no body data.
    static int StreamVerbose(QIODevice* device, curl_infotype kind, char* data, size_t size);
    /// Reports byte increments and returns 42 to abort a stopped or stalled transfer, else 0;
    /// a cancelled transfer (TransferStops) is aborted while its body is not yet sent whole.
    static int ProgressFunction(ClientCurl* client, const QUuid& id, double downloadTotal,
                                double downloadNow, double uploadTotal, double uploadNow);
    /// Upload source throttled by the process-wide network limit; answers
    /// CURL_READFUNC_ABORT once the process-wide stop is raised, also while it waits.
    static size_t StreamReadData(QIODevice* device, char* buffer, size_t size, size_t count);
    /// The same for the body of the transfer id, which also aborts once that transfer is cancelled.
    static size_t StreamReadDataFor(QIODevice* device, char* buffer, size_t size, size_t count,
                                    const QUuid& transfer);

    /// While it lives, counts how many times each request (method and path) went out on the
    /// calling thread, libcurl's own resends on a reused connection that died included.
    /// Other requests made meanwhile, such as a token fetch, count apart.
    class RequestSends
    {
    public:
        RequestSends();
        ~RequestSends();
        RequestSends(const RequestSends&) = delete;
        RequestSends& operator=(const RequestSends&) = delete;

        /// The most times one request went out; 0 when none did.
        int mostOfOne() const;

    private:
        friend class ClientCurl;
        void add(const QByteArray& request);

        QHash<QByteArray, int> m_sent;
        RequestSends* m_outer;
    };

    /// Raises the process-wide stop: every running and later transfer aborts.
    static void terminate();
    /// Whether the process-wide stop is raised.
    static bool stopRequested();

    static std::atomic<bool> Terminate;

    static std::atomic<quint64> CountGet;
    static std::atomic<quint64> CountGetError;
    static std::atomic<quint64> CountPut;
    static std::atomic<quint64> CountPutError;
    static std::atomic<quint64> CountPost;
    static std::atomic<quint64> CountPostError;
    static std::atomic<quint64> CountDelete;
    static std::atomic<quint64> CountDeleteError;
    static std::atomic<quint64> CountHead;
    static std::atomic<quint64> CountHeadError;

    ClientCurl(const ClientCurl&) = delete;
    ClientCurl& operator=(const ClientCurl&) = delete;

protected:
    /// The kept handle; null before the first item() call.
    const QSharedPointer<curlpp::Easy>& handle() const;

private:
    QSharedPointer<curlpp::Easy> m_easy;
    Utility::ProgressCoalescer m_progress;
    bool m_useProxy = true;
    quint64 m_lastUpload = 0;
    quint64 m_lastDownload = 0;
    QDateTime m_lastActivity;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
