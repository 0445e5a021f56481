#pragma once

#include <QString>
#include <QStringList>

namespace NRQ {
namespace Skovel {
namespace Core {

/// Where the application keeps its per-user files. Every folder query forms the path
/// from the edition's names, creates the folder (mode 0700) when it is missing and
/// returns it; an empty text means the folder cannot be made or failed its checks
/// (one error line is logged). Stateless; safe from any thread.
class AppPaths
{
public:
    AppPaths() = default;

    /// <home>/.Pellox/PelloxSkovel
    QString configPath() const;
    /// <home>/.Pellox/PelloxSkovel/Logs/
    QString logPath() const;
    /// <home>/.Pellox/PelloxSkovel/Certs
    QString certsPath() const;
    /// <certs>/trustedCerts.pem: the certificates the user chose to trust.
    QString trustedCertificatesFile() const;
    /// <certs>/.cacerts.pem: the installed copy of the built-in CA bundle.
    QString caCertificatesFile() const;
    /// <temp>/Pellox-<uid>/PelloxSkovel/TemporaryFiles/ under TMPDIR or /tmp. Every level
    /// must be a real folder of the user's: a symbolic link or another owner is refused.
    QString temporaryFilesPath() const;
    /// <home>/.Pellox/PelloxSkovel/Cache/
    QString cachePath() const;
    /// The executable's ../lib/ folder, where the provider plug-in is looked for.
    QString pluginPath() const;

    /// Removes the temporary-files folder with everything in it.
    void clearTemporaryFiles() const;

private:
    QString configLevel(const QStringList& below, const char* errorText) const;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
