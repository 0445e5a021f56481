#pragma once

#include <QDialog>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Info {

/// A success box: the message beside the Ok picture and one "Ok" button, which rejects.
class SuccessIfo : public QDialog
{
public:
    SuccessIfo(const QString& message, QWidget* parent);

private:
    QString m_message;
};

} // namespace Info
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
