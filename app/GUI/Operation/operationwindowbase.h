#pragma once

#include <QDialog>
#include <QFontMetrics>

class QDialogButtonBox;
class QKeyEvent;
class QLabel;
class QVBoxLayout;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
class Data;
} // namespace Operation
} // namespace Core

namespace GUI {
namespace Operation {

/// The common confirmation sheet: a question over Ok and Cancel. A confirmed request
/// leaves it through start(), which reaches the operation manager's thread.
class OperationWindowBase : public QDialog
{
    Q_OBJECT

public:
    explicit OperationWindowBase(QWidget* parent);
    /// Deletes a request record that was never handed over.
    ~OperationWindowBase() override;

signals:
    /// An OperationType (0 Copy, 1 Move, 2 Delete) and the request; the receiver owns it.
    void start(int type, Core::Operation::Data* data);

private slots:
    virtual void execOperation() = 0;

protected:
    /// Tab swaps the focus between Ok and Cancel; every other key is left alone, so the
    /// sheet has no Escape or default-button handling of its own.
    void keyPressEvent(QKeyEvent* event) override;

    /// Shows the text in the label, elided in the middle to the elision width and
    /// escaped, because the label renders rich text and the text may hold file names.
    void showText(const QString& text);
    /// Creates the request record and fills it from the two panes.
    void createData();
    /// Gives every selected item its queue row and hands the record to the manager.
    void startOperation(int type);

    int m_elideWidth;
    QLabel* m_label;
    QFontMetrics m_metrics;
    QVBoxLayout* m_layout;
    QDialogButtonBox* m_buttons;
    Core::Operation::Data* m_data = nullptr;
};

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
