/*
 * Converts between a bucket's name and id and the single container text.
 */
#include "B2/backblazebucket.h"

#include <QStringList>

namespace NRQ {
namespace Cloud {
namespace Api {

BackBlazeBucket::BackBlazeBucket(const QString& name, const QString& id)
    : bucketName(name)
    , bucketId(id)
{
}

BackBlazeBucket::BackBlazeBucket(const QString& container)
{
    const QStringList pieces = container.split(QLatin1Char('|'));
    // value() gives an empty text for a missing piece.
    bucketName = pieces.value(0);
    bucketId = pieces.value(1);
}

QString BackBlazeBucket::container() const
{
    // Both values are filled in one pass, so a "%2" inside a name stays as it is.
    return QStringLiteral("%1|%2").arg(bucketName, bucketId);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
