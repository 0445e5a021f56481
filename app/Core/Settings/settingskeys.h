#pragma once

// Keys of "settings.json" and of the window state, shared by the units that read them.

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Settings {

namespace Key {
inline const QString UserEmail = QStringLiteral("UserEmail");
inline const QString EndpointUpdate = QStringLiteral("EndpointUpdate");
inline const QString EndpointReportIssue = QStringLiteral("EndpointReportIssue");
inline const QString LogsRotateTimeOut = QStringLiteral("LogsRotateTimeOut");
inline const QString LogLevel = QStringLiteral("LogLevel");
inline const QString ThreadCount = QStringLiteral("ThreadCount");
inline const QString ChunkSize = QStringLiteral("ChunkSize");
inline const QString StartCheckUpdate = QStringLiteral("StartCheckUpdate");
inline const QString UseCurrentDir = QStringLiteral("UseCurrentDir");
inline const QString UseCache = QStringLiteral("UseCache");
inline const QString MaxSpeed = QStringLiteral("MaxSpeed");
inline const QString RequestSize = QStringLiteral("RequestSize");
// Password of stored file containers, kept protected; empty by default.
inline const QString ContainerPassword = QStringLiteral("ContainerPassword");
// The texts behind stored-secret protection; built-in defaults, kept when present so
// files written with other values stay readable.
inline const QString LocalKey = QStringLiteral("LocalKey");
inline const QString IdentifierKey = QStringLiteral("IdentifierKey");
inline const QString IdentifierIv = QStringLiteral("IdentifierIv");
} // namespace Key

namespace WindowKey {
inline const QString LeftTabs = QStringLiteral("LeftTabs");
inline const QString RightTabs = QStringLiteral("RightTabs");
inline const QString LeftPath = QStringLiteral("LeftPath");
inline const QString RightPath = QStringLiteral("RightPath");
inline const QString LeftRootPath = QStringLiteral("LeftRootPath");
inline const QString RightRootPath = QStringLiteral("RightRootPath");
inline const QString IDLeft = QStringLiteral("IDLeft");
inline const QString IDRight = QStringLiteral("IDRight");
inline const QString LeftPanelWidth = QStringLiteral("LeftPanelWidth");
inline const QString RightPanelWidth = QStringLiteral("RightPanelWidth");
inline const QString Rect = QStringLiteral("Rect");
inline const QString FullScreen = QStringLiteral("FullScreen");
inline const QString ShowCombobox = QStringLiteral("ShowCombobox");
inline const QString ShowTabs = QStringLiteral("ShowTabs");
inline const QString ShowHidden = QStringLiteral("ShowHidden");
// Older homes of two settings, moved into the file at start.
inline const QString MaxSpeed = QStringLiteral("MaxSpeed");
inline const QString RequestSize = QStringLiteral("RequestSize");
} // namespace WindowKey

namespace TabKey {
inline const QString RootPath = QStringLiteral("ROOT_PATH");
inline const QString Index = QStringLiteral("INDEX");
inline const QString Path = QStringLiteral("PATH");
inline const QString Id = QStringLiteral("ID");
} // namespace TabKey

} // namespace Settings
} // namespace Core
} // namespace Skovel
} // namespace NRQ
