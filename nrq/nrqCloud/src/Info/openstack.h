#pragma once

#include "Info/infobase.h"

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
