#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// Menu texts that name the desktop's own places (its trash, its file browser).
namespace PlatformTexts {

/// The trash command of the running system.
QString moveToTrash();
/// The trash command on a system of the kind and version QSysInfo reports: macOS after
/// 10.13 calls it the Bin, every other system the Trash.
QString moveToTrash(const QString& productType, const QString& productVersion);

/// The command that shows an item in the system's file browser.
QString showInFileBrowser();
QString showInFileBrowser(const QString& productType);

} // namespace PlatformTexts
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
