#include "Foundation/Http/cloudhttpprivate.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clienthttp.h"
#include "Foundation/Http/curlerrormapping.h"
#include "Foundation/Http/downloadsink.h"
#include "Foundation/Http/httpcall.h"
#include "Foundation/Http/httpheaders.h"
#include "Foundation/Http/httpobjectversion.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Http/retrydecision.h"
#include "Foundation/Http/uploadsource.h"
#include "Foundation/Http/verbrules.h"
#include "Foundation/Records/objectversion.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QCoreApplication>

#include <curl/curl.h>
#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

#include <algorithm>
#include <atomic>
#include <system_error>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

using Headers = QMap<QByteArray, QByteArray>;

const char* const ContentLength = "Content-Length";
// libcurl's own upload buffer size, kept while a speed limit asks for small steps.
constexpr qint64 DefaultUploadBuffer = 64 * 1024;

// Larger reads of the body mean fewer system calls and callbacks per byte sent.
long uploadBufferSize()
{
    const Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
    const qint64 step = bandwidth ? bandwidth->networkStep() : Utility::Bandwidth::UnlimitedStep;
    return static_cast<long>(std::max(step, DefaultUploadBuffer));
}

// Ends the progress of the client's last request. A failed one keeps only the downloaded
// bytes that stay in the destination: nothing it sent is stored.
void endProgress(ClientHttp& client, bool failed, qint64 kept)
{
    try {
        if (failed)
            client.settleProgress(static_cast<quint64>(qMax<qint64>(kept, 0)), 0);
        else
            client.flushProgress();
    } catch (...) {
        // Progress is advisory; the transfer's own outcome stands.
    }
}

// The header must state the bytes really sent, whatever letter case the caller used.
void setContentLength(Headers& headers, qint64 size)
{
    for (auto it = headers.begin(); it != headers.end();) {
        if (it.key().compare(ContentLength, Qt::CaseInsensitive) == 0)
            it = headers.erase(it);
        else
            ++it;
    }
    headers.insert(ContentLength, QByteArray::number(size));
}

} // namespace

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

void CloudHttp::CloudHttpPrivate::setVersionHeader(const QByteArray& name)
{
    m_versionHeader = name;
}

ClientHttp& CloudHttp::CloudHttpPrivate::client() const
{
    return *m_client;
}

std::list<std::string> CloudHttp::CloudHttpPrivate::toCurlHeaderList(const Headers& headers)
{
    return HttpHeaders::toCurlList(headers);
}

