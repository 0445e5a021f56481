#pragma once

#include <QStyledItemDelegate>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

/// The size column: right-aligned byte-count texts.
class SizeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SizeDelegate(QObject* parent = nullptr);

    QString displayText(const QVariant& value, const QLocale& locale) const override;

    /// The short size text of a row: "--" for containers (0) and folders (2), else bytes,
    /// KB, MB, GB or TB with a decimal comma whatever the locale; empty beyond 1023 TB.
    static QString sizeText(int kind, double bytes);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
