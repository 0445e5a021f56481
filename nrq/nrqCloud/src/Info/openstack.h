#pragma once

#include "Info/infobase.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <cstddef>

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of OpenStack Swift storage and the base of the
/// Swift-based services: authentication endpoints and accepted versions.
class OpenStack : public Base
{
public:
    explicit OpenStack(Type type);
    ~OpenStack() override;

    const QMap<QString, QUrl>& endpoints() const;
    bool supportAuthV1() const;
    bool supportAuthV2() const;
    bool supportAuthV3() const;
    bool needToSetAccountTempUrlKeyIfMissing() const;

    /// A new upload id of a large object whose segments all go to a folder of the upload's
    /// own: a braced uuid of 38 characters that says so (uuid version 8).
    static QByteArray newOwnFolderUploadId();
    /// Whether the id says so. Ids of earlier versions (random uuids) do not: such an upload
    /// may have stored its segments directly in the object's segment folder, shared by every
    /// upload of the object.
    static bool keepsOwnFolder(const QByteArray& uploadId);
    /// An abort removes only what the upload's own folder holds: segments directly in the
    /// object's segment folder stay.
    bool abortMayLeaveParts(const QByteArray& uploadId) const override;

    /// One data centre of a provider: display name (translated in context "QObject") and host id.
    struct DataCentre
    {
        const char* name;
        const char* id;
    };

protected:
    // Replaces the endpoints with one per data centre, "%1" of the host
    // pattern standing for the centre's id.
    template <std::size_t N>
    void setDataCentreEndpoints(const DataCentre (&centres)[N], const char* hostPattern)
    {
        setDataCentreEndpoints(centres, N, hostPattern);
    }
    void setDataCentreEndpoints(const DataCentre* centres, std::size_t count, const char* hostPattern);

    QMap<QString, QUrl> m_endpoints;
    bool m_supportAuthV1;
    bool m_supportAuthV2;
    bool m_supportAuthV3;
    bool m_needToSetAccountTempUrlKeyIfMissing;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