Headers CloudHttp::CloudHttpPrivate::parseResponseHeaders(const QByteArray& bytes)
{
    return HttpHeaders::parse(bytes);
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
    HttpCall call(GET, url, headers);
    call.download = device;
    call.id = id;
    call.start = device->pos();
    call.entrySize = device->isSequential() ? 0 : device->size();
    if (!HttpHeaders::range(headers, &call.rangeFirst, &call.rangeLength))
        call.rangeLength = -1;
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
    HttpCall call(PUT, url, headers);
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
    HttpCall call(POST, url, headers);
    call.upload = device.data();
    call.size = size;
    call.id = id;
    call.start = device->pos();
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::delete_(const QUrl& url, Headers& headers)
{
    HttpCall call(DELETE, url, headers);
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::head(const QUrl& url, Headers& headers)
{
    HttpCall call(HEAD, url, headers);
    return perform(call);
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::perform(HttpCall& call)
{
    RetryDecision retry(call);
    std::atomic<quint64>& failures = VerbRules::failures(call.verb);
    // What the last failed attempt met: a stop in the pause before the next one ends the
    // request with it, so that the caller still hears what the storage answered.
    QString lastFailure;

    for (bool again = false;; again = true) {
        // The failed attempt's bytes go out or are written again from the start position.
        if (again)
            endProgress(*m_client, true, 0);
        // No body of a cancelled transfer goes out, nor is one sent again; nothing of a
        // stopped call is.
        if (Utility::CallStop::raisedHere()
            || (VerbRules::sendsBody(call.verb) && Utility::TransferStops::isStopped(call.id)))
            throw Exception::Terminated(lastFailure);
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
            lastFailure = e.message();
            if (!e.retry() || !retry.next())
                throw;
        } catch (const Exception::Base& e) {
            NrqDebug("NRC").warning() << "Exception (base):" << e.message();
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            lastFailure = e.message();
            if (!retry.next())
                throw;
        } catch (const curlpp::LibcurlRuntimeError& e) {
            NrqDebug("NRC").warning() << "Exception (curlpp::LibcurlRuntimeError):" << CurlErrorMapping::text(e);
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            try {
                CurlErrorMapping::handle(e, call, retry, VerbRules::retriesTimeout(call.verb));
            } catch (const Exception::Terminated&) {
                throw Exception::Terminated(lastFailure);
            }
            lastFailure = e.whatCode() == CURLE_ABORTED_BY_CALLBACK ? CurlErrorMapping::stallMessage()
                                                                    : CurlErrorMapping::text(e);
        } catch (const std::system_error& e) {
            NrqDebug("NRC").warning() << "Exception (std::system_error):" << QString::fromLocal8Bit(e.what());
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            lastFailure = QString::fromLocal8Bit(e.what());
            if (!retry.next())
                throw Exception::Network(e.code().value(), QString::fromLocal8Bit(e.what()));
        } catch (const std::exception& e) {
            NrqDebug("NRC").warning() << "Exception (std):" << QString::fromUtf8(e.what());
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            lastFailure = QString::fromUtf8(e.what());
            if (!retry.next()) {
                const QString what = QString::fromUtf8(e.what());
                // A failure never reaches the user without words.
                if (what.trimmed().isEmpty())
                    throw Exception::Unknown();
                throw Exception::Unknown(what);
            }
        } catch (...) {
            NrqDebug("NRC").warning() << "Exception (unknown)";
            NrqDebug("NRC").warning() << LogMask::trace(traceBytes);
            ++failures;
            if (!retry.next())
                throw Exception::Unknown();
        }
    }
}

CloudHttp::CloudHttpPrivate::Response CloudHttp::CloudHttpPrivate::attempt(HttpCall& call, QBuffer* trace)
{
    QByteArray headerBytes;
    QByteArray bodyBytes;
    QBuffer header(&headerBytes);
    QBuffer body(&bodyBytes);
    header.open(QIODevice::WriteOnly);
    body.open(QIODevice::WriteOnly);
    call.moved = 0;
    call.shortBody = false;
    if (call.verb == GET)
        ObjectVersion::forgetAnswered();

    ++VerbRules::attempts(call.verb);
    NrqDebug("NRC").debug() << "URL:" << LogMask::url(call.url);
    Utility::CallStop::noteAddress(call.url);

    const bool upload = VerbRules::sendsBody(call.verb);
    if (upload)
        setContentLength(call.headers, call.size);
    const std::list<std::string> headerList = HttpHeaders::toCurlList(call.headers);

    DownloadSink sink(call.download, call.rangeLength, call.rangeFirst == 0);
    QIODevice* bodySink = call.verb == GET ? static_cast<QIODevice*>(&sink) : &body;
    QSharedPointer<curlpp::Easy> easy = m_client->item(bodySink, &header, trace, call.progressId());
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

    UploadSource source;
    if (upload) {
        source = UploadSource(call.upload, call.size, call.id);
        easy->setOpt(curlpp::options::InfileSizeLarge(static_cast<curl_off_t>(call.size)));
        easy->setOpt(curlpp::OptionTrait<long, CURLOPT_UPLOAD_BUFFERSIZE>(uploadBufferSize()));
        if (call.verb == POST)
            // Without it libcurl would send a POST from a read callback chunked.
            easy->setOpt(curlpp::options::PostFieldSizeLarge(static_cast<curl_off_t>(call.size)));
        easy->setOpt(curlpp::options::ReadFunction(
            [&source](char* buffer, size_t size, size_t count) { return source.read(buffer, size, count); }));
    }
    if (call.verb == HEAD)
        easy->setOpt(curlpp::options::NoBody(true));

    // Runs however the transfer ends: the retry decision needs the bytes moved, and
    // the progress table the count the coalescing still holds back, or, after a
    // failure, only the bytes that reached the destination.
    struct AfterTransfer
    {
        HttpCall& call;
        const DownloadSink& sink;
        const UploadSource& source;
        ClientHttp& client;
        CURL* handle;
        const QByteArray& replyHead;
        const QByteArray& versionHeader;
        bool succeeded = false;
        ~AfterTransfer()
        {
            call.moved = call.verb == GET ? sink.written() : source.bytesRead();
            call.shortBody = source.endedEarly();
            call.writeFailure = sink.writeFailure();
            endProgress(client, !succeeded, call.verb == GET ? sink.written() : 0);
            // The bytes a cut download leaves are of the version its answer named.
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            if (call.verb == GET && sink.written() > 0 && VerbRules::isSuccess(GET, status))
                HttpObjectVersion::noteAnswer(HttpHeaders::parse(replyHead), versionHeader);
        }
    } afterTransfer{call, sink, source, *m_client, easy->getHandle(), headerBytes, m_versionHeader};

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

    const Headers responseHeaders = HttpHeaders::parse(headerBytes);
    if (call.verb == GET)
        call.checkDownloadStatus(static_cast<int>(status), sink.errorBody());
    if (VerbRules::isSuccess(call.verb, status)) {
        afterTransfer.succeeded = true;
        return Response(call.verb == GET ? QByteArray() : bodyBytes, responseHeaders);
    }

    const QByteArray& errorBody = call.verb == GET ? sink.errorBody() : bodyBytes;
    exceptionFactory(call.headers, responseHeaders, static_cast<int>(status), errorBody);
    // An override that returns would repeat the request without a reason; fall back.
    CloudHttpPrivate::exceptionFactory(call.headers, responseHeaders, static_cast<int>(status), errorBody);
    return Response();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
