// The byte-count text of the panes, the queue and the search: units, decimals, the
// decimal comma whatever the locale, the empty text beyond terabytes; and the cell style.

#include "GUI/Delegates/sizedelegate.h"

#include "skoveltest.h"

#include <QStandardItemModel>
#include <QtTest>

#include <cmath>

using NRQ::Skovel::GUI::Delegates::SizeDelegate;

// Pins down how a kind and a byte count become the size column's text, and how that column's cells
// are styled. The text cases call the static sizeText row by row, with no delegate object or
// model. The style case goes through the probe, which opens up the protected initStyleOption, and
// compares an ordinary item with one that is only enabled.
class Probe : public SizeDelegate
{
public:
    using SizeDelegate::initStyleOption;
};

class TestSizeDelegate : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        // Kind 1 is the one whose bytes are counted; the rows for kinds 0 and 2 expect dashes
        // although their counts are not zero.
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("text");
        const double kb = 1024.0;
        QTest::newRow("container") << 0 << 5000.0 << "--";
        QTest::newRow("folder") << 2 << 1.0 << "--";
        QTest::newRow("zero") << 1 << 0.0 << "0 bytes";
        QTest::newRow("1023") << 1 << 1023.0 << "1023 bytes";
        QTest::newRow("1024") << 1 << 1024.0 << "1 KB";
        QTest::newRow("1023 KB") << 1 << 1023 * kb << "1023 KB";
        // 1023 * 1024 + 1 is 1047553 bytes, about 0.999 MB. The unit changes as soon as the count
        // passes 1023 KB, and rounding to one decimal gives 1,0.
        QTest::newRow("one byte over 1023 KB") << 1 << 1023 * kb + 1 << "1,0 MB";
        QTest::newRow("1.5 MB") << 1 << 1.5 * kb * kb << "1,5 MB";
        QTest::newRow("5 GB") << 1 << 5 * kb * kb * kb << "5,00 GB";
        QTest::newRow("1 TB") << 1 << std::pow(kb, 4) << "1,00 TB";
        QTest::newRow("largest") << 1 << 1023 * std::pow(kb, 4) << "1023,00 TB";
        // The count is just under 2 to the power 50, which a double holds exactly, so the single
        // extra byte is not lost and really crosses the limit.
        QTest::newRow("beyond") << 1 << 1023 * std::pow(kb, 4) + 1 << "";
    }

    void sizeText()
    {
        QFETCH(int, kind);
        QFETCH(double, bytes);
        QFETCH(QString, text);
        QCOMPARE(SizeDelegate::sizeText(kind, bytes), text);
    }

    void commaWhateverTheLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(SizeDelegate::sizeText(1, 1.5 * 1024 * 1024), QStringLiteral("1,5 MB"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // German writes a decimal comma anyway, so this US English pass is the one that shows the
        // comma is fixed. The default locale is shared by the whole process, hence the restore
        // below.
        QCOMPARE(SizeDelegate::sizeText(1, 1.5 * 1024 * 1024), QStringLiteral("1,5 MB"));
        QLocale::setDefault(before);
    }

    void cellStyle()
    {
        QStandardItemModel model(1, 2);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("--")));
        auto* plain = new QStandardItem(QStringLiteral("1 KB"));
        plain->setFlags(Qt::ItemIsEnabled);
        model.setItem(0, 1, plain);
        Probe delegate;
        QStyleOptionViewItem option;
        option.state = QStyle::State_Selected | QStyle::State_Enabled;
        delegate.initStyleOption(&option, model.index(0, 0));
        QCOMPARE(option.displayAlignment, Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(option.palette.color(QPalette::Active, QPalette::Text), QColor(123, 115, 115));
        // The Disabled group needs the colour too, because an enabled-only item loses its
        // State_Enabled flag and a style may then paint it from that group.
        QCOMPARE(option.palette.color(QPalette::Disabled, QPalette::Text), QColor(123, 115, 115));
        QVERIFY(option.state & QStyle::State_Selected);
        QCOMPARE(delegate.displayText(QStringLiteral("--"), QLocale()), QStringLiteral("--"));

        // Enabled and nothing else: drawn neither selected nor enabled.
        QStyleOptionViewItem onlyEnabled;
        onlyEnabled.state = QStyle::State_Selected | QStyle::State_Enabled;
        delegate.initStyleOption(&onlyEnabled, model.index(0, 1));
        QCOMPARE(onlyEnabled.state, QStyle::State(QStyle::State_Off));
    }
};

SKOVEL_TEST_MAIN(TestSizeDelegate)

#include "tst_sizedelegate.moc"
