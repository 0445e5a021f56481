/*
 * Checks a stream that has no source and serves a set number of zero bytes, then ends. The tests
 * read it in pieces, seek in it and try to write to it. A refused write shows in two ways, a
 * logged warning and an UnsupportedOperation exception, so the last test announces the warning to
 * Qt Test before it makes the call that throws.
 */
#include "Stream/spacerzerostream.h"
#include "Stream/unsupportedoperation.h"

#include "streamtestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;

class TestSpacerZeroStream : public QObject
{
    Q_OBJECT

private slots:
    void emptyStream();
    void servesZerosInPieces();
    void seeksFromZeroToSize_data();
    void seeksFromZeroToSize();
    void refusesWriting();
};

void TestSpacerZeroStream::emptyStream()
{
    SpacerZeroStream zero(0);
    QVERIFY(zero.open(QIODevice::ReadOnly));
    QVERIFY(zero.atEnd());
    char byte;
    QCOMPARE(zero.read(&byte, 1), 0);
}

void TestSpacerZeroStream::servesZerosInPieces()
{
    SpacerZeroStream zero(10);
    QVERIFY(zero.open(QIODevice::ReadOnly));
    QList<int> sizes;
    QByteArray all;
    // One round more than the data needs: 10 bytes in fours give 4, 4 and 2, and the fourth read
    // must come back empty.
    for (int i = 0; i < 4; ++i) {
        const QByteArray piece = zero.read(4);
        sizes.append(piece.size());
        all += piece;
    }
    QCOMPARE(sizes, (QList<int>{4, 4, 2, 0}));
    QCOMPARE(all, QByteArray(10, '\0'));
    QVERIFY(!zero.canReadLine());
}

void TestSpacerZeroStream::seeksFromZeroToSize_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << qint64(0) << true;
    // Position 10 is the end, one past the last byte, and may be sought.
    QTest::newRow("size") << qint64(10) << true;
    QTest::newRow("past size") << qint64(11) << false;
    QTest::newRow("negative") << qint64(-1) << false;
}

void TestSpacerZeroStream::seeksFromZeroToSize()
{
    QFETCH(qint64, position);
    QFETCH(bool, accepted);
    SpacerZeroStream zero(10);
    QVERIFY(zero.open(QIODevice::ReadOnly));
    // With the stream at 3, a refused seek must leave 3, not 0.
    zero.read(3);
    QCOMPARE(zero.seek(position), accepted);
    QCOMPARE(zero.pos(), accepted ? position : 3);
    // What is left follows from the position: 10 bytes after a seek to 0, none after one to 10,
    // and 7 after a refused seek.
    QCOMPARE(zero.readAll().size(), int(10 - zero.pos()));
    QVERIFY(zero.reset());
    QCOMPARE(zero.pos(), 0);
}

void TestSpacerZeroStream::refusesWriting()
{
    SpacerZeroStream zero(4);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("SpacerZeroStream::open.*stream don't support")));
    QVERIFY_EXCEPTION_THROWN(zero.open(QIODevice::WriteOnly), Exception::UnsupportedOperation);
    // ReadWrite opens, so the refusal moves to the write itself. This mode is needed to get there,
    // as QIODevice::write returns early on a device not open for writing.
    QVERIFY(zero.open(QIODevice::ReadWrite));
    // The signature holds parentheses and an asterisk, which have to be escaped to match as plain
    // text.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(QStringLiteral(
                             "virtual qint64 NRQ::Stream::SpacerZeroStream::writeData(const char*, qint64) "
                             "stream don't support this operation"))));
    QVERIFY_EXCEPTION_THROWN(zero.write("x"), Exception::UnsupportedOperation);
}

QTEST_GUILESS_MAIN(TestSpacerZeroStream)
#include "tst_spacerzerostream.moc"
