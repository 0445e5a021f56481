#pragma once

#include <QByteArray>
#include <QList>

#include <memory>

namespace NRQ {
namespace Core {
namespace Ssl {

/// The operating system's own certificate trust, as the certificate checks see it.
/// The default implementation trusts nothing: this platform has no per-certificate
/// "always trust" setting. Another implementation can be installed process-wide.
class SystemTrust
{
public:
    virtual ~SystemTrust();

    /// Whether the system explicitly trusts this DER certificate (or its chain).
    virtual bool isTrusted(const QByteArray& der) const = 0;
    /// DER certificates of the administrator trust settings.
    virtual QList<QByteArray> trustedCertificates() const = 0;

    static std::shared_ptr<const SystemTrust> current();
    /// Installs the implementation used from now on; null restores the default.
    static void setCurrent(std::shared_ptr<const SystemTrust> trust);
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
