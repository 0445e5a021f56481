/*
 * Tests progress reporting at two levels. The first cases feed hand-built wire messages straight
 * into a Private table through parceData() and compare the text form of its snapshot, so they need
 * neither thread nor channel. The later ones run a live Progress, send to it through
 * ProgressReporter and read it back through Observer, which polls until an expected record shows.
 * Reports sent before the channel is up are lost, so these cases wait for a record before they
 * count on delivery.
 */
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressprivate.h"
#include "Foundation/Progress/progressreporter.h"

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <memory>
#include <vector>

using NRQ::Cloud::Utility::Progress;
using NRQ::Cloud::Utility::ProgressReporter;
using Item = Progress::Item;
using Private = Progress::ProgressPrivate;

namespace {

// Fixed ids let the table rows spell out exact messages. G is the id registered as a group; B is a
// second transfer in some rows and an id without an item in others.
const QUuid A("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
const QUuid B("{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}");
const QUuid G("{99999999-8888-4777-8666-555555555555}");

// Messages in the channel's wire form, as a reporter sends them.
QByteArray reg(int kind, const QUuid& id, const QString& name, qint64 size,
               const QUuid& group = QUuid())
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The field order is the protocol: one byte of kind, then id, size, name and group. A
    // QByteArray is streamed as a 4-byte length and its bytes, so the 38-character id text takes
    // 42 bytes. A null group is still written as a full field.
    stream << qint8(kind) << id.toByteArray() << size << name.toUtf8() << group.toByteArray();
    return bytes;
}

// Kind 2 carries increments, not running counts. They are signed, so a negative value takes bytes
// back, and a null id addresses the global totals instead of a transfer.
QByteArray upd(const QUuid& id, qint64 downloaded, qint64 uploaded)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint8(2) << id.toByteArray() << downloaded << uploaded;
    return bytes;
}

// For kinds that need nothing after the id: 3 finished, 4 error, 5 interrupted and 6 reset. Rows
// also pass 2 to cut an update short, and 9 or -1 for kinds the table does not know.
QByteArray st(int kind, const QUuid& id)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint8(kind) << id.toByteArray();
    return bytes;
}

// Takes the id field as plain bytes rather than a QUuid, so a row can send text that is no id, or
// an id with bytes behind it.
QByteArray raw(int kind, const QByteArray& idField)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint8(kind) << idField;
    return bytes;
}

// Makes one line per item, such as "f 1000 500 upload" for name, size, count and status word.
QStringList describe(const Private::Items& snapshot)
{
    QStringList lines;
    // All four values go into a single arg() call, so a '%' in a name is not taken for a later
    // placeholder.
    for (const auto& item : snapshot)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(item->name(), QString::number(item->size()),
                          QString::number(item->count()), Item::status2String(item->status()));
    // Sorting makes the comparison independent of the snapshot's order; expected lists must
    // therefore be in text order too, "group" before "part".
    lines.sort();
    return lines;
}

// Works by exclusion: whatever is not one of the four running words counts as final, "unknown" and
// a missing status included.
bool isFinal(const QString& word)
{
    return word != QLatin1String("upload") && word != QLatin1String("download")
           && word != QLatin1String("transformation") && word != QLatin1String("read");
}

// Reads a live Progress object until a record shows up, keeping the last
// record of every name and how often each name was shown in a final status.
class Observer
{
public:
    explicit Observer(Progress& progress)
        : m_progress(progress)
    {
    }

    // Reading has a side effect: an item in a final status is handed out once and then dropped, so
    // a second reader of the same Progress would take records away from this one.
    void poll()
    {
        QJsonArray items;
        m_progress.progress(items, download, upload);
        for (const auto& value : items) {
            const QJsonObject record = value.toObject();
            const QString name = record.value(QStringLiteral("name")).toString();
            // Overwrites but never removes, so a transfer's last record stays here after the table
            // has dropped it. What the latest poll alone returned is in lastSeen.
            last[name] = record;
            if (isFinal(record.value(QStringLiteral("status")).toString()))
                ++finalShows[name];
        }
        lastSeen = items;
    }

