#pragma once

#include <QHash>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Info {

/// Chooses the text of a provider error: the service's own message, else the
/// default text of its error code.
class ErrorDescription
{
public:
    /// The message when it is not empty; else the table's text for the code (exact
    /// match); else the translated "Cloud operation error".
    static QString checkErrorMessage(const QHash<QString, QString>& table, const QString& code,
                                     const QString& message);
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
