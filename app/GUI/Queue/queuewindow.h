#pragma once

#include <QDialog>

class QDialogButtonBox;

namespace NRQ {
namespace Skovel {
namespace Models {
class QueueModel;
}
namespace GUI {
namespace Delegates {
class QueueDelegate;
}
namespace Queue {

class ListView;

/// The transfer-queue sheet: one row per queued item and per interrupted upload, with a
/// "Clear All" that cancels every row after a question. It closes on Close and as soon
/// as the queue is empty. The opener runs it with exec().
class QueueWindow : public QDialog
{
    Q_OBJECT

public:
    explicit QueueWindow(QWidget* parent = nullptr);

private slots:
    void onRemoveAllOperations();
    void onReject();

private:
    QDialogButtonBox* m_buttons = nullptr;
    Models::QueueModel* m_model = nullptr;
    Delegates::QueueDelegate* m_delegate = nullptr;
    ListView* m_view = nullptr;
};

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
