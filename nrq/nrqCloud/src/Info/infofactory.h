#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include "Foundation/cloudtype.h"

namespace NRQ {
namespace Cloud {
namespace Info {

class Base;

/// Builds the capability record of a provider type, a type name or an account
/// configuration. Each call makes a new record; null means no record exists.
class InfoFactory
{
public:
    InfoFactory();
    ~InfoFactory();

    static QSharedPointer<Base> create(Type type);
    /// Exact, case-sensitive name of CloudTypeNames.
    static QSharedPointer<Base> create(const QString& name);
    /// Uses the configuration's "CloudType" name.
    static QSharedPointer<Base> create(const QVariantMap& config);
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
