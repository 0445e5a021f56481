#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QModelIndex>

#include <functional>

class QCheckBox;
class QTableView;

namespace NRQ {
namespace Skovel {
namespace Models {
class ReportModel;
class ReportSortProxyModel;
} // namespace Models

namespace GUI {
namespace Report {

/// The history window over the event journal: the whole journal (with a choice of its
/// error records), or the failures recorded since the application started. It follows
/// new records while open, opens the details of a row and clears the journal on request.
class ReportDialog : public QDialog
{
    Q_OBJECT

public:
    /// `all` chooses the whole journal; otherwise the failures since start.
    ReportDialog(bool all, QWidget* parent);
    ~ReportDialog() override;

private slots:
    void onReject();
    void onViewErrors();
    void onViewAll();
    void onClearHistory();
    void onClearErrors();
    void onShowDetails(const QModelIndex& index);
    void onUpdateAll();
    void onUpdateErrors();

private:
    void buildTable();
    void sortNewestFirst();
    // The failures since start, copied under the operation manager's lock.
    static QJsonArray errorsSinceStart();
    // Keeps the row that was current (moved down by one) across a reload.
    void reload(const std::function<void()>& setEvents);

    Models::ReportModel* m_model = nullptr;
    Models::ReportSortProxyModel* m_proxy = nullptr;
    QCheckBox* m_all = nullptr;
    QCheckBox* m_errors = nullptr;
    QJsonArray m_journal;
    bool m_allForm;
    QTableView* m_table = nullptr;
};

} // namespace Report
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
