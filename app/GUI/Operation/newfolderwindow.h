#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
class Data;
} // namespace Operation
} // namespace Core

namespace GUI {
namespace Operation {

/// Asks for the name of a new folder in the active pane's folder. Ok is enabled only
/// for a name that makes one folder level; the run always ends Rejected.
class NewFolderWindow : public QDialog
{
    Q_OBJECT

public:
    explicit NewFolderWindow(QWidget* parent);

    /// Whether the typed name makes exactly one new folder level.
    static bool isValidName(const QString& name);

signals:
    /// The request with its new-folder name; the receiver owns it.
    void createFolder(Core::Operation::Data* data);

private slots:
    void createNewFolder();
    void onCheckData(QString text);

private:
    QLineEdit* m_name;
    QDialogButtonBox* m_buttons;
};

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
