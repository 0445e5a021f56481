#include "Foundation/Http/uploadsource.h"

#include "Foundation/Http/clientcurl.h"

#include <curl/curl.h>

namespace NRQ {
namespace Cloud {
namespace Api {

UploadSource::UploadSource(QIODevice* device, qint64 size, const QUuid& transfer)
    : m_device(device)
    , m_left(size)
    , m_transfer(transfer)
{
}

size_t UploadSource::read(char* buffer, size_t size, size_t count)
{
    const qint64 wanted = qMin(static_cast<qint64>(size * count), m_left);
    if (wanted <= 0 || !m_device)
        return 0;
    const size_t got = ClientCurl::StreamReadDataFor(m_device, buffer, 1, static_cast<size_t>(wanted), m_transfer);
    if (got == CURL_READFUNC_ABORT)
        return CURL_READFUNC_ABORT;
    if (got == 0) {
        // libcurl would wait for the missing bytes until the server gives up.
        m_ended = true;
        return CURL_READFUNC_ABORT;
    }
    if (got > static_cast<size_t>(wanted))
        return CURL_READFUNC_ABORT;
    m_left -= static_cast<qint64>(got);
    m_read += static_cast<qint64>(got);
    return got;
}

qint64 UploadSource::bytesRead() const
{
    return m_read;
}

bool UploadSource::endedEarly() const
{
    return m_ended;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
