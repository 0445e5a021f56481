#include "Core/endpointcheck.h"

#include "Foundation/cloudconfignames.h"

#include <QUrl>

namespace NRQ {
namespace Skovel {
namespace Core {

QString EndpointCheck::problem(const QVariantMap& configuration)
{
    const QString text = configuration.value(Cloud::Config::Endpoint).toString().trimmed();
    if (text.isEmpty())
        return QString();
    // The library takes the text as QVariant::toUrl does: tolerant parsing.
    const QUrl url(text);
    if (!url.isValid()) {
        // Qt's reason without its dump of the parts.
        const QString why = url.errorString().section(QLatin1Char(';'), 0, 0).trimmed();
        return tr("The endpoint \"%1\" is not a valid URL: %2").arg(text, why);
    }
    if (url.host().isEmpty())
        return tr("The endpoint \"%1\" is not a valid URL: it names no host").arg(text);
    return QString();
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
