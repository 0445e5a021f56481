// The upload stream's stop switch: data flows until stop(), then every read fails (so
// the engine fails its job instead of completing a cut-short object), signals
// finished() and leaves the source unread.

#include "Core/Streams/chunkstream.h"

#include "skoveltest.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::Core::Streams::ChunkStream;

class ChunkStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void readsUntilStopped()
    {
        auto source = QSharedPointer<QBuffer>::create();
        source->setData(QByteArray(1000, 'a'));
        QVERIFY(source->open(QIODevice::ReadOnly));
        ChunkStream stream(source);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QSignalSpy finished(&stream, &ChunkStream::finished);
        QCOMPARE(stream.read(400), QByteArray(400, 'a'));
        stream.stop();
        stream.stop();
        char buffer[100];
        QCOMPARE(stream.read(buffer, sizeof buffer), qint64(-1));
        QCOMPARE(stream.read(buffer, sizeof buffer), qint64(-1));
        QCOMPARE(finished.count(), 2);
        QVERIFY(!stream.errorString().isEmpty());
    }

    void stopBeforeTheFirstRead()
    {
        auto source = QSharedPointer<QBuffer>::create();
        source->setData(QByteArray(1000, 'a'));
        QVERIFY(source->open(QIODevice::ReadOnly));
        ChunkStream stream(source);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QSignalSpy finished(&stream, &ChunkStream::finished);
        stream.stop();
        char buffer[100];
        QCOMPARE(stream.read(buffer, sizeof buffer), qint64(-1));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(source->pos(), qint64(0));
    }
};

SKOVEL_TEST_MAIN(ChunkStreamTest)
#include "tst_chunkstream.moc"
