/*
 * Supplies the fixed product identifiers and derives a host identifier from them and a machine id
 * file. The product identifier is the HMAC key, so changing it changes every host identifier too.
 */
#include "Core/IssueReport/productidentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

QString productId()
{
    return QStringLiteral("6F1C2B8E-3D4A-4F5B-9C7E-2A8D1E0B5C34");
}

QString productAlias()
{
    return QStringLiteral("bvryqn");
}

QString hostUuid()
{
    return hostUuidFromFile(QStringLiteral("/etc/machine-id"));
}

QString hostUuidFromFile(const QString& machineIdPath)
{
    QFile file(machineIdPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The file ends in a line break, which must not enter the hash.
    const QByteArray machineId = file.read(4096).trimmed();
    if (machineId.isEmpty())
        return QString();
    // Of the 32 digest bytes 16 are kept, giving 32 hexadecimal digits, which the cuts below use
    // up: 8+4+4+4+12.
    const QByteArray digest = QMessageAuthenticationCode::hash(machineId, productId().toLatin1(),
                                                               QCryptographicHash::Sha256)
                                  .left(16)
                                  .toHex();
    const QString hex = QString::fromLatin1(digest);
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
}

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
