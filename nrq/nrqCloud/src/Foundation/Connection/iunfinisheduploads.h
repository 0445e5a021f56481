#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Second base of the providers that can list the multipart uploads begun at them and
/// neither completed nor aborted. Reached by a dynamic cast of the connection.
class IUnfinishedUploads
{
public:
    struct Upload
    {
        QByteArray uploadId;
        QDateTime initiated; // UTC; invalid when the provider gave none
    };

    IUnfinishedUploads();
    virtual ~IUnfinishedUploads();

    /// The unfinished uploads of the object at path (the key as the other verbs take it,
    /// with its leading "/"), only those of exactly that key, every page of the listing.
    virtual QList<Upload> unfinishedUploads(const QString& container, const QString& path) = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
