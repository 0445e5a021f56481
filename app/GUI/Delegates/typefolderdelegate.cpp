/*
 * Supplies the texts of a type column and draws them in the shared cell style. typeText derives
 * the word from an entry's kind, name and provider type, while displayText only adjusts the string
 * that the cell already holds.
 */
#include "GUI/Delegates/typefolderdelegate.h"

#include "GUI/Delegates/cellstyle.h"

#include "Foundation/cloudtype.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

namespace {

const QString FileWord = QStringLiteral("File");

// Only the part after the last slash is searched, so a dot in a folder name is ignored:
// "a.b/readme" gives nothing and "x/data.tar.gz" gives "gz". A name ending in a dot also gives
// nothing, which typeText turns into "File".
QString suffixOf(const QString& name)
{
    const QString leaf = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = leaf.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : leaf.mid(dot + 1);
}

} // namespace

TypeFolderDelegate::TypeFolderDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QString TypeFolderDelegate::displayText(const QVariant& value, const QLocale&) const
{
    QString text = value.toString();
    if (text != FileWord && text.contains(FileWord))
        text.remove(FileWord);
    return text;
}

void TypeFolderDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    applyCellStyle(option, index, Qt::Alignment());
}

QString TypeFolderDelegate::typeText(int kind, const QString& name, int type)
{
    switch (kind) {
    case 2:
        return QStringLiteral("Folder");
    case 1: {
        const QString suffix = suffixOf(name);
        return suffix.isEmpty() ? FileWord : suffix;
    }
    case 0:
        // The provider type matters only here; folders and files ignore it.
        switch (type) {
        case Cloud::TypeAmazonS3:
        case Cloud::TypeS3Compatible:
        case Cloud::TypeMinio:
        case Cloud::TypePellox:
            return QStringLiteral("Bucket");
        case Cloud::TypeAzureBlob:
        case Cloud::TypeBackBlaze:
            return QStringLiteral("Container");
        case Cloud::TypeNone:
            return QStringLiteral("Folder");
        default:
            return QString();
        }
    default:
        return QString();
    }
}

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