    // The registration is repeated, since it is dropped until the channel is up.
    bool waitFor(const QUuid& id, const QString& name)
    {
        ProgressReporter reporter;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            // Registering an id again starts its item over at count 0, so this wait suits only ids
            // that have no bytes to lose yet.
            reporter.registrateUpload(id, name, 1, QUuid());
            QThread::msleep(5);
            poll();
            if (last.contains(name))
                return true;
        }
        return ranOut(QStringLiteral("a record of \"%1\"").arg(name));
    }

    // Polls without registering: a repeated registration would put the count back to 0 while the
    // wait looks for it.
    bool waitForCount(const QString& name, double count)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            poll();
            // The name is checked first because a missing record would read as count 0 and satisfy
            // a wait for 0.
            if (last.contains(name)
                && last.value(name).value(QStringLiteral("count")).toDouble() == count)
                return true;
            QThread::msleep(5);
        }
        return ranOut(QStringLiteral("%1 bytes in the record of \"%2\"").arg(count).arg(name));
    }

    // For a name that some other sender registers; unlike waitFor() it sends nothing itself.
    bool waitForName(const QString& name)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            poll();
            if (last.contains(name))
                return true;
            QThread::msleep(5);
        }
        return ranOut(QStringLiteral("a record of \"%1\"").arg(name));
    }

    QHash<QString, QJsonObject> last;
    // Counts polls, not transfers: a value above 1 means that a final item was handed out again.
    QHash<QString, int> finalShows;
    QJsonArray lastSeen;
    quint64 download = 0;
    quint64 upload = 0;

private:
    // Says what a wait looked for and the last record of every name it saw; false.
    bool ranOut(const QString& what) const
    {
        QStringList seen;
        for (auto it = last.constBegin(); it != last.constEnd(); ++it)
            seen << QStringLiteral("%1: %2 bytes, %3")
                        .arg(it.key())
                        .arg(it.value().value(QStringLiteral("count")).toDouble())
                        .arg(it.value().value(QStringLiteral("status")).toString());
        qWarning().noquote() << QStringLiteral("no %1 within a minute; seen: %2")
                                    .arg(what, seen.isEmpty() ? QStringLiteral("nothing") : seen.join(QStringLiteral("; ")));
        return false;
    }

    // Held by reference, so the Progress must outlive its observer; the cases declare it first.
    Progress& m_progress;
};

// A message handler is a plain function without state of its own, so what it captures lives in
// globals. The mutex is needed because Qt calls the handler on whichever thread logs.
QMutex g_logMutex;
QStringList g_progressBlocks;
QtMessageHandler g_previousHandler = nullptr;

// Keeps progress blocks and does not pass them on; other messages go to the former handler, if
// there was one.
void captureBlocks(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Upload/Download progress:"))) {
        QMutexLocker locker(&g_logMutex);
        g_progressBlocks << message;
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data supplies
// the rows for the slot it is named after.
class TestProgress : public QObject
{
    Q_OBJECT

private slots:
    void statusWords_data();
    void statusWords();
    void table_data();
    void table();
    void finalItemsAreShownOnce();
    void snapshotIsNotChangedByLaterMessages();
    void unknownKindIsLogged();

    // From here on the cases use a live Progress. Each destroys its own before the next begins,
    // since only one object at a time gets the channel.
    void scriptedReportsFromSeveralThreads();
    void startAndStopRepeatedly();
    void stopWhileReportsArrive();
    void secondObjectGetsNoChannel();
    void logBlockOnlyWhenChanged();
};

// Status numbers are a different series from message kinds: kind 0 registers an upload, whose
// status is 1. Reset has no word of its own, and numbers outside the range must give "unknown" as
// well.
void TestProgress::statusWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word");
    QTest::newRow("Unknown") << 0 << "unknown";
    QTest::newRow("Upload") << 1 << "upload";
    QTest::newRow("Download") << 2 << "download";
    QTest::newRow("Finished") << 3 << "finished";
    QTest::newRow("Error") << 4 << "error";
    QTest::newRow("Interrupted") << 5 << "interrupted";
    QTest::newRow("Reset") << 6 << "unknown";
    QTest::newRow("Transformation") << 7 << "transformation";
    QTest::newRow("TransformationFinished") << 8 << "transformation_finished";
    QTest::newRow("Read") << 9 << "read";
    QTest::newRow("ReadFinished") << 10 << "read_finished";
    QTest::newRow("past the end") << 11 << "unknown";
    QTest::newRow("negative") << -1 << "unknown";
}

