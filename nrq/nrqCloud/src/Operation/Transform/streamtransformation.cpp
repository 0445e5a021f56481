#include "Operation/Transform/streamtransformation.h"

#include "Exception/exception.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Progress/progressreporter.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <exception>
#include <new>

namespace NRQ {
namespace Cloud {
namespace Operation {

namespace {

// A one-way input with nothing to give yet is asked again after this wait.
constexpr int IdleWaitMs = 20;

QString invalidStream()
{
    return QObject::tr("Invalid data stream");
}

} // namespace

StreamTransformation::StreamTransformation(QIODevice* input, QIODevice* output, quint64 chunkSize, QObject* parent)
    : IOperation(OperationType::StreamTransformation, QVariantMap(), parent)
    , m_input(input)
    , m_output(output)
    , m_chunkSize(std::min(chunkSize, MaxChunkSize))
    , m_clock(&Utility::MonotonicClock::steadyNow)
{
}

StreamTransformation::~StreamTransformation() = default;

QJsonDocument StreamTransformation::makeJob()
{
    QMutexLocker locker(&m_mutex);
    if (m_stage == NotStarted)
        return execJob();
    if (m_stage == Copying)
        copySlice();
    return QJsonDocument();
}

void StreamTransformation::resultJob(const QJsonDocument& result)
{
    QMutexLocker locker(&m_mutex);
    // No job is ever sent, so no answer is expected.
    Q_UNUSED(result)
}

void StreamTransformation::setClock(Utility::MonotonicClock::Now clock)
{
    QMutexLocker locker(&m_mutex);
    m_clock = clock ? std::move(clock) : Utility::MonotonicClock::Now(&Utility::MonotonicClock::steadyNow);
}

QJsonDocument StreamTransformation::execJob()
{
    NrqFullDebug trace("NRC", QStringLiteral("QJsonDocument NRQ::Cloud::Operation::StreamTransformation::execJob()"));
    m_stage = Copying;
    if (m_chunkSize == 0) {
        failWith(ErrorCode::InvalidStream, QObject::tr("The chunk size of a stream copy must be at least one byte"));
        return QJsonDocument();
    }
    if (!m_input || !m_output || !m_input->isOpen() || !m_output->isOpen() || !m_input->isReadable()
        || !m_output->isWritable()) {
        failWith(ErrorCode::InvalidStream, invalidStream());
        return QJsonDocument();
    }
    try {
        m_progress.reset(new Utility::ProgressReporter());
    } catch (...) {
        // Progress is a courtesy: the copy runs without it.
        NrqDebug("NRC").warning() << "StreamTransformation: no progress channel";
    }
    copySlice();
    return QJsonDocument();
}

bool StreamTransformation::copySlice()
{
    const qint64 sliceEnd = m_clock() + SliceMs * Utility::MonotonicClock::NanosecondsPerMillisecond;
    // Every stream of the chain runs here, on the task thread: nothing of it may escape.
    try {
        do {
            if (Api::ClientCurl::stopRequested()) {
                failWith(ErrorCode::Terminated, Api::Exception::Terminated().message());
                return true;
            }
            bool ended = false;
            QString message;
            if (!copyChunk(&ended, &message)) {
                failWith(ErrorCode::InvalidStream, message);
                return true;
            }
            if (ended) {
                m_stage = Finished;
                changeState(Done, QString());
                return true;
            }
        } while (m_clock() < sliceEnd);
    } catch (const NRQ::Exception::Base& error) {
        failWith(ErrorCode::InvalidStream, error.message());
        return true;
    } catch (const std::bad_alloc&) {
        // From the chunk, a stream of the chain or an output that keeps what it is given.
        failWith(ErrorCode::InvalidStream, QObject::tr("Not enough memory to copy the stream"));
        return true;
    } catch (const std::exception& error) {
        failWith(ErrorCode::InvalidStream, QString::fromUtf8(error.what()));
        return true;
    } catch (...) {
        failWith(ErrorCode::InvalidStream, invalidStream());
        return true;
    }
    return false;
}

bool StreamTransformation::copyChunk(bool* ended, QString* message)
{
    // A closed stream reports its end; that is a failure, not the last byte.
    if (!m_input->isOpen() || !m_input->isReadable()) {
        *message = m_input->errorString();
        return false;
    }
    if (!m_output->isOpen() || !m_output->isWritable()) {
        *message = m_output->errorString();
        return false;
    }
    if (m_chunk.isEmpty())
        m_chunk.resize(static_cast<int>(m_chunkSize));
    // Read first: a one-way input reports its end whenever nothing waits in it.
    const qint64 got = m_input->read(m_chunk.data(), m_chunk.size());
    if (got < 0 || !m_input->isOpen()) {
        *message = m_input->errorString();
        return false;
    }
    if (got == 0) {
        if (m_input->isSequential() && m_input->waitForReadyRead(IdleWaitMs))
            return true;
        if (m_input->atEnd()) {
            *ended = true;
            return true;
        }
        // Nothing yet but not at its end: asked again after a short wait.
        QThread::msleep(IdleWaitMs);
        return true;
    }
    if (m_progress)
        m_progress->update(id(), quint64(got), 0);
    // A short write is asked for the rest: only a write that fails tells why.
    qint64 put = 0;
    while (put < got) {
        const qint64 step = m_output->write(m_chunk.constData() + put, got - put);
        if (step <= 0) {
            NrqDebug("NRC").error() << "Error on wrtite to out stream, message:" << m_output->errorString();
            *message = m_output->errorString();
            return false;
        }
        put += step;
    }
    return true;
}

void StreamTransformation::failWith(int code, const QString& message)
{
    NrqDebug("NRC").warning() << "StreamTransformation:" << message;
    m_stage = Failed;
    fail(code, message.isEmpty() ? invalidStream() : message);
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
