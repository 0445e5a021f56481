#pragma once

#include <QDialog>

class QAbstractItemModel;
class QDataWidgetMapper;
class QTextBrowser;
class QToolButton;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Report {

/// One history row at a time as a page of its fields, with buttons that step through
/// the rows of the history table. Deletes itself when closed.
class DetailsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DetailsDialog(QWidget* parent);
    ~DetailsDialog() override;

    /// The history table (its sort proxy) whose rows are shown.
    void setModel(QAbstractItemModel* model);
    /// Shows the row; the page follows through the mapper's current index.
    void setCurrentRow(int row);

public slots:
    void onCurrentIndexChanged(int row);
    void onDataModelUpdated();

private:
    QString page(int row) const;
    void enableButtons(bool first, bool last);

    QTextBrowser* m_browser = nullptr;
    QDataWidgetMapper* m_mapper = nullptr;
    QToolButton* m_toFirst = nullptr;
    QToolButton* m_toPrevious = nullptr;
    QToolButton* m_toNext = nullptr;
    QToolButton* m_toLast = nullptr;
};

} // namespace Report
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
