/*
 * Presents a list of event records as a flat table in which row 0 is the last element of the
 * stored array. setEvents swaps the whole list and exposes its first page; a view then draws
 * further pages through canFetchMore and fetchMore until m_exposed reaches the number of records.
 * Row count and index validity follow m_exposed, not the array's size. data maps a row to its
 * record and picks the text, icon, colour or raw value for the column and role. While row signals
 * are being sent, m_changing keeps a view's reaction from starting another fetch.
 */
#include "Models/reportmodel.h"

#include "Core/accountmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/cloudtype.h"
#include "GUI/iconprovider.h"

#include <QColor>
#include <QCommonStyle>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QJsonValue>
#include <QScopedValueRollback>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

constexpr int MinimumPageSize = 10;

int& sharedPageSize()
{
    // One value serves every model in the process. A change affects the next setEvents or
    // fetchMore; rows already exposed stay as they are.
    static int size = MinimumPageSize;
    return size;
}

namespace Record = Core::EventRecord;

const char* const Headers[ReportModel::ColumnCount] = {"Date and time", "Name",   "Operation",  "Storage",
                                                      "Destination",   "Status", "Description"};

QString text(const QJsonObject& record, QLatin1String key)
{
    return record.value(key).toString();
}

// "Code" is a number in the records the transfers write; a text is taken as it is.
QString codeText(const QJsonValue& code)
{
    // The fixed format without decimals keeps large codes readable: 1234567 stays "1234567", where
    // the default format would give "1.23457e+06".
    if (code.isDouble())
        return QString::number(code.toDouble(), 'f', 0);
    return code.toString();
}

QVariant statusColour(const QString& status)
{
    if (status == Record::StatusSuccess)
        return QColor(Qt::darkGreen);
    if (status == Record::StatusWarning)
        return QColor(QStringLiteral("#FFEC00"));
    if (status == Record::StatusError)
        return QColor(Qt::red);
    // An invalid value leaves the choice of colour to the view, so an unknown status is drawn like
    // ordinary text.
    return QVariant();
}

} // namespace

ReportModel::ReportModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

ReportModel::~ReportModel() = default;

void ReportModel::setEvents(const QJsonArray& records)
{
    // Restores the previous value on return, after the last row signal has been sent.
    const QScopedValueRollback<bool> changing(m_changing, true);
    // With nothing exposed the range would run from 0 to -1, which beginRemoveRows does not
    // accept.
    if (m_exposed > 0) {
        beginRemoveRows(QModelIndex(), 0, m_exposed - 1);
        m_exposed = 0;
        m_records = QJsonArray();
        endRemoveRows();
    }
    m_records = records;
    // With 25 records and a page size of 10, rows 0 to 9 are announced and 15 records wait for
    // fetchMore.
    const int exposed = qMin(m_records.size(), pageSize());
    if (exposed > 0) {
        beginInsertRows(QModelIndex(), 0, exposed - 1);
        m_exposed = exposed;
        endInsertRows();
    }
}

void ReportModel::setPageSize(int size)
{
    // A smaller request is raised to the minimum, so 3 becomes 10.
    sharedPageSize() = qMax(size, MinimumPageSize);
}

int ReportModel::pageSize()
{
    return sharedPageSize();
}

QModelIndex ReportModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_exposed || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ReportModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int ReportModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: an item has no children.
    return parent.isValid() ? 0 : m_exposed;
}

int ReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QJsonObject ReportModel::record(int row) const
{
    // Turns the order round: with 25 records, row 0 reads element 24 and row 24 reads element 0.
    // Fetched pages therefore add older records at the bottom without renumbering the rows above.
    // The caller checks the range.
    return m_records.at(m_records.size() - 1 - row).toObject();
}

QString ReportModel::name(const QJsonObject& record)
{
    const QString path = text(record, Record::Path);
    if (text(record, Record::Source) == Record::VolumeLocal)
        return QFileInfo(path).fileName();
    // A folder's path ends in "/", which leaves an empty last section: "a/b/" yields "b", while
    // "a/b.txt" below yields "b.txt".
    if (path.endsWith(QLatin1Char('/')))
        return path.section(QLatin1Char('/'), -2, -2);
    return path.section(QLatin1Char('/'), -1);
}

QIcon ReportModel::storageIcon(const QString& storage)
{
    if (storage == Record::VolumeLocal)
        return QFileIconProvider().icon(QFileIconProvider::Drive);
    if (storage == Record::VolumeExternal)
        return QCommonStyle().standardIcon(QStyle::SP_DriveFDIcon);
    if (storage == Record::VolumeNetwork)
        return GUI::IconProvider().icon(GUI::IconProvider::FileServer);
    // Any text that is not one of the three volume kinds is taken as the name of a cloud type.
    return Core::AccountManager::typeIcon(Cloud::cloudTypeFromName(storage), 0);
}

QVariant ReportModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a reload may lie beyond the rows now exposed, and a proxy's index
    // belongs to another model; both get an empty value.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_exposed
        || index.row() >= m_records.size() || index.column() < 0 || index.column() >= ColumnCount)
        return QVariant();
    const QJsonObject event = record(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case DateTime:
            return text(event, Record::DateTime);
        case Name:
            return name(event);
        case Operation:
            return text(event, Record::Type);
        case Storage:
            return text(event, Record::StorageName);
        case Destination:
            return text(event, Record::TargetName);
        case Status:
            return text(event, Record::Status);
        case Description:
            return text(event, Record::Message);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (column == Name)
            return QCommonStyle().standardIcon(event.value(Record::IsFile).toBool() ? QStyle::SP_FileIcon
                                                                                    : QStyle::SP_DirIcon);
        if (column == Storage)
            return storageIcon(text(event, Record::Source));
        // Without the check, a record that has no target would reach storageIcon with an empty
        // text and be treated as a cloud type.
        if (column == Destination && event.contains(Record::Target))
            return storageIcon(text(event, Record::Target));
        return QVariant();
    case Qt::ToolTipRole:
        return tr("Double click for view all");
    case Qt::ForegroundRole:
        return column == Status ? statusColour(text(event, Record::Status)) : QVariant();
    case Qt::UserRole:
        // This role gives what the display shortens or leaves out: the full path behind the name
        // and the code behind the status.
        if (column == Name)
            return text(event, Record::Path);
        if (column == Status)
            return codeText(event.value(Record::Code));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section >= 0 && section < ColumnCount)
            return QString::fromLatin1(Headers[section]);
        return section;
    }
    return QAbstractItemModel::headerData(section, orientation, role);
}

bool ReportModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_changing && m_exposed < m_records.size();
}

void ReportModel::fetchMore(const QModelIndex& parent)
{
    // Repeats the tests of canFetchMore, since a caller can fetch without asking first.
    if (parent.isValid() || m_changing || m_records.isEmpty())
        return;
    const int remaining = m_records.size() - m_exposed;
    if (remaining <= 0)
        return;
    // The last page may be short: 25 records with 20 exposed add rows 20 to 24.
    const int added = qMin(remaining, pageSize());
    const QScopedValueRollback<bool> changing(m_changing, true);
    beginInsertRows(QModelIndex(), m_exposed, m_exposed + added - 1);
    m_exposed += added;
    endInsertRows();
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
