/*
 * Keeps the state of one request so that a failed transfer can start over on the same device.
 * canRepeat() tells whether the bytes already moved can be had again, rewind() undoes them, and
 * checkDownloadStatus() turns certain download statuses into exceptions. The answers depend on
 * start, entrySize, moved and the range fields being set on the call beforehand.
 */
#include "Foundation/Http/httpcall.h"

#include "Foundation/Exception/exception.h"

#include <QBuffer>
#include <QFileDevice>
#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

// The address and the headers are held by reference, so both must outlive this object.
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
    // Nothing moved means nothing to undo, so even a device that cannot seek passes.
    if (!target || moved <= 0)
        return true;
    if (!target->seek(start))
        return false;
    if (verb == CloudHttp::CloudHttpPrivate::GET) {
        // Cut away what the failed attempt wrote, never what the caller had before. A range
        // is only written over: the file past it may hold other ranges, written in parallel.
        const qint64 keep = qMax(start, entrySize);
        // For example, a device of 500 bytes at entry, written from 0 up to 800, is cut back to
        // 500.
        if (auto* buffer = qobject_cast<QBuffer*>(target)) {
            if (buffer->size() > keep)
                buffer->buffer().resize(static_cast<int>(keep));
        } else if (auto* file = qobject_cast<QFileDevice*>(target); file && rangeLength < 0) {
            if (file->size() > keep)
                file->resize(keep);
        }
    }
    return true;
}

void HttpCall::checkDownloadStatus(int status, const QByteArray& body) const
{
    if (status == 412 || status == 416)
        throw Exception::ObjectChanged(status, body);
    // A range from byte 0 accepts a 200, since the object's head is that range.
    if (status == 200 && rangeLength >= 0 && rangeFirst > 0)
        throw Exception::InvalidData(QByteArray(),
                                     QObject::tr("The storage sent the whole object where a range of it was asked for"));
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
