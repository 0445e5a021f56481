// The progress records kept for the queue rows: every file of an item carries the item's
// total, the parts of one download share a name, the table reports an ended part once and
// then drops it, and a record belongs to a row only through the row's id in QUuid's own
// braced form.

#include "Models/queueprogress.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using NRQ::Skovel::Models::QueueProgress;

namespace {

// The id is fixed and contains hex letters, so its upper case spelling really is a different
// string.
const QUuid Row = QUuid(QStringLiteral("{6f1c2a40-1d8e-4a43-9a55-3f4b1f0e7a11}"));

// Builds a record named "id | path". The defaults describe a download of Row; cases about uploads,
// ended parts or foreign ids pass their own status or id.
QJsonObject record(const QString& path, double size, double count, const QString& status = QStringLiteral("download"),
                   const QString& id = Row.toString())
{
    // The two-argument arg() fills both places in one pass, so a percent sign in a path would not
    // be taken for a place marker.
    return QJsonObject{{"name", QStringLiteral("%1 | %2").arg(id, path)}, {"size", size}, {"count", count},
                       {"status", status}};
}

} // namespace

class QueueProgressTest : public QObject
{
    Q_OBJECT

private slots:
    // Each case is a list of snapshots merged in order, followed by the total and the bytes done
    // expected after the last one.
    void rowBytes_data()
    {
        QTest::addColumn<QList<QJsonArray>>("snapshots");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("done");

        // The two "/a" records are separate parts even though they share a name: 300 + 400 + 500 =
        // 1200 done, of a total of 1500.
        QTest::newRow("parts of one download and another file")
            << QList<QJsonArray>{{record("/a", 1500, 300), record("/a", 1500, 400), record("/b", 1500, 500, "upload")}}
            << quint64(1500) << quint64(1200);
        QTest::newRow("the item total is the largest size, not the sum")
            << QList<QJsonArray>{{record("/a", 1000, 100, "upload"), record("/b", 1000, 200, "upload"),
                                  record("/c", 1000, 300, "upload")}}
            << quint64(1000) << quint64(600);
        // The part reported as finished with 500 is missing from the third snapshot but stays
        // counted. The live part moves from 450 to 480 and replaces its earlier value, so 500 +
        // 480 = 980.
        QTest::newRow("a part that ended still counts")
            << QList<QJsonArray>{{record("/a", 1000, 300), record("/a", 1000, 400)},
                                 {record("/a", 1000, 500, "finished"), record("/a", 1000, 450)},
                                 {record("/a", 1000, 480)}}
            << quint64(1000) << quint64(980);
        // "/a" is gone from the second snapshot, yet its 800 bytes stay, and "/b" grows from 50 to
        // 60, which makes 860.
        QTest::newRow("a file that ended keeps its bytes")
            << QList<QJsonArray>{{record("/a", 1000, 800, "finished"), record("/b", 1000, 50, "upload")},
                                 {record("/b", 1000, 60, "upload")}}
            << quint64(1000) << quint64(860);
        // 300 + 2000 would be 2300, so the sum is cut to the total of 1500.
        QTest::newRow("done at most the total")
            << QList<QJsonArray>{{record("/a", 1500, 300, "upload"), record("/b", 1500, 2000, "upload")}}
            << quint64(1500) << quint64(1500);
        QTest::newRow("another letter case is another id")
            << QList<QJsonArray>{{record("/a", 100, 10), record("/c", 9000, 9000, "upload", Row.toString().toUpper())}}
            << quint64(100) << quint64(10);
        // The text size and the negative count both read as 0, but the record still belongs to the
        // row: rowBytes() also requires that it is found.
        QTest::newRow("numbers that are not numbers count 0")
            << QList<QJsonArray>{{QJsonObject{{"name", Row.toString() + " | /x"}, {"size", "big"}, {"count", -5},
                                              {"status", "upload"}}}}
            << quint64(0) << quint64(0);
    }

    void rowBytes()
    {
        QFETCH(QList<QJsonArray>, snapshots);
        QFETCH(quint64, total);
        QFETCH(quint64, done);
        QueueProgress progress;
        // The second id has no records; it makes merge() work with more than one wanted row.
        const QSet<QUuid> rows{Row, QUuid::createUuid()};
        for (const QJsonArray& snapshot : snapshots)
            progress.merge(snapshot, rows);
        const QueueProgress::Bytes bytes = progress.bytes(Row);
        QVERIFY(bytes.found);
        QCOMPARE(bytes.total, total);
        QCOMPARE(bytes.done, done);
    }

    void recordsOfOtherIdsAreNotKept()
    {
        QueueProgress progress;
        const QUuid other = QUuid::createUuid();
        // The set passed to merge() decides what is kept. The record is well formed, but its id is
        // not in the set, so no trace of it may remain.
        progress.merge({record("/a", 100, 10, "upload", other.toString())}, {Row});
        QVERIFY(!progress.bytes(other).found);
        QVERIFY(progress.records().isEmpty());

        progress.merge({record("/a", 100, 10)}, {Row});
        QCOMPARE(progress.records().size(), 1);
        progress.forget(Row);
        QVERIFY(!progress.bytes(Row).found);
        // Asking for a forgotten row is allowed and gives 0 bytes.
        QCOMPARE(progress.bytes(Row).done, quint64(0));
    }

    void idsInName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        const QString id = Row.toString();
        QTest::newRow("leading") << QStringLiteral("%1 | /a").arg(id) << 1;
        QTest::newRow("inside") << QStringLiteral("x%1y").arg(id) << 1;
        QTest::newRow("two") << id + QUuid::createUuid().toString() << 2;
        // QUuid writes lower case but also parses upper case, so parsing alone would accept this
        // name; the spelling has to match too.
        QTest::newRow("upper case") << id.toUpper() << 0;
        QTest::newRow("no braces") << Row.toString(QUuid::WithoutBraces) << 0;
        // The braced form has 38 characters, so 37 leave out the closing brace.
        QTest::newRow("cut short") << id.left(37) << 0;
        // The first brace starts no id. The search has to go on from the next character, not skip
        // a whole id's length.
        QTest::newRow("brace before an id") << QStringLiteral("{") + id << 1;
    }

    void idsInName()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        const QList<QUuid> ids = QueueProgress::idsIn(name);
        QCOMPARE(ids.size(), count);
        // first() may not be called on an empty list, which the cases expecting 0 produce.
        if (count > 0)
            QCOMPARE(ids.first(), Row);
    }
};

QTEST_GUILESS_MAIN(QueueProgressTest)
#include "tst_queueprogress.moc"
