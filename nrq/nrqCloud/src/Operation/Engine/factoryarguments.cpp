/*
 * Gathers the named inputs of a factory call and logs them only if the factory's own check fails.
 * show() and showConfig() return the object, so the calls can be chained and end in accept(),
 * which hands the verdict back.
 */
#include "Operation/Engine/factoryarguments.h"

#include "Log/nrqdebug.h"

#include <QDateTime>
#include <QIODevice>

namespace NRQ {
namespace Cloud {

FactoryArguments::FactoryArguments(const QString& factory, const QString& owner)
    : m_factory(factory)
    , m_owner(owner)
{
}

FactoryArguments& FactoryArguments::show(const QString& name, const QVariant& value)
{
    m_inputs.append(qMakePair(name, value));
    return *this;
}

FactoryArguments& FactoryArguments::showConfig(const QVariantMap& config)
{
    return show(QStringLiteral("cloudConfig"), QVariant(config.keys()));
}

bool FactoryArguments::accept(bool ok) const
{
    if (ok)
        return true;
    NrqDebug("NRC").warning() << m_owner << ":" << m_factory << "input params is not valide";
    for (const auto& input : m_inputs)
        NrqDebug("NRC").debug() << input.first << ":" << input.second;
    return false;
}

bool FactoryArguments::readable(const QIODevice* device)
{
    // A null device is refused, and so is one that is not open for reading.
    return device && device->isReadable();
}

bool FactoryArguments::writable(const QIODevice* device)
{
    return device && device->isWritable();
}

bool FactoryArguments::inFuture(const QDateTime& expires)
{
    // An invalid date is refused first, before its distance to now is used.
    return expires.isValid() && QDateTime::currentDateTime().secsTo(expires) > 0;
}

} // namespace Cloud
} // namespace NRQ
