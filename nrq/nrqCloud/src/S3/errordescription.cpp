#include "S3/errordescription.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

QString ErrorDescription::checkErrorMessage(const QHash<QString, QString>& table,
                                            const QString& code, const QString& message)
{
    if (!message.isEmpty())
        return message;
    const auto found = table.constFind(code);
    if (found != table.constEnd())
        return found.value();
    return QObject::tr("Cloud operation error");
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
