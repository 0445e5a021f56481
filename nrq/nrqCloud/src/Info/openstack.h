#pragma once

#include "Info/infobase.h"

#include <QMap>
#include <QString>
#include <QUrl>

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

protected:
    QMap<QString, QUrl> m_endpoints;
    bool m_supportAuthV1;
    bool m_supportAuthV2;
    bool m_supportAuthV3;
    bool m_needToSetAccountTempUrlKeyIfMissing;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
