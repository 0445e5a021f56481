#pragma once

#include <QFileInfo>
#include <QObject>

class QDialog;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Info {

/// Shows one local file or folder to the user: reveal opens the folder that holds it in
/// the desktop's file manager (as a file URL, through the desktop services), the other
/// form opens a read-only window of its properties. Used once and destroyed.
class FileInfo : public QObject
{
    Q_OBJECT

public:
    FileInfo(const QFileInfo& info, QObject* parent = nullptr);

    /// true: reveal the item; false: show its properties window (non-modal, deletes itself).
    void show(bool reveal);

    /// The properties window of the item, parent the given widget; not yet shown.
    QDialog* propertiesWindow(QWidget* parent) const;

private:
    QFileInfo m_info;
};

} // namespace Info
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