void TestProgress::statusWords()
{
    QFETCH(int, status);
    QFETCH(QString, word);
    QCOMPARE(Item::status2String(static_cast<Item::Status>(status)), word);
}

// A row holds the messages for a fresh table, the sorted records they leave, and the global
// download and upload totals.
void TestProgress::table_data()
{
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<quint64>("download");
    QTest::addColumn<quint64>("upload");

    // The two directions add up differently, 10 + 500 = 510 down and 300 + 200 = 500 up, so the
    // count tells which one an item follows.
    const QByteArray u1 = upd(A, 10, 300);
    const QByteArray u2 = upd(A, 500, 200);
    QTest::newRow("upload counts uploaded bytes")
        << QByteArrayList{reg(0, A, "f", 1000), u1, u2} << QStringList{"f 1000 500 upload"}
        << quint64(0) << quint64(0);
    QTest::newRow("download counts downloaded bytes")
        << QByteArrayList{reg(1, A, "f", 1000), u1, u2} << QStringList{"f 1000 510 download"}
        << quint64(0) << quint64(0);
    QTest::newRow("transformation counts downloaded bytes")
        << QByteArrayList{reg(7, A, "f", 1000), u1, u2} << QStringList{"f 1000 510 transformation"}
        << quint64(0) << quint64(0);
    QTest::newRow("read counts uploaded bytes")
        << QByteArrayList{reg(8, A, "f", 1000), u1, u2} << QStringList{"f 1000 500 read"}
        << quint64(0) << quint64(0);
    QTest::newRow("null id changes only the totals")
        << QByteArrayList{reg(0, A, "f", 1000), upd(QUuid(), 100, 0), upd(QUuid(), 5, 7)}
        << QStringList{"f 1000 0 upload"} << quint64(105) << quint64(7);
    // The reverse of the row above: bytes that should appear in both places have to be reported
    // twice, once by id and once with the null id.
    QTest::newRow("per-transfer updates leave the totals")
        << QByteArrayList{reg(1, A, "f", 1000), upd(A, 40, 2)} << QStringList{"f 1000 40 download"}
        << quint64(0) << quint64(0);
    // What kind 3 turns into depends on the registration: uploads and downloads share "finished",
    // while reads and transformations have words of their own.
    QTest::newRow("finished upload")
        << QByteArrayList{reg(0, A, "f", 9), st(3, A)} << QStringList{"f 9 0 finished"}
        << quint64(0) << quint64(0);
    QTest::newRow("finished download")
        << QByteArrayList{reg(1, A, "f", 9), st(3, A)} << QStringList{"f 9 0 finished"}
        << quint64(0) << quint64(0);
    QTest::newRow("finished read")
        << QByteArrayList{reg(8, A, "f", 9), st(3, A)} << QStringList{"f 9 0 read_finished"}
        << quint64(0) << quint64(0);
    QTest::newRow("finished transformation")
        << QByteArrayList{reg(7, A, "f", 9), st(3, A)}
        << QStringList{"f 9 0 transformation_finished"} << quint64(0) << quint64(0);
    QTest::newRow("error keeps the count")
        << QByteArrayList{reg(0, A, "f", 1000), upd(A, 0, 40), st(4, A)}
        << QStringList{"f 1000 40 error"} << quint64(0) << quint64(0);
    QTest::newRow("interrupted")
        << QByteArrayList{reg(1, A, "f", 1000), upd(A, 30, 0), st(5, A)}
        << QStringList{"f 1000 30 interrupted"} << quint64(0) << quint64(0);
    // The 70 bytes are gone, so the 3 that follow are the whole count, and they still count
    // because the item is not final.
    QTest::newRow("reset clears the count and keeps the status")
        << QByteArrayList{reg(1, A, "f", 1000), upd(A, 70, 0), st(6, A), upd(A, 3, 0)}
        << QStringList{"f 1000 3 download"} << quint64(0) << quint64(0);
    // The part is an upload, so its increment is 40, and the group gets those 40 too, although it
    // is a download itself and 3 was the downloaded figure.
    QTest::newRow("group receives the same increment whatever its status")
        << QByteArrayList{reg(1, G, "group", 5000), reg(0, A, "part", 1000, G), upd(A, 3, 40)}
        << QStringList{"group 5000 40 download", "part 1000 40 upload"} << quint64(0)
        << quint64(0);
    // A final status on the group does not block bytes that arrive through its parts.
    QTest::newRow("finished group still counts")
        << QByteArrayList{reg(1, G, "group", 5000), reg(0, A, "part", 1000, G), st(3, G),
                          upd(A, 3, 40)}
        << QStringList{"group 5000 40 finished", "part 1000 40 upload"} << quint64(0)
        << quint64(0);
    QTest::newRow("group naming no item")
        << QByteArrayList{reg(0, A, "part", 1000, B), upd(A, 3, 40)}
        << QStringList{"part 1000 40 upload"} << quint64(0) << quint64(0);
    // The 5 bytes from before the error stay in both counts; the 40 after it reach neither.
    QTest::newRow("final item and its group stop counting")
        << QByteArrayList{reg(1, G, "group", 5000), reg(0, A, "part", 1000, G), upd(A, 0, 5),
                          st(4, A), upd(A, 0, 40)}
        << QStringList{"group 5000 5 download", "part 1000 5 error"} << quint64(0) << quint64(0);
    QTest::newRow("take-back lowers the count")
        << QByteArrayList{reg(1, A, "f", 1000), upd(A, 300, 0), upd(A, -120, 0)}
        << QStringList{"f 1000 180 download"} << quint64(0) << quint64(0);
    // 50 - 80 is held at 0 and 30 more give 30; without the floor the count would end at 0.
    QTest::newRow("take-back stops at 0, later bytes count from there")
        << QByteArrayList{reg(0, A, "f", 1000), upd(A, 0, 50), upd(A, 0, -80), upd(A, 0, 30)}
        << QStringList{"f 1000 30 upload"} << quint64(0) << quint64(0);
    // The group stands at 40 + 10 = 50. A can give back only the 40 it has, not 100, so the group
    // falls to 10 and keeps the bytes of B.
    QTest::newRow("group loses only what its transfer lost")
        << QByteArrayList{reg(1, G, "group", 5000), reg(0, A, "part", 1000, G), reg(0, B, "other", 1000, G),
                          upd(A, 0, 40), upd(B, 0, 10), upd(A, 0, -100)}
        << QStringList{"group 5000 10 download", "other 1000 10 upload", "part 1000 0 upload"} << quint64(0)
        << quint64(0);
    // Each total has its own floor: 100 - 30 = 70 down, while 7 - 9 stops at 0 up and then gains
    // 4.
    QTest::newRow("totals stop at 0")
        << QByteArrayList{upd(QUuid(), 100, 7), upd(QUuid(), -30, -9), upd(QUuid(), 0, 4)} << QStringList{}
        << quint64(70) << quint64(4);
    // The same id is registered twice, so name, size, direction and count are all replaced and no
    // item "first" remains.
    QTest::newRow("registering again starts over")
        << QByteArrayList{reg(0, A, "first", 1000), upd(A, 0, 40), reg(1, A, "second", 2000)}
        << QStringList{"second 2000 0 download"} << quint64(0) << quint64(0);
    QTest::newRow("unknown ids are ignored")
        << QByteArrayList{reg(0, A, "f", 1000), upd(B, 1, 1), st(3, B), st(4, B), st(6, B)}
        << QStringList{"f 1000 0 upload"} << quint64(0) << quint64(0);
    // The last message is a valid update whose kind byte is overwritten with 0xff, so its 7 bytes
    // must not count.
    QTest::newRow("unknown kinds are ignored")
        << QByteArrayList{reg(0, A, "f", 1000), st(9, A), upd(A, 0, 7).replace(0, 1, "\xff")}
        << QStringList{"f 1000 0 upload"} << quint64(0) << quint64(0);
    QTest::newRow("empty message is ignored")
        << QByteArrayList{QByteArray()} << QStringList{} << quint64(0) << quint64(0);
    // Only the kind and the id are present. Fields past the end of the stream come out as 0 or
    // empty, so the name is empty and the expected line starts with a space.
    QTest::newRow("truncated registration reads as zero and null")
        << QByteArrayList{raw(0, A.toByteArray())} << QStringList{" 0 0 upload"} << quint64(0)
        << quint64(0);
    QTest::newRow("truncated update adds nothing")
        << QByteArrayList{reg(0, A, "f", 1000), st(2, A)} << QStringList{"f 1000 0 upload"}
        << quint64(0) << quint64(0);
    QTest::newRow("id text ends at its first zero byte")
        << QByteArrayList{reg(0, A, "f", 1000), raw(6, A.toByteArray() + '\0' + "junk"),
                          raw(3, A.toByteArray() + '\0')}
        << QStringList{"f 1000 0 finished"} << quint64(0) << quint64(0);
    // One kind byte, 4 length bytes and 38 id characters make 43, so mid(43) leaves just the two
    // numbers of a valid update. Behind an id that does not parse they land in the totals as 4 and
    // 6.
    QTest::newRow("unparsable id is the null id")
        << QByteArrayList{reg(0, A, "f", 1000), raw(2, "not a uuid") + upd(A, 4, 6).mid(43)}
        << QStringList{"f 1000 0 upload"} << quint64(4) << quint64(6);
    QTest::newRow("names are UTF-8")
        << QByteArrayList{reg(1, A, QString::fromUtf8("\xc3\xa9t\xc3\xa9"), 3)}
        << QStringList{QString::fromUtf8("\xc3\xa9t\xc3\xa9 3 0 download")} << quint64(0)
        << quint64(0);
}

