#include "Foundation/Http/clientcurl.h"

#include "Config/globalconfig.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"
#include "Network/proxy.h"
#include "Ssl/threadlock.h"

#include <QIODevice>

#include <curlpp/Easy.hpp>
#include <curlpp/Options.hpp>
#include <curlpp/cURLpp.hpp>

#include <cstring>
#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

constexpr int AbortTransfer = 42;

// libcurl's global set-up must run once before any handle exists; it stays for the process.
void initialiseOnce()
{
    static const bool initialised = []() {
        curlpp::initialize(CURL_GLOBAL_ALL);
        Core::Ssl::ThreadLock::init();
        return true;
    }();
    (void)initialised;
}

quint64 byteCount(double value)
{
    return value > 0 ? static_cast<quint64>(value) : 0;
}

} // namespace

std::atomic<bool> ClientCurl::Terminate{false};

std::atomic<quint64> ClientCurl::CountGet{0};
std::atomic<quint64> ClientCurl::CountGetError{0};
std::atomic<quint64> ClientCurl::CountPut{0};
std::atomic<quint64> ClientCurl::CountPutError{0};
std::atomic<quint64> ClientCurl::CountPost{0};
std::atomic<quint64> ClientCurl::CountPostError{0};
std::atomic<quint64> ClientCurl::CountDelete{0};
std::atomic<quint64> ClientCurl::CountDeleteError{0};
std::atomic<quint64> ClientCurl::CountHead{0};
std::atomic<quint64> ClientCurl::CountHeadError{0};

ClientCurl::ClientCurl()
{
    initialiseOnce();
}

ClientCurl::~ClientCurl() = default;

QSharedPointer<curlpp::Easy> ClientCurl::item(QIODevice* body, QIODevice* header, QIODevice* verbose,
                                              const QUuid& id)
{
    using namespace std::placeholders;

    if (m_easy)
        m_easy->reset();
    else
        m_easy = QSharedPointer<curlpp::Easy>::create();

    // What the previous request still holds back belongs to its own transfer.
    m_progress.start(id);
    m_lastUpload = 0;
    m_lastDownload = 0;
    m_lastActivity = QDateTime::currentDateTimeUtc();

    if (verbose) {
        m_easy->setOpt(curlpp::options::Verbose(true));
        m_easy->setOpt(curlpp::options::DebugFunction(std::bind(&ClientCurl::StreamVerbose, verbose, _1, _2, _3)));
    }
    if (body)
        m_easy->setOpt(curlpp::options::WriteFunction(std::bind(&ClientCurl::StreamCallback, body, _1, _2, _3)));
    if (header)
        m_easy->setOpt(curlpp::options::HeaderFunction(std::bind(&ClientCurl::StreamCallback, header, _1, _2, _3)));

    // One copy, so a concurrent change never mixes two proxies in one request.
    const Core::Network::Proxy::Settings proxy = Core::Network::Proxy::instance().settings();
    if (m_useProxy && proxy.used) {
        m_easy->setOpt(curlpp::options::Proxy(proxy.address.toUtf8().toStdString()));
        m_easy->setOpt(curlpp::options::ProxyPort(static_cast<long>(proxy.port)));
        // Half a credential pair would only earn a refusal; send none.
        if (!proxy.user.isEmpty() && !proxy.password.isEmpty()) {
            const QString credentials = proxy.user + QLatin1Char(':') + proxy.password;
            m_easy->setOpt(curlpp::options::ProxyUserPwd(credentials.toUtf8().toStdString()));
        }
    }

    // Request paths go out as the provider built and signed them: object keys
    // may hold "." and ".." segments, which libcurl would otherwise squash.
    m_easy->setOpt(curlpp::OptionTrait<long, CURLOPT_PATH_AS_IS>(1L));

    m_easy->setOpt(curlpp::options::NoProgress(false));
    m_easy->setOpt(curlpp::options::ProgressFunction(
        std::bind(&ClientCurl::ProgressFunction, this, QUuid(id), _1, _2, _3, _4)));
    return m_easy;
}

bool ClientCurl::useProxy() const
{
    return m_useProxy;
}

void ClientCurl::setUseProxy(bool use)
{
    m_useProxy = use;
}

void ClientCurl::flushProgress()
{
    m_progress.flush();
}

void ClientCurl::settleProgress(quint64 downloaded, quint64 uploaded)
{
    const quint64 backDownloaded = m_lastDownload > downloaded ? m_lastDownload - downloaded : 0;
    const quint64 backUploaded = m_lastUpload > uploaded ? m_lastUpload - uploaded : 0;
    m_progress.takeBack(backDownloaded, backUploaded);
    // Bytes that arrived after the last progress call are reported now.
    m_progress.add(downloaded > m_lastDownload ? downloaded - m_lastDownload : 0,
                   uploaded > m_lastUpload ? uploaded - m_lastUpload : 0);
    m_progress.flush();
    m_lastDownload = downloaded;
    m_lastUpload = uploaded;
}

void ClientCurl::setProgressClock(Utility::MonotonicClock::Now clock)
{
    m_progress.setClock(std::move(clock));
}

const QSharedPointer<curlpp::Easy>& ClientCurl::handle() const
{
    return m_easy;
}

size_t ClientCurl::StreamCallback(QIODevice* device, char* data, size_t size, size_t count)
{
    const qint64 written = device->write(data, static_cast<qint64>(size * count));
    // A failed write must read as a short one: libcurl then ends with a write error.
    return written > 0 ? static_cast<size_t>(written) : 0;
}

