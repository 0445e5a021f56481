#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Api {

/// One request of the SFTP request layer: what it sends and receives, and where the
/// caller's device stood at entry, so that every attempt starts from there.
struct SftpCall
{
    enum Kind { Quote, DirListOnly, Get, GetRange, Upload, Stat };

    SftpCall(Kind type, const QUrl& address);

    /// The caller's device this request reads (upload) or writes (the others).
    QIODevice* device() const;
    /// False when the failed attempt moved bytes of a device that cannot give them again.
    bool canRepeat() const;
    /// Puts the device back at its entry position and, for the output of a whole file, cuts
    /// off what the failed attempt wrote (a range is only written over: the file past it
    /// may hold other ranges); false when the device cannot seek back.
    bool rewind();
    /// The URL handed to libcurl: a quote goes to the folder of its URL.
    QUrl sentUrl() const;

    Kind kind;
    QUrl url;
    QIODevice* output = nullptr;
    QIODevice* source = nullptr;
    qint64 size = 0;
    qint64 first = 0;
    qint64 last = 0;
    QStringList commands;
    QString postQuote;
    QUuid id;

    qint64 start = 0;
    qint64 entrySize = 0;
    qint64 moved = 0;
    bool sourceEndedEarly = false;
    /// An upload attempt took bytes from the source, so the server opened (and truncated) the file.
    bool sent = false;
    int attempts = 0;
    /// Stat: the file's size. Stat and the reads: its modification time (seconds) as the
    /// last attempt found it, -1 when the server told none.
    qint64 fileSize = -1;
    qint64 fileTime = -1;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
