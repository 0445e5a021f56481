#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

class QWidget;

namespace NRQ {
namespace Skovel {
namespace Core {

/// The steps of the application's start-up that configure the libraries and place the
/// window, in the order main() runs them.
class StartUp
{
public:
    /// The provider plug-in's name in the plug-in folder.
    static const QString PluginName;

    /// Everything before the main window, in order: SIGXFSZ ignored, temporary files
    /// emptied, old logs removed, logging, the libraries' configuration and speed limit,
    /// the CA bundle, the cloud library's progress object.
    static void beforeWindow();

    /// A write past the process's file-size limit fails ("File too large") instead of
    /// ending the process.
    static void ignoreFileSizeSignal();

    /// The log manager: log folder, application prefix, the level of the settings.
    static void configureLogging();
    /// The core library's configuration: certificate files, peer verification, plug-in.
    static void configureLibraries();
    /// Whether the plug-in file may be loaded: it exists, is a regular file of the user's
    /// or root's, and neither its group nor others may write it.
    static bool isPluginTrusted(const QString& path);
    /// The network limit of the settings' "MaxSpeed" (KByte/s) in bytes per second; 0 for none.
    static qint64 speedLimit(const QString& maxSpeed);
    static void applySpeedLimit();
    /// The saved geometry when it is valid, else four fifths of the area (at least the
    /// window's size) centred on it.
    static QRect placement(const QRect& saved, const QSize& windowSize, const QRect& available);
    /// Places the window by the saved "Rect", centred on the default screen otherwise.
    static void placeWindow(QWidget& window);
    /// Shows the window full-screen when the window state says so, else normally.
    static void showWindow(QWidget& window);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