namespace {

thread_local ClientCurl::RequestSends* threadSends = nullptr;

// "PUT /path?query HTTP/1.1" as "PUT /path": a signature or date in the query never makes
// a resend of the same request look like another one.
QByteArray requestOf(const char* data, size_t size)
{
    const QByteArray header = QByteArray::fromRawData(data, static_cast<int>(size));
    int end = header.indexOf('\n');
    QByteArray line = header.left(end < 0 ? header.size() : end).trimmed();
    const int target = line.indexOf(' ');
    end = line.indexOf(' ', target + 1);
    if (target > 0 && end > target)
        line.truncate(end);
    const int query = line.indexOf('?');
    if (query > 0)
        line.truncate(query);
    return line;
}

} // namespace

ClientCurl::RequestSends::RequestSends()
    : m_outer(threadSends)
{
    threadSends = this;
}

ClientCurl::RequestSends::~RequestSends()
{
    threadSends = m_outer;
}

int ClientCurl::RequestSends::mostOfOne() const
{
    int most = 0;
    for (const int sent : m_sent)
        most = qMax(most, sent);
    return most;
}

void ClientCurl::RequestSends::add(const QByteArray& request)
{
    for (RequestSends* sends = this; sends; sends = sends->m_outer)
        ++sends->m_sent[request];
}

int ClientCurl::StreamVerbose(QIODevice* device, curl_infotype kind, char* data, size_t size)
{
    // Each request's header block goes out once per send.
    if (kind == CURLINFO_HEADER_OUT && threadSends && size > 0)
        threadSends->add(requestOf(data, size));
    switch (kind) {
    case CURLINFO_TEXT:
    case CURLINFO_HEADER_IN:
    case CURLINFO_HEADER_OUT:
        device->write(QByteArray(data, static_cast<int>(size)).trimmed());
        device->write("\n", 1);
        break;
    default:
        break;
    }
    return 0;
}

int ClientCurl::ProgressFunction(ClientCurl* client, const QUuid& id, double downloadTotal, double downloadNow,
                                 double uploadTotal, double uploadNow)
{
    if (Terminate.load() || Utility::CallStop::raisedHere())
        return AbortTransfer;
    // A body sent whole is left to its answer: the provider may have stored it already.
    if (uploadTotal > 0 && uploadNow < uploadTotal && Utility::TransferStops::isStopped(id))
        return AbortTransfer;

    const quint64 download = byteCount(downloadNow);
    const quint64 upload = byteCount(uploadNow);
    if (download != client->m_lastDownload || upload != client->m_lastUpload) {
        // Counts only grow within one request; a lower count is reported as no increment.
        const quint64 downloadDelta = download > client->m_lastDownload ? download - client->m_lastDownload : 0;
        const quint64 uploadDelta = upload > client->m_lastUpload ? upload - client->m_lastUpload : 0;
        if (id != client->m_progress.id())
            client->m_progress.start(id);
        client->m_progress.add(downloadDelta, uploadDelta);
        // A body that reached its announced size is reported whole at once; the
        // rest waits for flushProgress() after the transfer.
        const quint64 downloadSize = byteCount(downloadTotal);
        const quint64 uploadSize = byteCount(uploadTotal);
        if ((downloadDelta > 0 && downloadSize > 0 && download >= downloadSize)
            || (uploadDelta > 0 && uploadSize > 0 && upload >= uploadSize))
            client->m_progress.flush();
        client->m_lastDownload = download;
        client->m_lastUpload = upload;
        client->m_lastActivity = QDateTime::currentDateTimeUtc();
        return 0;
    }

    const int timeout = Core::GlobalConfig::instance().timeout();
    const qint64 idle = qAbs(client->m_lastActivity.secsTo(QDateTime::currentDateTimeUtc()));
    if (idle > timeout) {
        NrqDebug("NRC").warning() << "Operation too slow. Less than 0 bytes transferred the last" << timeout
                                  << "seconds";
        return AbortTransfer;
    }
    return 0;
}

size_t ClientCurl::StreamReadData(QIODevice* device, char* buffer, size_t size, size_t count)
{
    return StreamReadDataFor(device, buffer, size, count, QUuid());
}

size_t ClientCurl::StreamReadDataFor(QIODevice* device, char* buffer, size_t size, size_t count,
                                     const QUuid& transfer)
{
    const qint64 wanted = static_cast<qint64>(size * count);
    // Asking for nothing must not wait for budget.
    if (wanted <= 0)
        return 0;

    const auto stopped = [&transfer] {
        return stopRequested() || Utility::CallStop::raisedHere() || Utility::TransferStops::isStopped(transfer);
    };
    if (stopped())
        return CURL_READFUNC_ABORT;
    Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
    const qint64 granted = bandwidth ? bandwidth->networkAcquire(wanted, stopped) : wanted;
    // Nothing granted means the stop came while waiting for budget.
    if (granted < 1)
        return CURL_READFUNC_ABORT;

    const qint64 read = device->read(buffer, granted);
    // A read error ends the body early; libcurl reports the short upload.
    return read > 0 ? static_cast<size_t>(read) : 0;
}

void ClientCurl::terminate()
{
    Terminate.exchange(true);
}

bool ClientCurl::stopRequested()
{
    return Terminate.load();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
