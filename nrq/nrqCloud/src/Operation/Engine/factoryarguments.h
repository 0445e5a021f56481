#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QIODevice;
class QDateTime;

namespace NRQ {
namespace Cloud {

/// The argument check every factory method of the engine runs: the inputs it names
/// for the log, then one verdict. A refusal writes the warning with the factory's
/// name and one debug line per named input, a configuration by its keys only.
class FactoryArguments
{
public:
    /// owner names the class of the factory in the warning.
    explicit FactoryArguments(const QString& factory, const QString& owner = QStringLiteral("OperationManager"));

    /// Names an input for the refusal's log lines.
    FactoryArguments& show(const QString& name, const QVariant& value);
    /// Names a configuration; its values (credentials) never reach the log.
    FactoryArguments& showConfig(const QVariantMap& config);

    /// ok, or the refusal's log lines and false.
    bool accept(bool ok) const;

    static bool readable(const QIODevice* device);
    static bool writable(const QIODevice* device);
    /// Strictly after the current second: an expiry of now is already past.
    static bool inFuture(const QDateTime& expires);

private:
    QString m_factory;
    QString m_owner;
    QList<QPair<QString, QVariant>> m_inputs;
};

} // namespace Cloud
} // namespace NRQ
