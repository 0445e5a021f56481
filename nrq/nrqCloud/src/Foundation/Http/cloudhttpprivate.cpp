#include "Foundation/Http/cloudhttpprivate.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clienthttp.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Utility/retry.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>

#include <curl/curl.h>
#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

#include <atomic>
#include <system_error>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Headers = QMap<QByteArray, QByteArray>;

const char* const ContentLength = "Content-Length";

// An error reply of a download is kept apart from the caller's device; beyond
// this size it is drained but not kept.
constexpr int MaxErrorBody = 1 << 20;

bool isSuccess(CloudHttp::CloudHttpPrivate::RequestType verb, long status)
{
    switch (verb) {
    case CloudHttp::CloudHttpPrivate::GET:
        return status == 200 || status == 206;
    case CloudHttp::CloudHttpPrivate::PUT:
    case CloudHttp::CloudHttpPrivate::POST:
        return status == 200 || status == 201 || status == 202;
    case CloudHttp::CloudHttpPrivate::DELETE:
        return status == 200;
    case CloudHttp::CloudHttpPrivate::HEAD:
        return status == 200 || status == 204;
    }
    return false;
}

std::atomic<quint64>& attemptCounter(CloudHttp::CloudHttpPrivate::RequestType verb)
{
    switch (verb) {
    case CloudHttp::CloudHttpPrivate::GET: return ClientCurl::CountGet;
    case CloudHttp::CloudHttpPrivate::PUT: return ClientCurl::CountPut;
    case CloudHttp::CloudHttpPrivate::POST: return ClientCurl::CountPost;
    case CloudHttp::CloudHttpPrivate::DELETE: return ClientCurl::CountDelete;
    case CloudHttp::CloudHttpPrivate::HEAD: break;
    }
    return ClientCurl::CountHead;
}

std::atomic<quint64>& failureCounter(CloudHttp::CloudHttpPrivate::RequestType verb)
{
    switch (verb) {
    case CloudHttp::CloudHttpPrivate::GET: return ClientCurl::CountGetError;
    case CloudHttp::CloudHttpPrivate::PUT: return ClientCurl::CountPutError;
    case CloudHttp::CloudHttpPrivate::POST: return ClientCurl::CountPostError;
    case CloudHttp::CloudHttpPrivate::DELETE: return ClientCurl::CountDeleteError;
    case CloudHttp::CloudHttpPrivate::HEAD: break;
    }
    return ClientCurl::CountHeadError;
}

// Header names and values end at a zero byte; a line break would start a header of its own.
QByteArray headerText(const QByteArray& text)
{
    int end = text.size();
    for (const char stop : {'\0', '\r', '\n'}) {
        const int at = text.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return text.left(end);
}

// Body sink of a download: writes into the caller's device only while the reply's
// status is a success of GET, so an error reply never lands in the destination.
class DownloadSink : public QIODevice
{
public:
    explicit DownloadSink(QIODevice* target)
        : m_target(target)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    void setHandle(CURL* handle) { m_handle = handle; }
    bool isSequential() const override { return true; }

    qint64 written() const { return m_written; }
    const QByteArray& errorBody() const { return m_errorBody; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 length) override
    {
        long status = 0;
        if (m_handle)
            curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
        if (isSuccess(CloudHttp::CloudHttpPrivate::GET, status)) {
            const qint64 done = m_target->write(data, length);
            if (done > 0)
                m_written += done;
            return done;
        }
        const qint64 room = MaxErrorBody - m_errorBody.size();
        if (room > 0)
            m_errorBody.append(data, static_cast<int>(qMin(room, length)));
        return length;
    }

private:
    QIODevice* m_target;
    CURL* m_handle = nullptr;
    qint64 m_written = 0;
    QByteArray m_errorBody;
};

// Upload source of one attempt: never hands libcurl more than the announced size.
struct BoundedUpload
{
    QIODevice* device = nullptr;
    qint64 left = 0;
    qint64 read = 0;
    bool ended = false; // the device ran dry before the announced size

    size_t operator()(char* buffer, size_t size, size_t count)
    {
        const qint64 wanted = qMin(static_cast<qint64>(size * count), left);
        if (wanted <= 0)
            return 0;
        const size_t got = ClientCurl::StreamReadData(device, buffer, 1, static_cast<size_t>(wanted));
        if (got == 0) {
            // libcurl would wait for the missing bytes until the server gives up.
            ended = true;
            return CURL_READFUNC_ABORT;
        }
        if (got > static_cast<size_t>(wanted))
            return CURL_READFUNC_ABORT;
        left -= static_cast<qint64>(got);
        read += static_cast<qint64>(got);
        return got;
    }
};

QString stallMessage()
{
    return QCoreApplication::translate("QObject", "Operation too slow. Less than 0 bytes transferred the last %1seconds")
        .arg(Core::GlobalConfig::instance().timeout());
}

} // namespace

