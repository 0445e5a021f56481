#include "GUI/Accounts/endpointtext.h"

#include "Utility/endpointhelper.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace EndpointText {

QString finishedInAdd(const QString& text, bool useSsl)
{
    // The parser turns an empty text into a bare scheme, which no one typed.
    if (text.trimmed().isEmpty())
        return text;
    Utitlity::EndpointHelper parser(text, useSsl);
    parser.setUseSsl(useSsl);
    return parser.endpointWithScheme();
}

QString finishedInEdit(const QString& text, bool& useSsl)
{
    if (text.trimmed().isEmpty())
        return text;
    const Utitlity::EndpointHelper parser(text, true);
    if (parser.hasError())
        return parser.endpointWithScheme();
    useSsl = parser.useSsl();
    return parser.endpointWithScheme();
}

QString schemeSwitched(const QString& text, bool useSsl)
{
    const int slashes = text.indexOf(QLatin1String("//"));
    if (text.isEmpty() || !text.contains(QLatin1String("http")) || slashes < 0)
        return text;
    return (useSsl ? QStringLiteral("https://") : QStringLiteral("http://")) + text.mid(slashes + 2);
}

} // namespace EndpointText
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
