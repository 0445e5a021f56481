#include "Foundation/Http/httpcall.h"

#include <QBuffer>
#include <QFileDevice>

namespace NRQ {
namespace Cloud {
namespace Api {

HttpCall::HttpCall(Verb type, const QUrl& address, QMap<QByteArray, QByteArray>& requestHeaders)
    : verb(type)
    , url(address)
    , headers(requestHeaders)
{
}

QIODevice* HttpCall::device() const
{
    return verb == CloudHttp::CloudHttpPrivate::GET ? download : upload;
}

QUuid HttpCall::progressId() const
{
    return (verb == CloudHttp::CloudHttpPrivate::DELETE || verb == CloudHttp::CloudHttpPrivate::HEAD) ? QUuid()
                                                                                                       : id;
}

bool HttpCall::canRepeat() const
{
    const QIODevice* target = device();
    return !(target && moved > 0 && target->isSequential());
}

bool HttpCall::rewind()
{
    QIODevice* target = device();
    if (!target || moved <= 0)
        return true;
    if (!target->seek(start))
        return false;
    if (verb == CloudHttp::CloudHttpPrivate::GET) {
        // Cut away what the failed attempt wrote, never what the caller had before.
        const qint64 keep = qMax(start, entrySize);
        if (auto* buffer = qobject_cast<QBuffer*>(target)) {
            if (buffer->size() > keep)
                buffer->buffer().resize(static_cast<int>(keep));
        } else if (auto* file = qobject_cast<QFileDevice*>(target)) {
            if (file->size() > keep)
                file->resize(keep);
        }
    }
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