void TestProgress::table()
{
    QFETCH(QByteArrayList, messages);
    QFETCH(QStringList, records);
    QFETCH(quint64, download);
    QFETCH(quint64, upload);

    Private table;
    for (QByteArray message : messages)
        table.parceData(message);
    // Read once per row, because reading drops final items and a second snapshot could be shorter.
    QCOMPARE(describe(table.progress()), records);
    const QPair<quint64, quint64> totals = table.globalProgress();
    QCOMPARE(totals.first, download);
    QCOMPARE(totals.second, upload);
}

void TestProgress::finalItemsAreShownOnce()
{
    Private table;
    for (QByteArray message : {reg(0, A, "up", 10), reg(1, B, "down", 20), st(3, B)})
        table.parceData(message);

    // Taking this snapshot changes the table: the finished download is handed out here and then
    // removed, so the next line no longer finds it.
    QCOMPARE(describe(table.progress()), (QStringList{"down 20 0 finished", "up 10 0 upload"}));
    QCOMPARE(describe(table.progress()), QStringList{"up 10 0 upload"});
    // A message for a dropped item finds nothing.
    QByteArray late = upd(B, 5, 5);
    table.parceData(late);
    QByteArray failed = st(4, A);
    table.parceData(failed);
    // The upload was read twice while running; its new final status still gets exactly one
    // showing.
    QCOMPARE(describe(table.progress()), QStringList{"up 10 0 error"});
    QCOMPARE(describe(table.progress()), QStringList{});
}

