#include "GUI/Panes/columnwidths.h"

#include "GUI/Delegates/datetimedelegate.h"
#include "GUI/Delegates/sizedelegate.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// The widest texts of the size and type columns: the local pane's sizes are Qt's, the
// cloud pane's the application's own.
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
    default:
        return {};
    }
}

// The width a cell's text takes as the item delegates lay it out: the style's text layout
// in the view's font (its fractional width rounded up, which a sum of glyph advances can
// fall short of by a pixel and so elide the text) and the margin on each side.
int cellWidth(const QTableView& view, const QString& text)
{
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    option.fontMetrics = QFontMetrics(option.font);
    option.rect = QRect();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    option.widget = &view;
    return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

// The widest date cell the font gives the locale's format, found field by field: each
// field of the date and time in turn takes the value that widens the text most, the
// others staying as found so far. The day follows the month (and the weekday the day).
int widestDate(const QTableView& view)
{
    QDateTime widest(QDate(2000, 1, 28), QTime(0, 0));
    int best = cellWidth(view, Delegates::DateTimeDelegate::dateText(widest));
    const auto widen = [&](int from, int to, const std::function<QDateTime(const QDateTime&, int)>& make) {
        const QDateTime base = widest;
        for (int value = from; value <= to; ++value) {
            const QDateTime candidate = make(base, value);
            if (!candidate.isValid())
                continue;
            const int width = cellWidth(view, Delegates::DateTimeDelegate::dateText(candidate));
            if (width > best) {
                best = width;
                widest = candidate;
            }
        }
    };
    widen(1, 12, [](const QDateTime& at, int month) {
        return QDateTime(QDate(at.date().year(), month, at.date().day()), at.time());
    });
    widen(1, widest.date().daysInMonth(), [](const QDateTime& at, int day) {
        return QDateTime(QDate(at.date().year(), at.date().month(), day), at.time());
    });
    widen(1970, 2099, [](const QDateTime& at, int year) {
        return QDateTime(QDate(year, at.date().month(), at.date().day()), at.time());
    });
    widen(0, 23, [](const QDateTime& at, int hour) {
        return QDateTime(at.date(), QTime(hour, at.time().minute(), at.time().second()));
    });
    widen(0, 59, [](const QDateTime& at, int minute) {
        return QDateTime(at.date(), QTime(at.time().hour(), minute, at.time().second()));
    });
    widen(0, 59, [](const QDateTime& at, int second) {
        return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute(), second));
    });
    return best;
}

// The search above lays out some hundred texts: once per font, style and locale.
int cachedWidestDate(const QTableView& view)
{
    static QHash<QString, int> widths;
    const QLocale locale = QLocale::system();
    const QStyle* style = view.style();
    const QString key = view.font().key() + QLatin1Char('|') + QString::fromLatin1(style->metaObject()->className())
                        + QLatin1Char('|') + QString::number(style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view))
                        + QLatin1Char('|') + locale.name() + QLatin1Char('|')
                        + locale.dateTimeFormat(QLocale::ShortFormat);
    const auto known = widths.constFind(key);
    if (known != widths.cend())
        return known.value();
    const int width = widestDate(view);
    widths.insert(key, width);
    return width;
}

} // namespace

int ColumnWidths::needed(const QTableView& view, int column)
{
    // As the item delegates lay a text out, and the grid line.
    const int grid = view.showGrid() ? 1 : 0;
    int widest = 0;
    for (const QString& text : samples(column))
        widest = qMax(widest, cellWidth(view, text));
    if (column == 3)
        widest = cachedWidestDate(view);
    int width = widest > 0 ? widest + grid : 0;
    // The rows already listed and the column's title.
    width = qMax(width, static_cast<const QAbstractItemView&>(view).sizeHintForColumn(column));
    return qMax(width, title(view, column));
}

int ColumnWidths::title(const QTableView& view, int column)
{
    const QHeaderView* header = view.horizontalHeader();
    return header ? header->sectionSizeHint(column) : 0;
}

int ColumnWidths::available(const QTableView& view)
{
    int width = view.width() - 2 * view.frameWidth() - view.verticalScrollBar()->sizeHint().width();
    if (view.style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, &view))
        width -= view.style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, &view);
    return qMax(0, width);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
