#include "Foundation/Http/downloadsink.h"

#include "Foundation/Http/verbrules.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

DownloadSink::DownloadSink(QIODevice* target, qint64 rangeLength, bool fromStart)
    : m_target(target)
    , m_rangeLength(rangeLength)
    , m_fromStart(fromStart)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void DownloadSink::setHandle(CURL* handle)
{
    m_handle = handle;
}

bool DownloadSink::isSequential() const
{
    return true;
}

qint64 DownloadSink::written() const
{
    return m_written;
}

const QByteArray& DownloadSink::errorBody() const
{
    return m_errorBody;
}

const QString& DownloadSink::writeFailure() const
{
    return m_writeFailure;
}

qint64 DownloadSink::readData(char*, qint64)
{
    return -1;
}

qint64 DownloadSink::writeData(const char* data, qint64 length)
{
    long status = 0;
    if (m_handle)
        curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    // A whole object (200) answers a range only from the first byte: elsewhere its bytes
    // would land where the range's should.
    const bool body = VerbRules::isSuccess(CloudHttp::CloudHttpPrivate::GET, status)
                      && (m_rangeLength < 0 || m_fromStart || status == 206);
    if (body) {
        // Nothing past the range's end: the device holds other bytes there.
        const qint64 room = m_rangeLength < 0 ? length : qBound<qint64>(0, m_rangeLength - m_written, length);
        // A short write is asked for the rest: only a write that fails tells why.
        qint64 done = 0;
        while (done < room) {
            const qint64 step = m_target->write(data + done, room - done);
            if (step <= 0) {
                if (step < 0 && m_writeFailure.isEmpty())
                    m_writeFailure = m_target->errorString();
                break;
            }
            done += step;
        }
        m_written += done;
        if (done < room)
            return done;
        if (room < length && !m_excessTold) {
            m_excessTold = true;
            NrqDebug("NRC").warning() << "Download reply longer than the range asked for; the rest is dropped, range:"
                                      << m_rangeLength;
        }
        return length;
    }
    // Drained beyond the bound but not kept.
    const qint64 room = MaxErrorBody - m_errorBody.size();
    if (room > 0)
        m_errorBody.append(data, static_cast<int>(qMin(room, length)));
    return length;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
