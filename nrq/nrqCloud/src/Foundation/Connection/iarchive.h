#pragma once

#include <QJsonObject>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Second base of the providers with an archive tier: restoring an archived object
/// before it can be downloaded. Reached by a dynamic cast of the connection.
class IArchive
{
public:
    IArchive();
    virtual ~IArchive();

    /// Asks the provider to restore an archived object with the given restore options.
    virtual void prepareForDownload(const QString& container, const QString& path,
                                    const QJsonObject& options) = 0;
    /// True when the restored copy can be downloaded.
    virtual bool checkReadyForDownload(const QString& container, const QString& path) = 0;
    /// Tells the provider that the restored copy has been downloaded.
    virtual void finalizeDownloaded(const QString& container, const QString& path) = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
