// The on-demand cloud stream over the local-folder connection (whole reads, reads by
// ranges, seeks, refusals) and over the S3 connection on a scripted server, whose
// recorded requests show that each read asks for exactly its bytes inside the object.

#include "cloudstreamfixture.h"

#include "Cloud/cloudsimplestream.h"
#include "Exception/exception.h"
#include "Stream/unsupportedoperation.h"

#include <QtTest>

using NRQ::Stream::Cloud::CloudSimpleStream;
using namespace CloudStreamTest;

// Lets QVariant carry the type, which addColumn() and QFETCH need for the mode column of
// refusedOpenModes. The macro has to stand outside any class or namespace.
Q_DECLARE_METATYPE(QIODevice::OpenMode)

class TestCloudSimpleStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_storage;
    QVariantMap m_account;
    // 300001 bytes are 42 blocks of 7000 and a rest of 6001, so the 7000 used in
    // readsTheWholeObject does not divide the size.
    const QByteArray m_content = objectBytes(300001);
    const QString m_key = QStringLiteral("/dir/object.bin");

    // Returns an open stream or nullptr, which callers check before use. They hold the result in a
    // QScopedPointer; deleting a QObject also takes it off its parent's list, so it is not deleted
    // a second time.
    CloudSimpleStream* opened(const QString& key, quint64 size)
    {
        auto* stream = new CloudSimpleStream(m_account, key, size, this);
        if (!stream->open(QIODevice::ReadOnly)) {
            delete stream;
            return nullptr;
        }
        return stream;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_storage.isValid());
        m_account = localAccount(m_storage.path());
        QVERIFY(storeLocal(m_storage.path(), m_key, m_content));
    }

    void refusedOpenModes_data()
    {
        // Each row differs from plain ReadOnly, either by a write flag or by an extra one. Text,
        // for example, makes QIODevice translate line ends while reading, so bytes read and
        // positions would no longer agree.
        QTest::addColumn<QIODevice::OpenMode>("mode");
        QTest::newRow("write only") << QIODevice::OpenMode(QIODevice::WriteOnly);
        QTest::newRow("read and write") << QIODevice::OpenMode(QIODevice::ReadWrite);
        QTest::newRow("unbuffered") << (QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTest::newRow("text") << (QIODevice::ReadOnly | QIODevice::Text);
    }

    void refusedOpenModes()
    {
        QFETCH(QIODevice::OpenMode, mode);
        CloudSimpleStream stream(m_account, m_key, quint64(m_content.size()));
        // A refused mode is reported by an exception, unlike a configuration without connection,
        // where open() returns false.
        QVERIFY_EXCEPTION_THROWN(stream.open(mode), NRQ::Stream::Exception::UnsupportedOperation);
        QVERIFY(!stream.isOpen());
    }

    void configurationsWithoutConnection_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::newRow("empty") << QVariantMap();
        // This copy and the next one start from the working account and change just the provider
        // type, so nothing else can be the cause of the refusal.
        QVariantMap untyped = localAccount(m_storage.path());
        untyped.remove(NRQ::Cloud::Config::CloudType);
        QTest::newRow("no provider type") << untyped;
        QVariantMap unknown = localAccount(m_storage.path());
        unknown.insert(NRQ::Cloud::Config::CloudType, QStringLiteral("NoSuchCloud"));
        QTest::newRow("unknown provider type") << unknown;
    }

    void configurationsWithoutConnection()
    {
        QFETCH(QVariantMap, config);
        CloudSimpleStream stream(config, m_key, 10);
        QVERIFY(!stream.open(QIODevice::ReadOnly));
        QVERIFY(!stream.isOpen());
        // Reading after the failed open gives an empty array and throws nothing, unlike a read of
        // a missing object through an open stream.
        QCOMPARE(stream.read(10), QByteArray());
    }

    void opensOnce()
    {
        CloudSimpleStream stream(m_account, m_key, quint64(m_content.size()));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // The refused second open leaves the first one intact, as the read at the end of this test
        // shows.
        QVERIFY(!stream.open(QIODevice::ReadOnly));
        stream.close();
        // Closing leaves it readable.
        QVERIFY(stream.isOpen());
        QCOMPARE(stream.read(5), m_content.left(5));
    }

    void readsTheWholeObject()
    {
        QScopedPointer<CloudSimpleStream> stream(opened(m_key, quint64(m_content.size())));
        QVERIFY(stream);
        QVERIFY(!stream->isSequential());
        QCOMPARE(stream->size(), qint64(m_content.size()));
        QVERIFY(readToEnd(*stream, 7000) == m_content);
        QVERIFY(stream->atEnd());
        QCOMPARE(stream->pos(), qint64(m_content.size()));
        QVERIFY(stream->reset());
        // reset() after the last byte also takes back the end state, so the object can be read a
        // second time through the same stream.
        QVERIFY(!stream->atEnd());
        QVERIFY(stream->readAll() == m_content);
    }

    void readsByRanges_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("expected");
        const qint64 size = m_content.size();
        QTest::newRow("first byte") << qint64(0) << qint64(1) << qint64(1);
        QTest::newRow("100 bytes") << qint64(0) << qint64(100) << qint64(100);
        QTest::newRow("middle, larger than a read-ahead") << qint64(123457) << qint64(70000) << qint64(70000);
        QTest::newRow("last byte") << size - 1 << qint64(1) << qint64(1);
        // Offset 299996 leaves 5 bytes, so a request for 100 is cut to 5. The next row starts at
        // 300001, where seek() still succeeds and the read gives 0 bytes.
        QTest::newRow("beyond the end") << size - 5 << qint64(100) << qint64(5);
        QTest::newRow("at the end") << size << qint64(10) << qint64(0);
    }

    void readsByRanges()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(qint64, expected);
        QScopedPointer<CloudSimpleStream> stream(opened(m_key, quint64(m_content.size())));
        QVERIFY(stream);
        QVERIFY(stream->seek(offset));
        QCOMPARE(stream->pos(), offset);
        const QByteArray got = stream->read(length);
        QCOMPARE(qint64(got.size()), expected);
        QVERIFY(got == m_content.mid(int(offset), int(expected)));
        // The position advances by the bytes delivered, not by those asked for: in the "beyond the
        // end" row it becomes 300001, not 300096.
        QCOMPARE(stream->pos(), offset + expected);
        // A read of a few bytes reads ahead, but the reader stays where it is.
        QCOMPARE(stream->atEnd(), offset + expected == qint64(m_content.size()));
    }

    void seeksAndRefusals()
    {
        const qint64 size = m_content.size();
        QScopedPointer<CloudSimpleStream> stream(opened(m_key, quint64(size)));
        QVERIFY(stream);
        QVERIFY(stream->seek(size));
        QVERIFY(stream->atEnd());
        QVERIFY(!stream->seek(size + 1));
        QVERIFY(!stream->seek(-1));
        // Both refused seeks leave the position where the last accepted one put it.
        QCOMPARE(stream->pos(), size);
        QVERIFY(!stream->canReadLine());
        // QIODevice itself prints this warning when write() is called on a device opened without a
        // write flag, and returns -1.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ReadOnly device")));
        QCOMPARE(stream->write("x", 1), qint64(-1));
    }

    void seekBeforeOpenHolds()
    {
        CloudSimpleStream stream(m_account, m_key, quint64(m_content.size()));
        // A position set before open() has to survive it, although QIODevice::open() on its own
        // starts a device at 0.
        QVERIFY(stream.seek(1000));
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QCOMPARE(stream.pos(), qint64(1000));
        QVERIFY(stream.read(10) == m_content.mid(1000, 10));
    }

    void objectShorterThanItsSizeFailsTheRead()
    {
        // The stream is told 300101 bytes and the object has 300001. The read of 10 bytes from
        // 299991 still succeeds; the next byte lies within the stated size but does not exist.
        QScopedPointer<CloudSimpleStream> stream(opened(m_key, quint64(m_content.size()) + 100));
        QVERIFY(stream);
        QVERIFY(stream->seek(m_content.size() - 10));
        QVERIFY(stream->read(10) == m_content.right(10));
        char byte = 0;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("no data at position")));
        // This overload of read() can tell an error (-1) from the end (0). The one returning a
        // QByteArray gives an empty array for both.
        QCOMPARE(stream->read(&byte, 1), qint64(-1));
        QVERIFY(!stream->errorString().isEmpty());
    }

    void missingObjectReachesTheReader()
    {
        // Opening succeeds although the object is missing; the error comes with the first read, as
        // an exception that passes through QIODevice to the caller.
        QScopedPointer<CloudSimpleStream> stream(opened(QStringLiteral("/dir/missing.bin"), 100));
        QVERIFY(stream);
        QVERIFY_EXCEPTION_THROWN(stream->read(10), NRQ::Exception::Base);
    }

    void eachReadAsksExactlyItsBytes()
    {
        ScriptedObject object(objectBytes(100000));
        QVERIFY(object.server().isListening());
        CloudSimpleStream stream(object.account(), QStringLiteral("/object.bin"), 100000);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.read(20000) == object.content().left(20000));
        QVERIFY(stream.seek(99990));
        // From 99990 only 10 of the 100 bytes exist, so the request must stop at the object's last
        // byte, without any read-ahead past it.
        QVERIFY(stream.read(100) == object.content().right(10));
        // Both ends of an HTTP range are inclusive: 0-19999 is 20000 bytes and 99990-99999 is 10.
        // The list also shows that open() and seek() sent no range request of their own.
        QCOMPARE(object.ranges(), (QStringList{"bytes=0-19999", "bytes=99990-99999"}));
        // At the end no request is made.
        QCOMPARE(stream.read(1), QByteArray());
        // Still the two requests from before, so the empty read above was answered without the
        // server.
        QCOMPARE(object.server().requestCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestCloudSimpleStream)
#include "tst_cloudsimplestream.moc"