void TestProgress::snapshotIsNotChangedByLaterMessages()
{
    Private table;
    for (QByteArray message : {reg(0, A, "up", 100), upd(A, 0, 10)})
        table.parceData(message);
    // Holds the items as they are now. The update and the error below must reach the table, where
    // 10 + 5 = 15, without showing through here.
    const Private::Items snapshot = table.progress();

    for (QByteArray message : {upd(A, 0, 5), st(4, A)})
        table.parceData(message);
    QCOMPARE(describe(snapshot), QStringList{"up 100 10 upload"});
    QCOMPARE(describe(table.progress()), QStringList{"up 100 15 error"});
}

void TestProgress::unknownKindIsLogged()
{
    Private table;
    // ignoreMessage() also acts as an expectation: the case fails if the message does not come. It
    // has to be set before the call that logs.
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("\\] unknow progress report message type 9$"));
    QByteArray message = st(9, A);
    table.parceData(message);
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("\\] unknow progress report message type 255$"));
    // The kind travels as the byte 0xff and is logged unsigned, as 255.
    message = st(-1, A);
    table.parceData(message);
}

void TestProgress::scriptedReportsFromSeveralThreads()
{
    Progress progress;
    Observer observer(progress);
    QVERIFY(observer.waitFor(QUuid::createUuid(), QStringLiteral("ready")));

    ProgressReporter reporter;
    const int threads = 4;
    const int updates = 100;
    std::vector<QUuid> ids;
    // The group and its parts are registered before any sender starts, so no increment can arrive
    // ahead of its item.
    reporter.registrateDownload(G, QStringLiteral("group"), 100000, QUuid());
    for (int t = 0; t < threads; ++t) {
        ids.push_back(QUuid::createUuid());
        reporter.registrateUpload(ids.back(), QStringLiteral("file%1").arg(t), 10000, G);
    }

    std::vector<std::unique_ptr<QThread>> senders;
    for (int t = 0; t < threads; ++t) {
        // The thread outlives this round of the loop, so id and t are captured by value. The
        // lambda can read updates without a capture because it is a constant.
        const QUuid id = ids[t];
        senders.emplace_back(QThread::create([t, id] {
            ProgressReporter own;
            for (int i = 0; i < updates; ++i) {
                own.update(QUuid(), 3, 5);
                // The files are uploads, so the 1000 does not count and each update adds t + 1:
                // after 100 updates file0 has 100 and file3 has 400.
                own.update(id, 1000, static_cast<quint64>(t + 1));
            }
            switch (t) {
            case 0:
                own.finished(id);
                break;
            case 1:
                own.error(id);
                break;
            case 2:
                own.interraped(id);
                break;
            // The last thread sends no final report, which leaves file3 running for the checks
            // below.
            default:
                break;
            }
        }));
        senders.back()->start();
    }
    // The senders must have ended before the sentinel is registered, or their messages could come
    // in behind it.
    for (auto& sender : senders)
        QVERIFY(sender->wait(10000));

    // Messages are applied in order, so once this one shows, all before it are in.
    QVERIFY(observer.waitFor(QUuid::createUuid(), QStringLiteral("sentinel")));

    const QStringList statuses{"finished", "error", "interrupted", "upload"};
    for (int t = 0; t < threads; ++t) {
        const QString name = QStringLiteral("file%1").arg(t);
        const QJsonObject record = observer.last.value(name);
        QCOMPARE(record.value("status").toString(), statuses[t]);
        QCOMPARE(record.value("count").toDouble(), double(updates * (t + 1)));
        QCOMPARE(record.value("size").toDouble(), 10000.0);
        // Files 0 to 2 must have been shown as final exactly once over all the polls, file3 not at
        // all.
        QCOMPARE(observer.finalShows.value(name), t < 3 ? 1 : 0);
    }
    const QJsonObject group = observer.last.value("group");
    QCOMPARE(group.value("status").toString(), QStringLiteral("download"));
    // The group collects all the parts, 100 * 10 = 1000. The totals come from the null-id updates
    // alone: 4 * 100 * 3 = 1200 down and 4 * 100 * 5 = 2000 up.
    QCOMPARE(group.value("count").toDouble(), double(updates * (1 + 2 + 3 + 4)));
    QCOMPARE(observer.download, quint64(threads * updates * 3));
    QCOMPARE(observer.upload, quint64(threads * updates * 5));

    // Final transfers are gone; running ones stay.
    observer.poll();
    QStringList names;
    for (const auto& value : observer.lastSeen)
        names << value.toObject().value("name").toString();
    names.sort();
    QCOMPARE(names, (QStringList{"file3", "group", "ready", "sentinel"}));
}

