#pragma once

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonObject>

namespace NRQ {
namespace Skovel {
namespace Models {

/// The history table: event records of finished operations in seven read-only columns,
/// newest first, offered to views one page at a time. It shows a copy of the list it is
/// given and never reads the journal itself.
class ReportModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { DateTime = 0, Name, Operation, Storage, Destination, Status, Description, ColumnCount };

    explicit ReportModel(QObject* parent = nullptr);
    ~ReportModel() override;

    /// Replaces the records (oldest first) and offers the first page of them.
    void setEvents(const QJsonArray& records);
    /// Rows offered by a reload and added by each fetch, for every model; at least 10.
    static void setPageSize(int size);
    static int pageSize();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;

private:
    QJsonObject record(int row) const;
    static QString name(const QJsonObject& record);
    static QIcon storageIcon(const QString& storage);

    QJsonArray m_records;
    int m_exposed = 0;
    // Rows are being replaced or added: a view asking for more meanwhile gets none.
    bool m_changing = false;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
