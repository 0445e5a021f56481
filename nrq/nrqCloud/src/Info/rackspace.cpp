#include "Info/rackspace.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

Rackspace::Rackspace()
    : OpenStack(TypeRackspace)
{
    m_supportAuthV1 = true;
    m_supportAuthV2 = true;
    m_supportAuthV3 = false;

    m_endpoints.clear();
    m_endpoints.insert(QObject::tr("US-based"),
                       QUrl(QStringLiteral("//identity.api.rackspacecloud.com/"), QUrl::TolerantMode));
    m_endpoints.insert(QObject::tr("UK-based"),
                       QUrl(QStringLiteral("//lon.identity.api.rackspacecloud.com/"), QUrl::TolerantMode));
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
