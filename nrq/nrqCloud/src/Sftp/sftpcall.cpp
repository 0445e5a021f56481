#include "Sftp/sftpcall.h"

#include <QBuffer>
#include <QFileDevice>

namespace NRQ {
namespace Cloud {
namespace Api {

SftpCall::SftpCall(Kind type, const QUrl& address)
    : kind(type)
    , url(address)
{
}

QIODevice* SftpCall::device() const
{
    return kind == Upload ? source : output;
}

bool SftpCall::canRepeat() const
{
    const QIODevice* target = device();
    return !(target && moved > 0 && target->isSequential());
}

bool SftpCall::rewind()
{
    QIODevice* target = device();
    if (!target || moved <= 0)
        return true;
    if (target->isSequential() || !target->seek(start))
        return false;
    if (kind != Upload) {
        // Cut away what the failed attempt wrote, never what the caller had before.
        const qint64 keep = qMax(start, entrySize);
        if (auto* buffer = qobject_cast<QBuffer*>(target)) {
            if (buffer->size() > keep)
                buffer->buffer().resize(static_cast<int>(keep));
        } else if (auto* file = qobject_cast<QFileDevice*>(target); file && kind != GetRange) {
            if (file->size() > keep && !file->resize(keep))
                return false;
        }
    }
    return true;
}

QUrl SftpCall::sentUrl() const
{
    if (kind != Quote)
        return url;
    QUrl folder = url;
    const QString path = url.path(QUrl::FullyDecoded);
    folder.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1), QUrl::DecodedMode);
    return folder;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
