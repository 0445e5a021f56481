// The per-position entries of a pane's tabs follow the tabs when one goes, one comes and
// one moves, so that key i always belongs to the tab at position i.

#include "GUI/Panes/tabbookkeeping.h"

#include <QMap>
#include <QString>
#include <QtTest>

namespace Book = NRQ::Skovel::GUI::TabBookkeeping;

namespace {

// Puts the value at list index i under key i, so {"a", "c"} becomes {0: a, 1: c}. An expected list
// run through here therefore checks the keys as well as the order of the values.
QMap<int, QString> entries(const QStringList& values)
{
    QMap<int, QString> map;
    for (int i = 0; i < values.size(); ++i)
        map.insert(i, values.at(i));
    return map;
}

} // namespace

class TestTabBookkeeping : public QObject
{
    Q_OBJECT

private slots:
    void removeAt_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("expected");
        // Dropping key 1 takes b away and pulls c from key 2 down to 1.
        QTest::newRow("middle of three") << 1 << QStringList{"a", "c"};
        QTest::newRow("first") << 0 << QStringList{"b", "c"};
        QTest::newRow("last") << 2 << QStringList{"a", "b"};
        // Position 7 lies past the last key, 2, so the map has to come back unchanged.
        QTest::newRow("no such tab") << 7 << QStringList{"a", "b", "c"};
    }

    void removeAt()
    {
        QFETCH(int, position);
        QFETCH(QStringList, expected);
        QMap<int, QString> map = entries({"a", "b", "c"});
        Book::removeAt(map, position);
        QCOMPARE(map, entries(expected));
    }

    void makeRoomAt()
    {
        QMap<int, QString> map = entries({"a", "b", "c"});
        Book::makeRoomAt(map, 0);
        // Each key goes up by one and key 0 is left without an entry, for the caller to fill for
        // the new tab.
        QCOMPARE(map.keys(), (QList<int>{1, 2, 3}));
        QCOMPARE(map.value(1), QStringLiteral("a"));
        map = entries({"a", "b", "c"});
        // An appended tab moves nothing.
        Book::makeRoomAt(map, 3);
        QCOMPARE(map, entries({"a", "b", "c"}));
    }

    void move_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one place right is a swap") << 0 << 1 << QStringList{"b", "a", "c"};
        // Taking a from 0 to 2 moves b and c one place down, to 0 and 1.
        QTest::newRow("first onto third") << 0 << 2 << QStringList{"b", "c", "a"};
        QTest::newRow("third onto first") << 2 << 0 << QStringList{"c", "a", "b"};
        QTest::newRow("in place") << 1 << 1 << QStringList{"a", "b", "c"};
    }

    void move()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        QMap<int, QString> map = entries({"a", "b", "c"});
        Book::move(map, from, to);
        QCOMPARE(map, entries(expected));
    }

    void moveKeepsAGapAGap()
    {
        // Position 1 has no entry. Moving 0 to 2 shifts c from 2 to 1 and the gap from 1 to 0, and
        // the gap must not turn into an empty string under key 0.
        QMap<int, QString> map{{0, "a"}, {2, "c"}};
        Book::move(map, 0, 2);
        QCOMPARE(map, (QMap<int, QString>{{1, "c"}, {2, "a"}}));
    }
};

QTEST_APPLESS_MAIN(TestTabBookkeeping)
#include "tst_tabbookkeeping.moc"
