#include "GUI/Panes/columnwidths.h"

#include "GUI/Delegates/datetimedelegate.h"
#include "GUI/Delegates/sizedelegate.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QStringList>
#include <QStyle>
#include <QTableView>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// The widest texts of each column: the local pane's sizes are Qt's, the cloud pane's the
// application's own; a date late in the year and the day shows the most digits.
QStringList samples(int column)
{
    const QLocale locale = QLocale::system();
    switch (column) {
    case 1: {
        QStringList texts;
        for (const double bytes : {1023.0, 1023.0 * 1024, 1023.0 * 1024 * 1024, 1023.99 * 1024 * 1024 * 1024}) {
            texts << locale.formattedDataSize(static_cast<qint64>(bytes))
                  << Delegates::SizeDelegate::sizeText(1, bytes);
        }
        return texts;
    }
    case 2:
        return {QStringLiteral("Container"), QStringLiteral("Folder"), QStringLiteral("Bucket")};
    case 3:
        return {Delegates::DateTimeDelegate::dateText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)))};
    default:
        return {};
    }
}

} // namespace

int ColumnWidths::needed(const QTableView& view, int column)
{
    // As the item delegates lay a text out: a margin on each side, and the grid line.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int grid = view.showGrid() ? 1 : 0;
    int width = 0;
    for (const QString& text : samples(column))
        width = qMax(width, view.fontMetrics().horizontalAdvance(text) + 2 * margin + grid);
    // The rows already listed and the column's title.
    width = qMax(width, static_cast<const QAbstractItemView&>(view).sizeHintForColumn(column));
    if (const QHeaderView* header = view.horizontalHeader())
        width = qMax(width, header->sectionSizeHint(column));
    return width;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
