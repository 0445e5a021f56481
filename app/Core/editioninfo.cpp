/*
 * Supplies the edition's fixed names, addresses and notices as literals. AppPaths joins several of
 * them into folder paths, so these strings also decide where existing files are looked for.
 */
#include "Core/editioninfo.h"

#include <QDate>

namespace NRQ {
namespace Skovel {
namespace Core {

QString EditionInfo::companyName() const
{
    return QStringLiteral("Pellox");
}

QString EditionInfo::applicationId() const
{
    // Also a folder level below the company's: with another value here, existing settings would
    // stay behind in the old folder.
    return QStringLiteral("PelloxSkovel");
}

QString EditionInfo::displayName() const
{
    return QStringLiteral("Pellox Skovel");
}

QString EditionInfo::productName() const
{
    return QStringLiteral("Vantix Skovel");
}

QString EditionInfo::logsFolderName() const
{
    return QStringLiteral("Logs");
}

QString EditionInfo::certsFolderName() const
{
    return QStringLiteral("Certs");
}

QString EditionInfo::temporaryFilesFolderName() const
{
    return QStringLiteral("TemporaryFiles");
}

QString EditionInfo::cacheFolderName() const
{
    return QStringLiteral("Cache");
}

// The maker's site does not exist: placeholder hosts that never resolve.
QString EditionInfo::webSiteAddress() const
{
    return QStringLiteral("https://www.pellox.invalid/");
}

QString EditionInfo::legalTermsAddress() const
{
    return QStringLiteral("https://www.pellox.invalid/legal/terms");
}

const QString& applicationVersion()
{
    static const QString version = QStringLiteral("1.2.0.280");
    return version;
}

const QString& copyrightText()
{
    // Formatted once, on the first call, with thread-safe initialisation; a process that runs from
    // December into January keeps showing the old year.
    static const QString text = QStringLiteral("Copyright \u00a9 %1 Pellox Software. All rights reserved.")
                                    .arg(QDate::currentDate().toString(QStringLiteral("yyyy")));
    return text;
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
