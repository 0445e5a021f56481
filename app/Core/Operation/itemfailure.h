#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// The history record of a selected cloud item that failed before any operation was
/// made for it (its listing failed, it was not found): status "Error" with the message,
/// and the code unless 0.
QJsonObject itemFailure(const QVariantMap& settings, const QString& path, const QString& type, int code,
                        const QString& message);

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
