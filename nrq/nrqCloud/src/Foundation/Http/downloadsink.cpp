#include "Foundation/Http/downloadsink.h"

#include "Foundation/Http/verbrules.h"

namespace NRQ {
namespace Cloud {
namespace Api {

DownloadSink::DownloadSink(QIODevice* target)
    : m_target(target)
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
    if (VerbRules::isSuccess(CloudHttp::CloudHttpPrivate::GET, status)) {
        // A short write is asked for the rest: only a write that fails tells why.
        qint64 done = 0;
        while (done < length) {
            const qint64 step = m_target->write(data + done, length - done);
            if (step <= 0) {
                if (step < 0 && m_writeFailure.isEmpty())
                    m_writeFailure = m_target->errorString();
                break;
            }
            done += step;
        }
        m_written += done;
        return done;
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
