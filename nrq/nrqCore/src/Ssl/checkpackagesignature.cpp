#include "Ssl/checkpackagesignature.h"

#include <QFileInfo>

namespace NRQ {
namespace Utitlity {

CheckPackageSignature::CheckPackageSignature(const QString& path)
    : m_path(path)
{
}

QPair<int, QList<QByteArray>> CheckPackageSignature::getPemList() const
{
    const QFileInfo info(m_path);
    // QFileInfo follows symbolic links, as opening the package would.
    if (m_path.isEmpty() || !info.exists() || !info.isFile())
        return qMakePair(int(NoFile), QList<QByteArray>());
    return qMakePair(int(NoSignature), QList<QByteArray>());
}

int CheckPackageSignature::check_()
{
    const QPair<int, QList<QByteArray>> list = getPemList();
    if (list.first != Trusted)
        return list.first;
    // No signed chain can be read on this platform, so nothing reaches this point.
    return NotTrusted;
}

} // namespace Utitlity
} // namespace NRQ
