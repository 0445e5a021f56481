// The history table and its sort proxy under QAbstractItemModelTester, fed from the
// event journal: newest record first, one page of rows at a time, the texts, icons and
// colours of each column, and the order of the time stamps in both of their forms.

#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Models/reportmodel.h"
#include "Models/reportsortproxymodel.h"

#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCommonStyle>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Models::ReportModel;
using NRQ::Skovel::Models::ReportSortProxyModel;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

// Builds a complete file record. The number goes into the path, the message and the seconds of the
// time stamp, so a row can be traced back to the record it came from; cases overwrite or remove
// single fields.
QJsonObject makeRecord(int number, const QString& status = QStringLiteral("Success"))
{
    // The seconds are padded to two digits and wrap at 60: number 7 gives "10:00:07", and 60 would
    // give "10:00:00" again.
    return QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                       {EventRecord::Path, QStringLiteral("bucket/file%1").arg(number)},
                       {EventRecord::IsFile, true},
                       {EventRecord::Type, QStringLiteral("copy")},
                       {EventRecord::StorageName, QStringLiteral("Macintosh HD")},
                       {EventRecord::TargetName, QStringLiteral("My S3")},
                       {EventRecord::Source, QStringLiteral("Local")},
                       {EventRecord::Target, QStringLiteral("AmazonS3")},
                       {EventRecord::Status, status},
                       {EventRecord::Message, QStringLiteral("message %1").arg(number)},
                       {EventRecord::DateTime, QStringLiteral("01.02.2026 10:00:%1").arg(number % 60, 2, 10,
                                                                                            QLatin1Char('0'))}};
}

// The records go through the journal as the transfers write them.
QJsonArray journalOf(const QList<QJsonObject>& records)
{
    EventManager& journal = EventManager::instance();
    // If the history can't be cleared, an empty array is returned, so that a case fails on its row
    // count instead of reading records left by an earlier case.
    if (!journal.clearHistory())
        return QJsonArray();
    journal.appendEvents(records);
    return journal.load();
}

// Numbers the records from 0 in the order they are appended, so the highest number is the newest:
// with 25 records, row 0 of the model is file24.
QJsonArray journalOf(int count)
{
    QList<QJsonObject> records;
    for (int i = 0; i < count; ++i)
        records.append(makeRecord(i));
    return journalOf(records);
}

// QIcon has no comparison of its own, so icons are compared by the image they draw at 16 by 16.
QImage picture(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Reads a cell as text. An invalid variant also turns into an empty string here, so checks for a
// missing value call isValid() on the data instead.
QString column(const ReportModel& model, int row, int column, int role = Qt::DisplayRole)
{
    return model.index(row, column).data(role).toString();
}

} // namespace

class ReportModelTest : public QObject
{
    Q_OBJECT

private slots:
    // The page size is static and outlives a model. Without this, the 25 set in pageSize() would
    // carry over into the cases that run after it.
    void cleanup() { ReportModel::setPageSize(0); }

