#include "Info/useragent.h"

#include <QVersionNumber>

namespace NRQ {
namespace Cloud {
namespace Info {

QString versionedUserAgent(const QString& pattern, const QVersionNumber& version, int segments)
{
    QString text = pattern;
    for (int i = 0; i < segments; ++i)
        text = text.arg(version.segmentAt(i));
    return text;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