void TestProgress::startAndStopRepeatedly()
{
    // Even rounds destroy the object right after construction and odd ones 5 ms later, so stopping
    // is tried at different stages of the thread's start.
    for (int i = 0; i < 20; ++i) {
        Progress progress;
        if (i % 2) {
            // Let the thread get as far as its poll before stopping it.
            QThread::msleep(5);
        }
    }
    // The address is free again for the next object.
    Progress progress;
    Observer observer(progress);
    QVERIFY(observer.waitFor(QUuid::createUuid(), QStringLiteral("after restarts")));
}

void TestProgress::stopWhileReportsArrive()
{
    struct Flood
    {
        // Both flags cross threads without a lock, hence the atomics. An exception must not leave
        // the thread function, so it is recorded in raised and checked at the end.
        std::atomic<bool> done{false};
        std::atomic<bool> raised{false};
    };
    const auto flood = std::make_shared<Flood>();
    std::unique_ptr<QThread> sender(QThread::create([flood] {
        ProgressReporter reporter;
        const QUuid id = QUuid::createUuid();
        try {
            while (!flood->done.load()) {
                // Registered anew in each round, because every new Progress starts without this
                // item and learns its name only from a message.
                reporter.registrateUpload(id, QStringLiteral("flood"), 1, QUuid());
                reporter.update(id, 1, 1);
                reporter.update(QUuid(), 1, 1);
            }
        } catch (...) {
            flood->raised = true;
        }
    }));
    sender->start();
    // The flood ends whatever way the case does.
    const auto stopSender = qScopeGuard([flood, &sender] {
        // A failing QVERIFY returns early. The guard is declared after sender and so runs before
        // it is destroyed: the thread is told to stop and waited for before its QThread is
        // deleted.
        flood->done = true;
        sender->wait(10000);
    });
    for (int i = 0; i < 5; ++i) {
        Progress progress;
        Observer observer(progress);
        // The channel carries the flood before it is closed under it.
        QVERIFY(observer.waitForName(QStringLiteral("flood")));
    }
    // Joining the thread first makes raised final when it is read. The guard then repeats both
    // steps without effect.
    flood->done = true;
    QVERIFY(sender->wait(10000));
    QVERIFY(!flood->raised);
}

