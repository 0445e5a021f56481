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
        const qint64 done = m_target->write(data, length);
        if (done > 0)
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
