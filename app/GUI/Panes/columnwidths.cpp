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

// The widest date text the font gives the locale's format, found field by field: each
// field of the date and time in turn takes the value that widens the text most, the
// others staying as found so far. The day follows the month (and the weekday the day).
int widestDate(const QFontMetrics& metrics)
{
    QDateTime widest(QDate(2000, 1, 28), QTime(0, 0));
    int best = metrics.horizontalAdvance(Delegates::DateTimeDelegate::dateText(widest));
    const auto widen = [&](int from, int to, const std::function<QDateTime(const QDateTime&, int)>& make) {
        const QDateTime base = widest;
        for (int value = from; value <= to; ++value) {
            const QDateTime candidate = make(base, value);
            if (!candidate.isValid())
                continue;
            const int width = metrics.horizontalAdvance(Delegates::DateTimeDelegate::dateText(candidate));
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

// The search above measures some hundred texts: once per font and locale.
int cachedWidestDate(const QFontMetrics& metrics, const QFont& font)
{
    static QHash<QString, int> widths;
    const QLocale locale = QLocale::system();
    const QString key = font.key() + QLatin1Char('|') + locale.name() + QLatin1Char('|')
                        + locale.dateTimeFormat(QLocale::ShortFormat);
    const auto known = widths.constFind(key);
    if (known != widths.cend())
        return known.value();
    const int width = widestDate(metrics);
    widths.insert(key, width);
    return width;
}

} // namespace

int ColumnWidths::needed(const QTableView& view, int column)
{
    // As the item delegates lay a text out: a margin on each side, and the grid line.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    const int grid = view.showGrid() ? 1 : 0;
    const QFontMetrics metrics = view.fontMetrics();
    int widestText = 0;
    for (const QString& text : samples(column))
        widestText = qMax(widestText, metrics.horizontalAdvance(text));
    if (column == 3)
        widestText = cachedWidestDate(metrics, view.font());
    int width = widestText > 0 ? widestText + 2 * margin + grid : 0;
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
