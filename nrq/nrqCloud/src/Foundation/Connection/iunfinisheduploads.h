#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Second base of the connections that can list the multipart uploads still open at the
/// provider. Reached by a dynamic cast of the connection.
class IUnfinishedUploads
{
public:
    struct Upload
    {
        QByteArray uploadId;
        /// UTC, invalid when none.
        QDateTime initiated;
    };

    virtual ~IUnfinishedUploads() = default;

    /// The open uploads of exactly this key (with its leading "/"), every page.
    virtual QList<Upload> unfinishedUploads(const QString& container, const QString& path) = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
