#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QTextEdit;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Errors {

/// An error box: the message, a details text shown on request and a link that opens the
/// diagnostic (issue report) window. Close and Escape reject.
class ErrorInfo : public QDialog
{
    Q_OBJECT

public:
    /// Makes the diagnostic window, a child of the given parent, for the link.
    using DiagnosticWindowFactory = std::function<QDialog*(QWidget* parent)>;

    ErrorInfo(const QString& message, const QString& details, QWidget* parent);
    ~ErrorInfo() override;

    /// Replaces the maker of the diagnostic window; an empty factory restores the default.
    static void setDiagnosticWindowFactory(DiagnosticWindowFactory factory);

private slots:
    /// Shows or hides the details view and the link.
    void onShowDetails();
    /// Runs the diagnostic window above this box.
    void onOpenDiagnosticWindow();

private:
    bool m_detailsShown = false;
    QString m_details;
    QLabel* m_link = nullptr;
    QTextEdit* m_detailsView = nullptr;
};

} // namespace Errors
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
