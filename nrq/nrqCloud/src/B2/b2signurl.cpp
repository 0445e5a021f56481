// Shared links through the retry loop; the private part does the signing.

#include "B2/cloudbackblaze.h"

#include "B2/b2retryloop.h"
#include "B2/cloudbackblazeprivate.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

QString CloudBackBlaze::signUrl(const QString& container, const QString& path, bool useSsl, const QDateTime& expires)
{
    QString link;
    B2RetryLoop loop(*d, Exception::PermissionError::Read);
    loop.onUnauthorized([this] { d->resetUploadUrl(); });
    if (!loop.run([&] { link = d->signUrl(container, path, useSsl, expires); })) {
        NrqDebug("NRC").warning() << "B2 shared link not made:" << loop.message();
        return QString();
    }
    return link;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
