#pragma once

// Texts the B2 connection's operations share: the name of their retry budgets,
// the names under which object metadata travels to and from B2, and the paths
// of the interface calls.

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace B2 {

inline const QString RetryName = QStringLiteral("BackBlazeCloud");

// Headers of a single-request upload; downloads read them back in lower case.
inline const QByteArray PermissionsHeader = QByteArrayLiteral("X-Bz-Info-unixperm");
inline const QByteArray RealSizeHeader = QByteArrayLiteral("X-Bz-Info-realsize");
inline const QByteArray EncryptionHeader = QByteArrayLiteral("X-Bz-Info-encrinfo");
inline const QByteArray ContentTypeHeader = QByteArrayLiteral("Content-Type");

// Members of the "fileInfo" object of a large file; B2 returns them as the headers above.
inline const QString PermissionsInfo = QStringLiteral("unixperm");
inline const QString RealSizeInfo = QStringLiteral("realsize");
inline const QString EncryptionInfo = QStringLiteral("encrinfo");

inline const QByteArray FileNameHeader = QByteArrayLiteral("X-Bz-File-Name");
inline const QByteArray ContentSha1Header = QByteArrayLiteral("X-Bz-Content-Sha1");
inline const QByteArray PartNumberHeader = QByteArrayLiteral("X-Bz-Part-Number");
inline const QByteArray TestModeHeader = QByteArrayLiteral("X-Bz-Test-Mode");
inline const QByteArray TestModeValue = QByteArrayLiteral("fail_some_uploads");
inline const QByteArray FormContentType = QByteArrayLiteral("application/x-www-form-urlencoded");
inline const QByteArray OctetStream = QByteArrayLiteral("application/octet-stream");

/// The path of an interface call: "/b2api/v1/" and the call name.
inline QString callPath(const char* name)
{
    return QStringLiteral("/b2api/v1/") + QLatin1String(name);
}

} // namespace B2
} // namespace Api
} // namespace Cloud
} // namespace NRQ