struct CloudHttp::CloudHttpPrivate::Call
{
    Call(RequestType type, const QUrl& address, Headers& requestHeaders)
        : verb(type)
        , url(address)
        , headers(requestHeaders)
    {
    }

    RequestType verb;
    const QUrl& url;
    Headers& headers;
    QIODevice* download = nullptr; // get: the caller's destination
    QIODevice* upload = nullptr;   // put, post: the body
    qint64 size = 0;
    QUuid id;
    qint64 start = 0;     // device position at entry
    qint64 entrySize = 0; // get: device size at entry, never cut below it
    qint64 moved = 0;     // bytes the last attempt took from or gave to the device
    bool shortBody = false; // the last attempt's body device ended before size
};

CloudHttp::CloudHttpPrivate::CloudHttpPrivate()
    : m_client(new ClientHttp)
{
    // Verify servers from the start; setConfig then applies the configured choice.
    setSslVerifyPeer(true);
}

CloudHttp::CloudHttpPrivate::~CloudHttpPrivate()
{
    delete m_client;
}

bool CloudHttp::CloudHttpPrivate::setConfig(const QVariantMap& config)
{
    Q_UNUSED(config)
    setSslVerifyPeer(Core::GlobalConfig::instance().sslEnableVerifyPeer());
    return true;
}

void CloudHttp::CloudHttpPrivate::exceptionFactory(const Headers& requestHeaders, const Headers& responseHeaders,
                                                   int status, const QByteArray& body)
{
    Q_UNUSED(requestHeaders)
    Q_UNUSED(responseHeaders)
    throw Exception::Operation(status, body, QCoreApplication::translate("QObject", "Unknown operation (http) error"),
                               true);
}

void CloudHttp::CloudHttpPrivate::setEndpoint(const QUrl& endpoint)
{
    m_endpoint = endpoint;
}

const QUrl& CloudHttp::CloudHttpPrivate::endpoint() const
{
    return m_endpoint;
}

QString CloudHttp::CloudHttpPrivate::requestType2String(RequestType type)
{
    switch (type) {
    case GET: return QStringLiteral("GET");
    case PUT: return QStringLiteral("PUT");
    case POST: return QStringLiteral("POST");
    case DELETE: return QStringLiteral("DELETE");
    case HEAD: return QStringLiteral("HEAD");
    }
    return QString();
}

void CloudHttp::CloudHttpPrivate::setSslVerifyPeer(bool verify)
{
    if (!verify)
        m_client->setSslVerifyState(ClientHttp::VerifyNone);
    else
        m_client->setSslVerifyState(Core::GlobalConfig::instance().useRvm() ? ClientHttp::VerifyPeerService
                                                                             : ClientHttp::VerifyPeer);
}

QPair<quint64, quint64> CloudHttp::CloudHttpPrivate::requestGetCount()
{
    return qMakePair(ClientCurl::CountGet.load(), ClientCurl::CountGetError.load());
}

QPair<quint64, quint64> CloudHttp::CloudHttpPrivate::requestPutCount()
{
    return qMakePair(ClientCurl::CountPut.load(), ClientCurl::CountPutError.load());
}

QPair<quint64, quint64> CloudHttp::CloudHttpPrivate::requestPostCount()
{
    return qMakePair(ClientCurl::CountPost.load(), ClientCurl::CountPostError.load());
}

QPair<quint64, quint64> CloudHttp::CloudHttpPrivate::requestDeleteCount()
{
    return qMakePair(ClientCurl::CountDelete.load(), ClientCurl::CountDeleteError.load());
}

