/*
 * Compares and cuts paths purely as text, without looking at the disk, so symbolic links are not
 * resolved.
 */
#include "Core/Operation/localpath.h"

#include <QDir>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a"; "/a" and a name without a slash both give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isInside(const QString& path, const QString& root)
{
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(base) && path.size() > base.size();
}

bool isAtOrBelow(const QString& path, const QString& root)
{
    // Two empty paths would otherwise compare as equal and count as a match.
    if (path.isEmpty() || root.isEmpty())
        return false;
    const QString cleanPath = QDir::cleanPath(path);
    const QString cleanRoot = QDir::cleanPath(root);
    return cleanPath == cleanRoot || isInside(cleanPath, cleanRoot);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
