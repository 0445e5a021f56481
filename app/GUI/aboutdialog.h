#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QVBoxLayout;

namespace NRQ {
namespace GUI {

/// The About box: the edition's banner, display name, build version and notice line, a link
/// to the firm's web site and one to its legal terms. Not resizable; Ok accepts.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent);
    ~AboutDialog() override;

private slots:
    /// Opens the legal-terms page in the default browser.
    void onLicenseView();

private:
    QDialogButtonBox* m_buttons = nullptr;
    QLabel* m_name = nullptr;
    QVBoxLayout* m_textColumn = nullptr;
};

} // namespace GUI
} // namespace NRQ