QPair<quint64, quint64> CloudHttp::CloudHttpPrivate::requestHeadCount()
{
    return qMakePair(ClientCurl::CountHead.load(), ClientCurl::CountHeadError.load());
}

ClientHttp& CloudHttp::CloudHttpPrivate::client() const
{
    return *m_client;
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::get(const QUrl& url, Headers& headers,
                                                                       QByteArray& body, const QUuid& id)
{
    // The array holds exactly the response afterwards, never an old tail.
    body.clear();
    QBuffer buffer(&body);
    buffer.open(QIODevice::ReadWrite);
    return get(url, headers, &buffer, id);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::get(const QUrl& url, Headers& headers,
                                                                       QIODevice* device, const QUuid& id)
{
    if (!device) {
        NrqDebug("NRC").error() << "Error on get operation: no destination stream";
        throw Exception::DataWritingError();
    }
    Call call(GET, url, headers);
    call.download = device;
    call.id = id;
    call.start = device->pos();
    call.entrySize = device->isSequential() ? 0 : device->size();
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::put(const QUrl& url, Headers& headers,
                                                                       const QByteArray& data, const QUuid& id)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return put(url, headers, buffer, data.size(), id);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::put(const QUrl& url, Headers& headers,
                                                                       QSharedPointer<QIODevice> device,
                                                                       qint64 size, const QUuid& id)
{
    if (!device || size < 0 || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
        NrqDebug("NRC").error() << "Error open stream. to put operation";
        throw Exception::InvalidData(QByteArray());
    }
    Call call(PUT, url, headers);
    call.upload = device.data();
    call.size = size;
    call.id = id;
    call.start = device->pos();
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::post(const QUrl& url, Headers& headers,
                                                                        const QByteArray& data, const QUuid& id)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return post(url, headers, buffer, data.size(), id);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::post(const QUrl& url, Headers& headers,
                                                                        QSharedPointer<QIODevice> device,
                                                                        qint64 size, const QUuid& id)
{
    if (!device || size < 0 || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) {
        NrqDebug("NRC").error() << "Error on open stream for post operation";
        throw Exception::InvalidData(QByteArray());
    }
    Call call(POST, url, headers);
    call.upload = device.data();
    call.size = size;
    call.id = id;
    call.start = device->pos();
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::delete_(const QUrl& url, Headers& headers)
{
    Call call(DELETE, url, headers);
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::head(const QUrl& url, Headers& headers)
{
    Call call(HEAD, url, headers);
    return perform(call);
}

std::list<std::string> CloudHttp::CloudHttpPrivate::toCurlHeaderList(const Headers& headers)
{
    std::list<std::string> lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = headerText(it.key());
        if (name.isEmpty())
            continue;
        // An empty value gives "Name: ", which libcurl does not send and which also
        // suppresses libcurl's own header of that name.
        const QString line = QStringLiteral("%1: %2").arg(QString::fromUtf8(name), QString::fromUtf8(headerText(it.value())));
        lines.push_back(line.toUtf8().toStdString());
    }
    return lines;
}

Headers CloudHttp::CloudHttpPrivate::parseResponseHeaders(const QByteArray& bytes)
{
    Headers result;
    QByteArray lastKey;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!lastKey.isEmpty() && !line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            // A folded line continues the header above it; a colon in it is not a new name.
            const QByteArray more = line.trimmed();
            if (!more.isEmpty()) {
                QByteArray& value = result[lastKey];
                value = value.isEmpty() ? more : value + ' ' + more;
            }
            continue;
        }
        const int colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
        if (name.isEmpty()) {
            lastKey.clear();
            continue;
        }
        result.insert(name, line.mid(colon + 1).trimmed());
        lastKey = name;
    }
    return result;
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::perform(Call& call)
{
    Utility::Retry retry(QStringLiteral("CloudHttpPrivate"), 0, 0);
    std::atomic<quint64>& failures = failureCounter(call.verb);

    for (;;) {
        QByteArray traceBytes;
        QBuffer trace(&traceBytes);
        trace.open(QIODevice::WriteOnly);
        try {
            return attempt(call, &trace);
        } catch (const Exception::Operation& e) {
            if (e.code() >= 400) {
                NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
                ++failures;
            }
            if (!e.retry() || !nextAttempt(call, retry))
                throw;
        } catch (const Exception::Base& e) {
            NrqDebug("NRC").warning() << "Exception (base):" << e.message();
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            if (!nextAttempt(call, retry))
                throw;
        } catch (const curlpp::LibcurlRuntimeError& e) {
            NrqDebug("NRC").warning() << "Exception (curlpp::LibcurlRuntimeError):" << QString::fromUtf8(e.what());
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            onLibcurlError(call, e, retry, call.verb != GET);
        } catch (const std::system_error& e) {
            NrqDebug("NRC").warning() << "Exception (std::system_error):" << QString::fromLocal8Bit(e.what());
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            if (!nextAttempt(call, retry))
                throw Exception::Network(e.code().value(), QString::fromLocal8Bit(e.what()));
        } catch (const std::exception& e) {
            NrqDebug("NRC").warning() << "Exception (std):" << QString::fromUtf8(e.what());
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            if (!nextAttempt(call, retry))
                throw Exception::Unknown(QString::fromUtf8(e.what()));
        } catch (...) {
            NrqDebug("NRC").warning() << "Exception (unknown)";
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            if (!nextAttempt(call, retry))
                throw Exception::Unknown();
        }
    }
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::attempt(Call& call, QBuffer* trace)
{
    QByteArray headerBytes;
    QByteArray bodyBytes;
    QBuffer header(&headerBytes);
    QBuffer body(&bodyBytes);
    header.open(QIODevice::WriteOnly);
    body.open(QIODevice::WriteOnly);
    call.moved = 0;
    call.shortBody = false;

    ++attemptCounter(call.verb);
    NrqDebug("NRC").debug() << "URL:" << LogMask::url(call.url);

    const bool upload = call.verb == PUT || call.verb == POST;
    if (upload) {
        // The header must state the bytes really sent, whatever letter case the caller used.
        for (auto it = call.headers.begin(); it != call.headers.end();) {
            if (it.key().compare(ContentLength, Qt::CaseInsensitive) == 0)
                it = call.headers.erase(it);
            else
                ++it;
        }
        call.headers.insert(ContentLength, QByteArray::number(call.size));
    }
    const std::list<std::string> headerList = toCurlHeaderList(call.headers);

    DownloadSink sink(call.download);
    QIODevice* bodySink = call.verb == GET ? static_cast<QIODevice*>(&sink) : &body;
    const QUuid id = (call.verb == DELETE || call.verb == HEAD) ? QUuid() : call.id;
    QSharedPointer<curlpp::Easy> easy = m_client->item(bodySink, &header, trace, id);
    sink.setHandle(easy->getHandle());

    easy->setOpt(curlpp::options::Url(call.url.toString(QUrl::FullyEncoded).toUtf8().toStdString()));
    switch (call.verb) {
    case GET: easy->setOpt(curlpp::options::HttpGet(true)); break;
    case PUT: easy->setOpt(curlpp::options::Upload(true)); break;
    case POST: easy->setOpt(curlpp::options::Post(true)); break;
    case DELETE: easy->setOpt(curlpp::options::CustomRequest("DELETE")); break;
    case HEAD: easy->setOpt(curlpp::options::CustomRequest("HEAD")); break;
    }
    easy->setOpt(curlpp::options::HttpHeader(headerList));

    BoundedUpload source;
    if (upload) {
        source.device = call.upload;
        source.left = call.size;
        easy->setOpt(curlpp::options::InfileSizeLarge(static_cast<curl_off_t>(call.size)));
        if (call.verb == POST)
            // Without it libcurl would send a POST from a read callback chunked.
            easy->setOpt(curlpp::options::PostFieldSizeLarge(static_cast<curl_off_t>(call.size)));
        easy->setOpt(curlpp::options::ReadFunction(
            [&source](char* buffer, size_t size, size_t count) { return source(buffer, size, count); }));
    }
    if (call.verb == HEAD)
        easy->setOpt(curlpp::options::NoBody(true));

    struct MovedBytes
    {
        Call& call;
        const DownloadSink& sink;
        const BoundedUpload& source;
        ~MovedBytes()
        {
            call.moved = call.verb == GET ? sink.written() : source.read;
            call.shortBody = source.ended;
        }
    } movedBytes{call, sink, source};

    easy->perform();

    header.close();
    body.close();
    trace->close();

    long status = 0;
    curl_easy_getinfo(easy->getHandle(), CURLINFO_RESPONSE_CODE, &status);
    NrqDebug("NRC").debug() << "status:" << status;
    // Masking costs a pass over the trace; skip it when debug lines go nowhere.
    if (nrqLogDebug().isDebugEnabled())
        NrqDebug("NRC").debug() << LogMask::trace(trace->data());

    const Headers responseHeaders = parseResponseHeaders(headerBytes);
    if (isSuccess(call.verb, status))
        return Response(call.verb == GET ? QByteArray() : bodyBytes, responseHeaders);

    const QByteArray& errorBody = call.verb == GET ? sink.errorBody() : bodyBytes;
    exceptionFactory(call.headers, responseHeaders, static_cast<int>(status), errorBody);
    // An override that returns would repeat the request without a reason; fall back.
    CloudHttpPrivate::exceptionFactory(call.headers, responseHeaders, static_cast<int>(status), errorBody);
    return Response();
}

bool CloudHttp::CloudHttpPrivate::nextAttempt(Call& call, Utility::Retry& retry)
{
    QIODevice* device = call.verb == GET ? call.download : call.upload;
    const bool rewind = device && call.moved > 0;
    if (rewind && device->isSequential()) {
        // The bytes already taken or given cannot be repeated on such a device.
        NrqDebug("NRC").warning() << "Request cannot be repeated: the stream cannot be rewound";
        return false;
    }
    retry.retry();
    if (!retry)
        return false;
    if (!rewind)
        return true;
    if (!device->seek(call.start)) {
        NrqDebug("NRC").warning() << "Request cannot be repeated: the stream cannot be rewound";
        return false;
    }
    if (call.verb == GET) {
        // Cut away what the failed attempt wrote, never what the caller had before.
        const qint64 keep = qMax(call.start, call.entrySize);
        if (auto* buffer = qobject_cast<QBuffer*>(device)) {
            if (buffer->size() > keep)
                buffer->buffer().resize(static_cast<int>(keep));
        } else if (auto* file = qobject_cast<QFileDevice*>(device)) {
            if (file->size() > keep)
                file->resize(keep);
        }
    }
    return true;
}

void CloudHttp::CloudHttpPrivate::onLibcurlError(Call& call, const curlpp::LibcurlRuntimeError& error,
                                                 Utility::Retry& retry, bool retryTimeout)
{
    const int code = static_cast<int>(error.whatCode());
    const QString text = QString::fromUtf8(error.what());
    NrqDebug("NRC").warning() << "Exception (curlpp::LibcurlRuntimeError):" << text << "code:" << code;

    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        if (!nextAttempt(call, retry))
            throw Exception::Network(code, text);
        return;
    case CURLE_OPERATION_TIMEDOUT:
        if (!retryTimeout || !nextAttempt(call, retry))
            throw Exception::Network(code, text);
        return;
    case CURLE_WRITE_ERROR:
        throw Exception::DataWritingError(text);
    case CURLE_ABORTED_BY_CALLBACK:
        if (ClientCurl::Terminate.load())
            throw Exception::Terminated();
        if (call.shortBody) {
            // The same device would run dry again: a fault of the input, not of the network.
            NrqDebug("NRC").error() << "Upload stream ended before the announced size:" << call.moved << "of"
                                    << call.size;
            throw Exception::InvalidData(QByteArray());
        }
        if (!nextAttempt(call, retry))
            throw Exception::Network(CURLE_OPERATION_TIMEDOUT, stallMessage());
        return;
    case CURLE_PEER_FAILED_VERIFICATION:
        throw Exception::SslProblem(code, text);
    default:
        NrqDebug("NRC").warning() << "Unknown CURL exception: code:" << code << "message:" << text;
        if (!nextAttempt(call, retry))
            throw Exception::Unknown(text);
        return;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
