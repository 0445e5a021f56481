#pragma once

#include <QDialog>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Report {

/// The small wait sheet shown over the active window while the history window reads
/// the journal and builds its table.
class LoadHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoadHistoryDialog(QWidget* parent);
    ~LoadHistoryDialog() override;
};

} // namespace Report
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
