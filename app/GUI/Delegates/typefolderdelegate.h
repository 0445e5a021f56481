#pragma once

#include <QStyledItemDelegate>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

/// The type column: a file's suffix, "Folder", or the provider's container word.
class TypeFolderDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TypeFolderDelegate(QObject* parent = nullptr);

    /// The value's text; a text holding "File" that is not just "File" loses every "File".
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    /// "Folder" for kind 2; for kind 1 the name's suffix or "File"; for kind 0 "Bucket" or
    /// "Container" by provider type, "Folder" for -1; empty otherwise.
    static QString typeText(int kind, const QString& name, int type);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
