#include "GUI/Widgets/busymovie.h"

#include <QGuiApplication>
#include <QMovie>
#include <QWidget>

namespace NRQ {
namespace Skovel {
namespace GUI {

void setupBusyMovie(QMovie* movie, double devicePixelRatio)
{
    const bool doubleSize = devicePixelRatio > 1.0;
    movie->setFileName(doubleSize ? QStringLiteral("://images/process32@2x.gif")
                                  : QStringLiteral("://images/process32.gif"));
    // Set whether or not the file reads, so a wheel keeps its size without the picture.
    movie->setScaledSize(doubleSize ? QSize(32, 32) : QSize(16, 16));
    movie->setSpeed(200);
}

void setupBusyMovie(QMovie* movie, QWidget* widget)
{
    setupBusyMovie(movie, widget ? widget->devicePixelRatioF() : qApp->devicePixelRatio());
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
