/*
 * Chooses the wording of two menu commands by platform. The overloads without arguments read
 * QSysInfo and hand the values to the overloads that take them, so the choice rests on arguments
 * alone.
 */
#include "GUI/Platform/platformtexts.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QVersionNumber>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace PlatformTexts {

namespace {

bool isMacOs(const QString& productType)
{
    return productType == QLatin1String("macos") || productType == QLatin1String("osx");
}

QString objectTr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

QString moveToTrash()
{
    return moveToTrash(QSysInfo::productType(), QSysInfo::productVersion());
}

QString moveToTrash(const QString& productType, const QString& productVersion)
{
    // Versions compare segment by segment as numbers, so 10.9 sorts below 10.13. 10.13 itself
    // compares as 0 and keeps Trash, while 10.14 and 11 give Bin.
    if (isMacOs(productType)
        && QVersionNumber::compare(QVersionNumber::fromString(productVersion), QVersionNumber(10, 13)) > 0)
        return objectTr("Move to Bin");
    return objectTr("Move to Trash");
}

QString showInFileBrowser()
{
    return showInFileBrowser(QSysInfo::productType());
}

QString showInFileBrowser(const QString& productType)
{
    return isMacOs(productType) ? objectTr("Show in Finder") : objectTr("Show in Folder");
}

} // namespace PlatformTexts
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
