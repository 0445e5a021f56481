#pragma once

#include <QMessageBox>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The name-conflict question asked when a transfer's target already exists: Replace,
/// Replace All, Skip or Skip All. exec() answers QMessageBox::Yes, YesToAll, No or NoToAll;
/// Escape does not end it.
class WarningDialog : public QMessageBox
{
public:
    WarningDialog(const QString& text, QWidget* parent);

protected:
    /// Tab moves the focus on to the next button, from the last back to the first.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
