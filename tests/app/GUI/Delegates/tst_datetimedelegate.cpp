// The date text: local time in the system locale's short format; the column's style.

#include "GUI/Delegates/datetimedelegate.h"

#include "skoveltest.h"

#include <QStandardItemModel>
#include <QtTest>

using NRQ::Skovel::GUI::Delegates::DateTimeDelegate;

// Checks the text and the cell style that the date column's delegate produces. The probe
// republishes the protected initStyleOption, so a style option can be filled by hand without a
// view or any painting. The text test runs once per data row and computes its expected string,
// since that depends on the time zone and locale of the machine.
class Probe : public DateTimeDelegate
{
public:
    using DateTimeDelegate::initStyleOption;
};

class TestDateTimeDelegate : public QObject
{
    Q_OBJECT

private slots:
    void dateText_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("UTC") << QDateTime(QDate(2019, 5, 17), QTime(13, 45, 10), Qt::UTC);
        // 01:02:03 at five hours ahead of UTC is 20:02:03 UTC on 1 January, so for this row a
        // conversion moves the date as well as the time.
        QTest::newRow("offset") << QDateTime(QDate(2020, 1, 2), QTime(1, 2, 3), Qt::OffsetFromUTC, 5 * 3600);
    }

    void dateText()
    {
        QFETCH(QDateTime, time);
        const QString expected = QLocale::system().toString(time.toLocalTime(), QLocale::ShortFormat);
        QCOMPARE(DateTimeDelegate::dateText(time), expected);
        // Two spellings of one instant give one text.
        QCOMPARE(DateTimeDelegate::dateText(time.toUTC()), expected);
    }

    void cellStyle()
    {
        QStandardItemModel model(1, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("x")));
        Probe delegate;
        QStyleOptionViewItem option;
        delegate.initStyleOption(&option, model.index(0, 0));
        QCOMPARE(option.displayAlignment, Qt::AlignLeft | Qt::AlignVCenter);
        QCOMPARE(option.palette.color(QPalette::Active, QPalette::Text), QColor(123, 115, 115));
        // A string that is already formatted must come back unchanged, whatever locale is passed.
        QCOMPARE(delegate.displayText(QStringLiteral("17.05.19 13:45"), QLocale()), QStringLiteral("17.05.19 13:45"));
    }
};

SKOVEL_TEST_MAIN(TestDateTimeDelegate)

#include "tst_datetimedelegate.moc"