    // Walks 25 records through pages of 10: 10 rows at first, 20 after one fetch and 25 after the
    // next, which finds just five left.
    void pagesOfRows()
    {
        ReportModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        // A model that was never given events has nothing to fetch.
        QVERIFY(!model.canFetchMore(QModelIndex()));

        const QJsonArray records = journalOf(25);
        QCOMPARE(records.size(), 25);
        model.setEvents(records);
        QCOMPARE(model.rowCount(), 10);
        QCOMPARE(model.columnCount(), 7);
        QCOMPARE(column(model, 0, ReportModel::Name), QStringLiteral("file24"));
        QVERIFY(model.canFetchMore(QModelIndex()));
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 20);
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 25);
        QVERIFY(!model.canFetchMore(QModelIndex()));
        // A fetch with nothing left must add no rows; the tester would also report an insertion
        // that is announced wrongly.
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 25);
        QCOMPARE(column(model, 24, ReportModel::Name), QStringLiteral("file0"));

        // An empty array has to clear the rows already shown as well as the records still waiting
        // to be fetched.
        model.setEvents(QJsonArray());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.canFetchMore(QModelIndex()));
    }

    void threeRecordsNewestFirst()
    {
        ReportModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEvents(journalOf(3));
        QCOMPARE(model.rowCount(), 3);
        // Three records fit into the first page, so nothing is left to fetch.
        QVERIFY(!model.canFetchMore(QModelIndex()));
        QCOMPARE(column(model, 0, ReportModel::Description), QStringLiteral("message 2"));
        QCOMPARE(column(model, 2, ReportModel::Description), QStringLiteral("message 0"));
        // Row 3 and column 7 are each one past the end. These cells, the negative row and the
        // invalid index passed straight to data() must all give an invalid variant.
        QVERIFY(!model.index(3, 0).data().isValid());
        QVERIFY(!model.index(0, 7).data().isValid());
        QVERIFY(!model.index(-1, 0).data().isValid());
        QVERIFY(!model.data(QModelIndex()).isValid());
    }

    void pageSize()
    {
        ReportModel::setPageSize(3);
        // A size of 3 is below the smallest page and is raised to 10.
        QCOMPARE(ReportModel::pageSize(), 10);
        ReportModel::setPageSize(25);
        QCOMPARE(ReportModel::pageSize(), 25);
        ReportModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEvents(journalOf(40));
        QCOMPARE(model.rowCount(), 25);
        // The first page took 25 of the 40 records, so this fetch adds the remaining 15, not a
        // full page.
        model.fetchMore(QModelIndex());
        QCOMPARE(model.rowCount(), 40);
    }

    void texts()
    {
        QJsonObject record = makeRecord(7);
        // makeRecord() sets no code. The 4 added here is what the status column hands out under
        // Qt::UserRole further down.
        record.insert(EventRecord::Code, 4);
        record.insert(EventRecord::Status, QStringLiteral("Error"));
        ReportModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEvents(journalOf({record}));
        // The texts stand in column order, so the loop index serves as the column for both the
        // cell and its expected text.
        const QStringList expected{"01.02.2026 10:00:07", "file7", "copy", "Macintosh HD", "My S3", "Error",
                                   "message 7"};
        for (int c = 0; c < 7; ++c) {
            QCOMPARE(column(model, 0, c), expected.at(c));
            QCOMPARE(column(model, 0, c, Qt::ToolTipRole), QStringLiteral("Double click for view all"));
            // The edit role gives nothing instead of falling back to the display text, which fits
            // cells that can't be edited.
            QVERIFY(!model.index(0, c).data(Qt::EditRole).isValid());
            QVERIFY(!model.index(0, c).data(Qt::FontRole).isValid());
            QVERIFY(!(model.flags(model.index(0, c)) & Qt::ItemIsEditable));
        }
        // Qt::UserRole depends on the column: the code for the status, the full path for the name
        // although the cell shows just "file7", and nothing for the operation.
        QCOMPARE(column(model, 0, ReportModel::Status, Qt::UserRole), QStringLiteral("4"));
        QCOMPARE(column(model, 0, ReportModel::Name, Qt::UserRole), QStringLiteral("bucket/file7"));
        QVERIFY(!model.index(0, ReportModel::Operation).data(Qt::UserRole).isValid());

        const QStringList headers{"Date and time", "Name",   "Operation",  "Storage",
                                  "Destination",   "Status", "Description"};
        for (int c = 0; c < 7; ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
        // Past the last column the section number comes back unchanged, so 7 gives 7. Vertical
        // headers count rows from one, so section 0 gives 1.
        QCOMPARE(model.headerData(7, Qt::Horizontal), QVariant(7));
        QCOMPARE(model.headerData(0, Qt::Vertical), QVariant(1));
    }

    // The name is the last component of the path, with the trailing slash of a cloud folder left
    // out. A path that is just a bucket gives the bucket's name, and an empty path gives an empty
    // name.
    void names_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("cloud folder") << "AmazonS3" << "bucket/photos/" << "photos";
        QTest::newRow("cloud file") << "AmazonS3" << "bucket/photos/a.jpg" << "a.jpg";
        QTest::newRow("local file") << "Local" << "/Users/u/a.txt" << "a.txt";
        QTest::newRow("bucket") << "Minio" << "bucket/" << "bucket";
        QTest::newRow("no path") << "Local" << "" << "";
    }

    void names()
    {
        QFETCH(QString, source);
        QFETCH(QString, path);
        QFETCH(QString, name);
        QJsonObject record = makeRecord(1);
        // insert() replaces the value makeRecord() stored under the same key, so the record keeps
        // a single source and path.
        record.insert(EventRecord::Source, source);
        record.insert(EventRecord::Path, path);
        ReportModel model;
        model.setEvents(journalOf({record}));
        QCOMPARE(column(model, 0, ReportModel::Name), name);
    }

    void statusColours_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariant>("colour");
        QTest::newRow("Success") << "Success" << QVariant(QColor(Qt::darkGreen));
        QTest::newRow("Warning") << "Warning" << QVariant(QColor(QStringLiteral("#FFEC00")));
        QTest::newRow("Error") << "Error" << QVariant(QColor(Qt::red));
        // A cancelled or unknown status gives an invalid variant, which leaves the text colour to
        // the view.
        QTest::newRow("Cancel") << "Cancel" << QVariant();
        QTest::newRow("other") << "Done" << QVariant();
    }

    void statusColours()
    {
        QFETCH(QString, status);
        QFETCH(QVariant, colour);
        ReportModel model;
        model.setEvents(journalOf({makeRecord(1, status)}));
        QCOMPARE(model.index(0, ReportModel::Status).data(Qt::ForegroundRole), colour);
        // The colour belongs to the status cell; the description in the same row must stay without
        // one.
        QVERIFY(!model.index(0, ReportModel::Description).data(Qt::ForegroundRole).isValid());
    }

    void icons()
    {
        // Supplies the reference pictures that the model's drive, folder and file icons are
        // compared with.
        QCommonStyle style;
        QJsonObject external = makeRecord(1);
        external.insert(EventRecord::Target, QStringLiteral("External"));
        // With the file flag off, the name cell of this record shows the folder icon, while the
        // two records that keep the flag count as files.
        external.insert(EventRecord::IsFile, false);
        QJsonObject noTarget = makeRecord(2);
        // Covers two gaps in one record: no target at all, and a source that names no known
        // provider.
        noTarget.remove(EventRecord::Target);
        noTarget.insert(EventRecord::Source, QStringLiteral("NoSuchProvider"));
        QJsonObject network = makeRecord(3);
        network.insert(EventRecord::Source, QStringLiteral("Network"));
        ReportModel model;
        model.setEvents(journalOf({external, noTarget, network}));

        // An invalid variant turns into a null icon here. isNull() thus can't tell a missing
        // decoration from an empty icon, which is why the destination without a target is checked
        // with isValid().
        auto icon = [&model](int row, int c) { return model.index(row, c).data(Qt::DecorationRole).value<QIcon>(); };
        // Row 0 is the newest record: network, then noTarget, then external.
        QCOMPARE(picture(icon(2, ReportModel::Destination)), picture(style.standardIcon(QStyle::SP_DriveFDIcon)));
        QCOMPARE(picture(icon(2, ReportModel::Name)), picture(style.standardIcon(QStyle::SP_DirIcon)));
        QCOMPARE(picture(icon(1, ReportModel::Name)), picture(style.standardIcon(QStyle::SP_FileIcon)));
        QVERIFY(!model.index(1, ReportModel::Destination).data(Qt::DecorationRole).isValid());
        QVERIFY(icon(1, ReportModel::Storage).isNull());
        QVERIFY(!icon(0, ReportModel::Storage).isNull());
        QVERIFY(!icon(0, ReportModel::Destination).isNull());
        QVERIFY(!icon(2, ReportModel::Storage).isNull());
        QVERIFY(!model.index(0, ReportModel::Status).data(Qt::DecorationRole).isValid());
    }

    void notAnObject()
    {
        ReportModel model;
        // Handed to the model directly, since the journal helper takes objects. The string still
        // takes up a row: its texts are empty, and with no file flag to read it gets the folder
        // icon.
        model.setEvents(QJsonArray{QStringLiteral("not a record")});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(column(model, 0, ReportModel::DateTime), QString());
        QCOMPARE(picture(model.index(0, ReportModel::Name).data(Qt::DecorationRole).value<QIcon>()),
                 picture(QCommonStyle().standardIcon(QStyle::SP_DirIcon)));
    }

    // "Ascending" in a view lists the newest time first, by the time the stamp reads as,
    // in either of its two forms.
    void sortByTime()
    {
        // Compared as text, "31.01.2026" would stand above "02.02.2026", so the expected order can
        // come only from reading the stamps as times. The second stamp uses dots between hours,
        // minutes and seconds, the other form.
        const QStringList stamps{"31.01.2026 23:59:59", "01.02.2026 08.00.00", "15.12.2025 12:00:00",
                                 "02.02.2026 00:00:01", "not a time"};
        QList<QJsonObject> records;
        for (int i = 0; i < stamps.size(); ++i) {
            QJsonObject record = makeRecord(i);
            record.insert(EventRecord::DateTime, stamps.at(i));
            records.append(record);
        }
        ReportModel model;
        ReportSortProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setDynamicSortFilter(true);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The events arrive after the proxy is attached, so the proxy and the tester also go
        // through the model's change of rows before any sorting.
        model.setEvents(journalOf(records));
        proxy.sort(ReportModel::DateTime, Qt::AscendingOrder);
        QStringList order;
        for (int r = 0; r < proxy.rowCount(); ++r)
            order << proxy.index(r, ReportModel::DateTime).data().toString();
        // From newest to oldest this runs 2 February, 1 February, 31 January and 15 December of
        // the year before. The stamp that can't be read as a time comes last.
        QCOMPARE(order, (QStringList{"02.02.2026 00:00:01", "01.02.2026 08.00.00", "31.01.2026 23:59:59",
                                     "15.12.2025 12:00:00", "not a time"}));
    }

    // Other columns: texts from the greatest to the smallest without regard to case;
    // equal texts keep the newest-first order.
    void sortByText()
    {
        // "Alpha" and "alpha" are equal without regard to case. Record 3 is newer than record 1,
        // so "alpha" already stands above "Alpha" in the model and has to stay there after the
        // sort.
        const QStringList names{"beta", "Alpha", "gamma", "alpha"};
        QList<QJsonObject> records;
        for (int i = 0; i < names.size(); ++i) {
            QJsonObject record = makeRecord(i);
            record.insert(EventRecord::StorageName, names.at(i));
            records.append(record);
        }
        ReportModel model;
        ReportSortProxyModel proxy;
        proxy.setSourceModel(&model);
        model.setEvents(journalOf(records));
        // The proxy sorts the rows the model has loaded. Four records fit into the first page, so
        // none is missing from the order.
        proxy.sort(ReportModel::Storage, Qt::AscendingOrder);
        QStringList order;
        for (int r = 0; r < proxy.rowCount(); ++r)
            order << proxy.index(r, ReportModel::Storage).data().toString();
        QCOMPARE(order, (QStringList{"gamma", "beta", "alpha", "Alpha"}));
    }
};

SKOVEL_TEST_MAIN(ReportModelTest)
#include "tst_reportmodel.moc"
