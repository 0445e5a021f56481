#pragma once

// Keeps a picture of a window for a person to look at: NRQ_SCREENSHOT_DIR (set for the
// tests on the virtual display) or the working folder, "<name>.png".

#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace SkovelTest {

inline QString saveScreenshot(QWidget* window, const QString& name)
{
    QString dir = qEnvironmentVariable("NRQ_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath();
    if (!QDir().mkpath(dir))
        return QString();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QPixmap picture = window->grab();
    if (picture.isNull() || !picture.save(path, "PNG"))
        return QString();
    return path;
}

} // namespace SkovelTest
