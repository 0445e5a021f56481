/*
 * Forms the per-user folder paths from the edition's names and has PrivateFolder create them
 * before they are handed out, so asking for a path can touch the disk. Settings, logs,
 * certificates and cache go through configLevel() under the home folder, while temporary files go
 * straight to made() under the system's temporary folder, with links refused. A failure travels up
 * as an empty string, which has to be tested before a file name is appended.
 */
#include "Core/apppaths.h"

#include "Core/editioninfo.h"
#include "Core/privatefolder.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

// An empty path stays empty: with a slash added, a failed folder would read as the root "/".
QString withSlash(const QString& path)
{
    return path.isEmpty() ? path : path + QLatin1Char('/');
}

QString made(const QString& base, const QStringList& levels, PrivateFolder::Links links,
             const char* errorText)
{
    QString reason;
    const QString path = PrivateFolder::ensure(base, levels, links, &reason);
    if (path.isEmpty()) {
        NrqDebug("SKV").error() << errorText << QDir(base).filePath(levels.join(QLatin1Char('/')))
                                << "reason:" << reason;
    }
    return path;
}

} // namespace

QString AppPaths::configLevel(const QStringList& below, const char* errorText) const
{
    const EditionInfo edition;
    // With below holding "Logs" the levels are ".Pellox", "PelloxSkovel" and "Logs"; the leading
    // dot hides the first one on Unix.
    QStringList levels{QLatin1Char('.') + edition.companyName(), edition.applicationId()};
    levels += below;
    return made(QDir::homePath(), levels, PrivateFolder::Links::Follow, errorText);
}

QString AppPaths::configPath() const
{
    return configLevel({}, "Error on create config folder path:");
}

QString AppPaths::logPath() const
{
    return withSlash(configLevel({EditionInfo().logsFolderName()}, "Error on create log folder path:"));
}

QString AppPaths::certsPath() const
{
    return configLevel({EditionInfo().certsFolderName()}, "Error on create certs folder path:");
}

QString AppPaths::trustedCertificatesFile() const
{
    const QString certs = certsPath();
    return certs.isEmpty() ? QString() : certs + QStringLiteral("/trustedCerts.pem");
}

QString AppPaths::caCertificatesFile() const
{
    const QString certs = certsPath();
    return certs.isEmpty() ? QString() : certs + QStringLiteral("/.cacerts.pem");
}

QString AppPaths::temporaryFilesPath() const
{
    // Not XDG_RUNTIME_DIR: that is a small tmpfs, and download parts are object-sized.
    const EditionInfo edition;
    // The effective user id keeps the users of a shared /tmp apart: uid 1000 gets "Pellox-1000" as
    // its first level.
    const QStringList levels{QStringLiteral("%1-%2").arg(edition.companyName()).arg(::geteuid()),
                             edition.applicationId(), edition.temporaryFilesFolderName()};
    return withSlash(made(QDir::tempPath(), levels, PrivateFolder::Links::Refuse,
                          "Error on create TemporaryFiles folder path:"));
}

QString AppPaths::cachePath() const
{
    return withSlash(configLevel({EditionInfo().cacheFolderName()}, "Error on create cache folder path:"));
}

QString AppPaths::pluginPath() const
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/");
}

void AppPaths::clearTemporaryFiles() const
{
    const QString path = temporaryFilesPath();
    // QDir takes an empty path as the current directory, so going on would delete the contents of
    // the working folder.
    if (path.isEmpty())
        return;
    // Symbolic links inside are removed themselves; their targets are not entered.
    QDir(path).removeRecursively();
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