void TestProgress::secondObjectGetsNoChannel()
{
    Progress first;
    Observer firstObserver(first);
    QVERIFY(firstObserver.waitFor(QUuid::createUuid(), QStringLiteral("first")));
    {
        Progress second;
        Observer secondObserver(second);
        // Sent while both objects exist: the first must still receive it, and the second would
        // show it if it had the channel.
        QVERIFY(firstObserver.waitFor(QUuid::createUuid(), QStringLiteral("while two")));
        secondObserver.poll();
        QVERIFY(secondObserver.last.isEmpty());
    }
    // Destroying the second object must not take the channel from the first.
    QVERIFY(firstObserver.waitFor(QUuid::createUuid(), QStringLiteral("after two")));
}

void TestProgress::logBlockOnlyWhenChanged()
{
    {
        QMutexLocker locker(&g_logMutex);
        g_progressBlocks.clear();
    }
    // Installed before the Progress exists, so that its first block cannot slip past the capture.
    g_previousHandler = qInstallMessageHandler(captureBlocks);
    auto blocks = [] {
        QMutexLocker locker(&g_logMutex);
        return g_progressBlocks;
    };

    Progress progress;
    Observer observer(progress);
    const QUuid id = QUuid::createUuid();
    // A '%' in a name must come out as written.
    const QString name = QStringLiteral("probe %2 %1");
    // Results are only stored until the former handler is back, since a failing QVERIFY returns at
    // once and would leave the capture installed.
    const bool ready = observer.waitFor(id, name);
    observer.poll();
    observer.poll();
    const QStringList unchanged = blocks();

    // 5 bytes for an item of size 1: the count is not limited by the size, and the block shows
    // 1/5.
    ProgressReporter().update(id, 0, 5);
    const bool counted = observer.waitForCount(name, 5);
    observer.poll();
    const QStringList changed = blocks();
    qInstallMessageHandler(g_previousHandler);

    QVERIFY(ready);
    QVERIFY(counted);
    // However many polls waitFor() needed, they and the two repeated reads give one block
    // together.
    QCOMPARE(unchanged.size(), 1);
    const QString line(86, QLatin1Char('#'));
    const QString expected = QStringLiteral("\n") + line
                             + QStringLiteral("\nUpload/Download progress:\n"
                                              "\t ALL: download: 0 upload: 0\n"
                                              "\tname: probe %2 %1 size: 1/0 upload\n")
                             + line;
    // Only the end is compared, because a log prefix comes before the block; its start is checked
    // next.
    QVERIFY2(unchanged.first().endsWith(expected), qPrintable(unchanged.first()));
    QVERIFY(unchanged.first().startsWith(QLatin1String("[ NRC ]")));
    QCOMPARE(changed.size(), 2);
    QVERIFY2(changed.last().contains(QLatin1String("\tname: probe %2 %1 size: 1/5 upload\n")),
             qPrintable(changed.last()));
}

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
