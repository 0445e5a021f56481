/*
 * Compares two source rows for the proxy's sort, after lessThan has picked the cloud or the local
 * rules from the source model's ModelType property. Both rule sets look at the whole row, not just
 * the sorted cell: folder kind comes first where it counts, then the column's own value, then the
 * name as tie-breaker. Answering false in both directions means "equal", and that is how rows are
 * left in their present order.
 */
#include "Models/Sorting/sortfilterproxymodel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFileSystemModel>

namespace NRQ {
namespace Skovel {
namespace Models {
namespace Sorting {

namespace {

const char ModelTypeProperty[] = "ModelType";
constexpr int LocalModel = 1;
constexpr int CloudModel = 2;

// Cloud item kinds under column 2's user role.
constexpr int KindContainer = 0;
constexpr int KindFolder = 2;

const QString ParentEntry = QStringLiteral("..");

// Case-folded, code unit by code unit; deliberately not locale-aware nor natural.
bool nameLess(const QString& left, const QString& right)
{
    return left.compare(right, Qt::CaseInsensitive) < 0;
}

// Uses the same case folding as nameLess, so two texts that do not differ here are also unordered
// there and the caller can go on to the next criterion.
bool nameDiffers(const QString& left, const QString& right)
{
    return left.compare(right, Qt::CaseInsensitive) != 0;
}


// Reads another column of the same row, which lets a comparison on one column consult the kind and
// the name held in others.
QVariant cell(const QAbstractItemModel* model, const QModelIndex& index, int column, int role)
{
    return model->data(model->index(index.row(), column, index.parent()), role);
}

bool cloudLess(const QAbstractItemModel* model, const QModelIndex& left, const QModelIndex& right)
{
    const int leftKind = cell(model, left, 2, Qt::UserRole).toInt();
    const int rightKind = cell(model, right, 2, Qt::UserRole).toInt();
    const QString leftName = cell(model, left, 0, Qt::DisplayRole).toString();
    // A comparison with ".." is false whichever side it is on, so no comparison gives the sort a
    // reason to move that row.
    if (leftName == ParentEntry)
        return false;
    const QString rightName = cell(model, right, 0, Qt::DisplayRole).toString();
    if (rightName == ParentEntry)
        return false;

    // True when exactly one side is a folder: kinds 2 and 1 give true, 2 and 2 or 1 and 1 give
    // false. A descending sort swaps the arguments, which puts the folders last.
    const bool oneFolder = (leftKind == KindFolder) != (rightKind == KindFolder);
    const bool bothContainers = leftKind == KindContainer && rightKind == KindContainer;
    switch (left.column()) {
    case 0:
        if (oneFolder)
            return leftKind == KindFolder;
        return nameLess(leftName, rightName);
    case 1: {
        // Two containers count as equal by size, and likewise by type below, so these columns keep
        // their existing order.
        if (bothContainers)
            return false;
        if (oneFolder)
            return leftKind == KindFolder;
        const qint64 leftSize = cell(model, left, 1, Qt::UserRole).toLongLong();
        const qint64 rightSize = cell(model, right, 1, Qt::UserRole).toLongLong();
        // The raw byte counts are compared, not the displayed text, so 900 sorts before 1000.
        // Equal sizes fall back to the name.
        if (leftSize != rightSize)
            return leftSize < rightSize;
        return nameLess(leftName, rightName);
    }
    case 2: {
        if (bothContainers)
            return false;
        if (oneFolder)
            return leftKind == KindFolder;
        const QString leftType = cell(model, left, 2, Qt::DisplayRole).toString();
        const QString rightType = cell(model, right, 2, Qt::DisplayRole).toString();
        if (nameDiffers(leftType, rightType))
            return nameLess(leftType, rightType);
        return nameLess(leftName, rightName);
    }
    // Folders get no precedence by date. The user role supplies their time even though the content
    // model displays none for them.
    case 3: {
        const QDateTime leftDate = cell(model, left, 3, Qt::UserRole).toDateTime();
        const QDateTime rightDate = cell(model, right, 3, Qt::UserRole).toDateTime();
        if (leftDate != rightDate)
            return leftDate < rightDate;
        return nameLess(leftName, rightName);
    }
    default:
        return false;
    }
}

bool localLess(const QFileSystemModel* model, const QModelIndex& left, const QModelIndex& right)
{
    const QFileInfo a = model->fileInfo(left);
    const QFileInfo b = model->fileInfo(right);
    if (b.fileName() == ParentEntry || a.fileName() == ParentEntry)
        return false;
    const bool leftDir = a.isDir();
    const bool oneDir = leftDir != b.isDir();
    switch (left.column()) {
    case 0:
        if (oneDir)
            return leftDir;
        return nameLess(a.fileName(), b.fileName());
    case 1:
        if (oneDir)
            return leftDir;
        if (a.size() != b.size())
            return a.size() < b.size();
        return nameLess(a.fileName(), b.fileName());
    case 2:
        if (oneDir)
            return leftDir;
        // The suffix is the part after the last dot, so "a.tar.gz" sorts under "gz"; files with
        // the same suffix are ordered by name.
        if (nameDiffers(a.suffix(), b.suffix()))
            return nameLess(a.suffix(), b.suffix());
        return nameLess(a.fileName(), b.fileName());
    case 3:
        if (a.lastModified() != b.lastModified())
            return a.lastModified() < b.lastModified();
        return nameLess(a.fileName(), b.fileName());
    default:
        return false;
    }
}

} // namespace

SortFilterProxyModel::SortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

SortFilterProxyModel::~SortFilterProxyModel() = default;

bool SortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The proxy passes source indexes, so this is the source model itself. A model without the
    // property reads as 0 and takes the default branch.
    const QAbstractItemModel* model = left.model();
    if (!model)
        return false;
    switch (model->property(ModelTypeProperty).toInt()) {
    case CloudModel:
        return cloudLess(model, left, right);
    case LocalModel: {
        // A model marked as local that is not a QFileSystemModel has no file information to
        // compare, so its rows stay unordered.
        const auto* files = qobject_cast<const QFileSystemModel*>(model);
        return files ? localLess(files, left, right) : false;
    }
    default:
        // Search results keep the order they arrived in.
        return false;
    }
}

} // namespace Sorting
} // namespace Models
} // namespace Skovel
} // namespace NRQ
