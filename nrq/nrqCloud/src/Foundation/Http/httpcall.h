#pragma once

#include "Foundation/Http/cloudhttpprivate.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

/// One verb call of the request engine: what it sends and receives, and where
/// the caller's device stood at entry, so that every attempt starts from there.
struct HttpCall
{
    using Verb = CloudHttp::CloudHttpPrivate::RequestType;

    HttpCall(Verb type, const QUrl& address, QMap<QByteArray, QByteArray>& requestHeaders);

    /// The caller's device the call writes (get) or reads (put, post); null otherwise.
    QIODevice* device() const;
    /// The id progress is reported under: delete and head count only towards the totals.
    QUuid progressId() const;
    /// False when the failed attempt took bytes from a device that cannot give them again.
    bool canRepeat() const;
    /// Puts the device back at the start position and cuts off what a failed whole-object
    /// download wrote there; false when the device cannot seek back.
    bool rewind();
    /// Throws what a download's status means beyond the provider's mapping: a failed
    /// precondition (412) or a range past the end (416) is Exception::ObjectChanged, and a
    /// range after the first byte answered with the whole object (200) is refused.
    void checkDownloadStatus(int status, const QByteArray& body) const;

    Verb verb;
    const QUrl& url;
    QMap<QByteArray, QByteArray>& headers;
    QIODevice* download = nullptr; // get: the caller's destination
    QIODevice* upload = nullptr;   // put, post: the body
    qint64 size = 0;
    QUuid id;
    qint64 start = 0;       // device position at entry
    qint64 entrySize = 0;   // get: device size at entry, never cut below it
    qint64 rangeFirst = 0;   // get: the first byte a range request asks for
    qint64 rangeLength = -1; // get: the bytes a range request asks for; -1 for the whole object
    qint64 moved = 0;       // bytes the last attempt took from or gave to the device
    bool shortBody = false; // the last attempt's body device ended before size
    QString writeFailure;   // get: why the last attempt's write into the device failed
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
