#pragma once

#include <QDialog>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Info {
namespace License {

/// Reloads the licence terms compiled into the application and returns them; the empty
/// text (and an error line in the log) when the resource cannot be read.
const QString& licenseText();

/// A viewer of the licence terms; its Ok button rejects.
class LicenseIfo : public QDialog
{
public:
    explicit LicenseIfo(QWidget* parent);
};

} // namespace License
} // namespace Info
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
