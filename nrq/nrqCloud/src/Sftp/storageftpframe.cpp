// The request frame of the SFTP request layer: one retry budget per request, the
// failures of every attempt classified into the cloud exceptions in a fixed order, the
// libcurl trace of a failed attempt logged, and the caller's device put back (or the
// request given up) before the next attempt.

#include "Sftp/storageftpprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientnetwork.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Http/uploadsource.h"
#include "Foundation/Utility/retry.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"
#include "Sftp/sftpcall.h"
#include "Sftp/sftpoutputsink.h"

#include <QBuffer>

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

#include <exception>
#include <list>
#include <string>
#include <system_error>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString RetryName = QStringLiteral("StorageFtpPrivate");
constexpr long FolderPermissions = 0755;

std::list<std::string> commandList(const QStringList& commands)
{
    std::list<std::string> list;
    for (const QString& command : commands) {
        if (!command.isEmpty())
            list.push_back(command.toUtf8().toStdString());
    }
    return list;
}

void logTrace(const QBuffer& trace)
{
    NrqDebug("NRC").warning() << LogMask::trace(trace.data());
}

// Ends the progress of the client's last request. A failed one keeps only the downloaded
// bytes that stay in the output: nothing it sent is stored.
void endProgress(ClientNetwork& client, bool failed, qint64 kept)
{
    if (failed)
        client.settleProgress(static_cast<quint64>(qMax<qint64>(kept, 0)), 0);
    else
        client.flushProgress();
}

} // namespace

void StorageFtpPrivate::perform(SftpCall& call)
{
    if (QIODevice* device = call.device()) {
        call.start = device->pos();
        call.entrySize = device->isSequential() ? 0 : device->size();
    }
    Utility::Retry retry(RetryName, 0, 0);

    while (retry) {
        // No body of a cancelled transfer goes out, nor is one sent again.
        if (call.kind == SftpCall::Upload && Utility::TransferStops::isStopped(call.id))
            throw Exception::Terminated();
        QByteArray traceBytes;
        QBuffer trace(&traceBytes);
        trace.open(QIODevice::WriteOnly);
        std::exception_ptr giveUp;
        try {
            attempt(call, trace);
            return;
        } catch (const Exception::Operation& e) {
            if (!e.retry() || checkRetry(retry))
                throw;
            giveUp = std::current_exception();
        } catch (const Exception::Base& e) {
            NrqDebug("NRC").warning() << "Exception (base):" << e.message();
            logTrace(trace);
            // A failure that says it cannot be repeated is not repeated.
            if (!e.retry() || checkRetry(retry))
                throw;
            giveUp = std::current_exception();
        } catch (const curlpp::LibcurlRuntimeError& e) {
            const int code = static_cast<int>(e.whatCode());
            const QString text = QString::fromUtf8(e.what());
            NrqDebug("NRC").warning() << "Exception (curlpp::LibcurlRuntimeError):" << text;
            logTrace(trace);
            // A cancel is never repeated, nor blamed on the source.
            if (code == CURLE_ABORTED_BY_CALLBACK && Utility::TransferStops::isStopped(call.id))
                throw Exception::Terminated();
            if (call.sourceEndedEarly) {
                // The same source would run dry again: a fault of the input, not of the network.
                NrqDebug("NRC").error() << "Upload stream ended before the announced size:" << call.moved << "of"
                                        << call.size;
                throw Exception::InvalidData(QByteArray());
            }
            // A range that begins past the end of the file asks a longer, earlier one.
            if (code == CURLE_BAD_DOWNLOAD_RESUME && call.kind == SftpCall::GetRange)
                throw Exception::ObjectChanged(0, QByteArray());
            if (code == CURLE_PEER_FAILED_VERIFICATION)
                throw Exception::SslProblem(code, m_knownHosts.refusalMessage(address(), port()));
            if (code == CURLE_LOGIN_DENIED && !m_loginHint.isEmpty())
                throw Exception::InvalidAutorizationAccount(QByteArray(), m_loginHint);
            const QUrl sent = withPort(call.sentUrl());
            // A names-only listing is never repeated.
            if (call.kind == SftpCall::DirListOnly)
                raiseLibcurlError(code, text, call.id, sent);
            onLibcurlRuntimeError(e, retry, false, call.id, sent);
            giveUp = std::make_exception_ptr(Exception::ClientRuntimeError(code, text));
        } catch (const std::system_error& e) {
            NrqDebug("NRC").warning() << "Exception (std::system_error):" << QString::fromLocal8Bit(e.what());
            logTrace(trace);
            if (checkRetry(retry))
                throw Exception::Network(e.code().value(), QString::fromLocal8Bit(e.what()));
            giveUp = std::make_exception_ptr(Exception::Network(e.code().value(), QString::fromLocal8Bit(e.what())));
        } catch (const std::exception& e) {
            NrqDebug("NRC").warning() << "Exception (std):" << QString::fromLatin1(e.what());
            logTrace(trace);
            if (checkRetry(retry))
                throw Exception::Unknown(QString::fromLatin1(e.what()));
            giveUp = std::make_exception_ptr(Exception::Unknown(QString::fromLatin1(e.what())));
        } catch (...) {
            NrqDebug("NRC").warning() << "Exception (unknown)";
            logTrace(trace);
            if (checkRetry(retry))
                throw Exception::Unknown();
            giveUp = std::make_exception_ptr(Exception::Unknown());
        }
        // Never send a source from the middle, never append a second copy to an output.
        if (!call.canRepeat() || !call.rewind()) {
            NrqDebug("NRC").warning() << "Request cannot be repeated: the stream cannot be rewound";
            std::rethrow_exception(giveUp);
        }
        // The failed attempt's bytes go out or are written again from the entry position.
        try {
            endProgress(*client(), true, 0);
        } catch (...) {
            // Progress is advisory; the request goes on.
        }
    }
    throw Exception::Unknown(retry.message());
}

