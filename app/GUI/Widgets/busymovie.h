#pragma once

class QMovie;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// Loads the busy picture for a device pixel ratio into the movie: the plain file at 16 x 16
/// up to ratio 1.0, the double-size file at 32 x 32 above it; plays at twice the file's speed.
void setupBusyMovie(QMovie* movie, double devicePixelRatio);
/// The same with the widget's device pixel ratio, or the application's without a widget.
void setupBusyMovie(QMovie* movie, QWidget* widget);

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