void StorageFtpPrivate::attempt(SftpCall& call, QBuffer& trace)
{
    QByteArray headerBytes;
    QByteArray bodyBytes;
    QBuffer header(&headerBytes);
    QBuffer body(&bodyBytes);
    header.open(QIODevice::WriteOnly);
    body.open(QIODevice::WriteOnly);
    SftpOutputSink sink(call.output);
    // The transfer's id: its cancel ends the body at the next read.
    UploadSource source(call.source, call.size, call.id);
    QIODevice* bodySink = call.kind == SftpCall::Upload || !call.output ? static_cast<QIODevice*>(&body) : &sink;
    ++call.attempts;
    call.moved = 0;
    call.sourceEndedEarly = false;

    // Runs however the attempt ends: the retry needs the bytes moved, the key file goes,
    // and the progress table gets what the coalescing still holds back, or, after a
    // failure, only the bytes that reached the output.
    struct AfterAttempt
    {
        StorageFtpPrivate& self;
        SftpCall& call;
        const SftpOutputSink& sink;
        const UploadSource& source;
        bool succeeded = false;
        ~AfterAttempt()
        {
            call.moved = call.kind == SftpCall::Upload ? source.bytesRead() : sink.written();
            call.sourceEndedEarly = source.endedEarly();
            call.sent = call.sent || (call.kind == SftpCall::Upload && source.bytesRead() > 0);
            try {
                self.endOfTransfer();
                endProgress(*self.client(), !succeeded, call.kind == SftpCall::Upload ? 0 : sink.written());
            } catch (...) {
                // Clean-up and progress are advisory; the attempt's own outcome stands.
            }
        }
    } afterAttempt{*this, call, sink, source};

    NrqDebug("NRC").debug() << "URL:" << LogMask::url(call.sentUrl());
    QSharedPointer<curlpp::Easy> easy = createRequest(call.sentUrl(), bodySink, &header, &trace, call.id);
    switch (call.kind) {
    case SftpCall::Quote:
        easy->setOpt(curlpp::options::NoBody(true));
        easy->setOpt(curlpp::options::FtpCreateMissingDirs(true));
        easy->setOpt(curlpp::OptionTrait<long, CURLOPT_NEW_DIRECTORY_PERMS>(FolderPermissions));
        easy->setOpt(curlpp::options::Quote(commandList(call.commands)));
        break;
    case SftpCall::DirListOnly:
        easy->setOpt(curlpp::OptionTrait<long, CURLOPT_DIRLISTONLY>(1L));
        break;
    case SftpCall::Get:
        // The file's modification time as the read opened it: half of its version.
        easy->setOpt(curlpp::options::FileTime(true));
        break;
    case SftpCall::Stat:
        easy->setOpt(curlpp::options::NoBody(true));
        easy->setOpt(curlpp::options::FileTime(true));
        break;
    case SftpCall::GetRange:
        easy->setOpt(curlpp::options::FileTime(true));
        easy->setOpt(curlpp::options::Range(QStringLiteral("%1-%2").arg(call.first).arg(call.last).toStdString()));
        break;
    case SftpCall::Upload:
        easy->setOpt(curlpp::options::FtpCreateMissingDirs(true));
        easy->setOpt(curlpp::OptionTrait<long, CURLOPT_NEW_DIRECTORY_PERMS>(FolderPermissions));
        easy->setOpt(curlpp::options::Upload(true));
        easy->setOpt(curlpp::options::InfileSizeLarge(static_cast<curl_off_t>(call.size)));
        easy->setOpt(curlpp::options::ReadFunction(
            [&source](char* buffer, size_t size, size_t count) { return source.read(buffer, size, count); }));
        if (!call.postQuote.isEmpty())
            easy->setOpt(curlpp::options::PostQuote(commandList({call.postQuote})));
        break;
    }
    easy->perform();
    header.close();
    trace.close();
    afterAttempt.succeeded = true;
    curl_off_t time = -1;
    curl_easy_getinfo(easy->getHandle(), CURLINFO_FILETIME_T, &time);
    call.fileTime = time;
    if (call.kind == SftpCall::Stat) {
        curl_off_t size = -1;
        curl_easy_getinfo(easy->getHandle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        // libcurl leaves the length of an empty file unknown.
        call.fileSize = qMax<qint64>(0, size);
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
