// Body digests: known answers, several digests from one pass, and how a device is read
// (from its position, bounded, put back; a one-way device not at all).

#include "Foundation/Utility/bodydigest.h"

#include "onewaydevice.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QtTest>

using NRQ::Cloud::Utility::BodyDigest;

namespace {

// A random-access device that refuses to go back once it has been read.
class NoRewindBuffer : public QBuffer
{
public:
    bool seek(qint64 position) override
    {
        return position == pos() || (pos() == 0 && QBuffer::seek(position));
    }
};

QByteArray bytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return data;
}

} // namespace

Q_DECLARE_METATYPE(BodyDigest::Algorithm)
Q_DECLARE_METATYPE(BodyDigest::DeviceRead)

class TestBodyDigest : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data()
    {
        QTest::addColumn<BodyDigest::Algorithm>("algorithm");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("SHA-256 empty") << BodyDigest::Sha256 << QByteArray()
                                       << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QTest::newRow("SHA-256 abc") << BodyDigest::Sha256 << QByteArray("abc")
                                     << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::newRow("MD5 empty") << BodyDigest::Md5 << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("MD5 abc") << BodyDigest::Md5 << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("SHA-1 abc") << BodyDigest::Sha1 << QByteArray("abc")
                                   << QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d");
    }

    void knownAnswers()
    {
        QFETCH(BodyDigest::Algorithm, algorithm);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, hex);
        QCOMPARE(BodyDigest::hash(input, algorithm).toHex(), hex);
    }

    // All digests of one pass agree with digests made one by one, across chunk borders.
    void severalDigestsInOnePass()
    {
        const QByteArray data = bytes(3 * 256 * 1024 + 17);
        QBuffer device;
        device.setData(data);
        QVERIFY(device.open(QIODevice::ReadOnly));
        BodyDigest digest(BodyDigest::Sha256 | BodyDigest::Md5 | BodyDigest::Sha1);
        QCOMPARE(digest.addDevice(device, -1), BodyDigest::DeviceRead::Complete);
        QCOMPARE(digest.size(), qint64(data.size()));
        QCOMPARE(digest.result(BodyDigest::Sha256), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        QCOMPARE(digest.result(BodyDigest::Md5), QCryptographicHash::hash(data, QCryptographicHash::Md5));
        QCOMPARE(digest.result(BodyDigest::Sha1), QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    }

    void pieceByPieceEqualsWhole()
    {
        const QByteArray data = bytes(100000);
        BodyDigest digest(BodyDigest::Sha256);
        for (int at = 0; at < data.size(); at += 777)
            digest.addData(data.mid(at, 777));
        QCOMPARE(digest.result(BodyDigest::Sha256), BodyDigest::hash(data, BodyDigest::Sha256));
        // Ended: later data changes nothing, and an algorithm not asked for has no result.
        digest.addData("more");
        QCOMPARE(digest.result(BodyDigest::Sha256), BodyDigest::hash(data, BodyDigest::Sha256));
        QVERIFY(digest.result(BodyDigest::Md5).isEmpty());
    }

    void deviceFromItsPositionAndBack_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("digested");
        QTest::newRow("rest of the device") << qint64(5) << qint64(-1) << qint64(600000 - 5);
        QTest::newRow("bounded") << qint64(5) << qint64(300000) << qint64(300000);
        QTest::newRow("nothing") << qint64(0) << qint64(0) << qint64(0);
    }

    void deviceFromItsPositionAndBack()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, size);
        QFETCH(qint64, digested);
        const QByteArray data = bytes(600000);
        QBuffer device;
        device.setData(data);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(device.seek(start));
        BodyDigest digest(BodyDigest::Md5);
        QCOMPARE(digest.addDevice(device, size), BodyDigest::DeviceRead::Complete);
        QCOMPARE(device.pos(), start);
        QCOMPARE(digest.result(BodyDigest::Md5),
                 QCryptographicHash::hash(data.mid(int(start), int(digested)), QCryptographicHash::Md5));
    }

    void unusableDevices()
    {
        NrqTest::OneWayDevice oneWay("data that must stay in the pipe");
        BodyDigest first(BodyDigest::Sha256);
        QCOMPARE(first.addDevice(oneWay, -1), BodyDigest::DeviceRead::OneWay);
        QCOMPARE(oneWay.taken(), qint64(0));

        QBuffer shortDevice;
        shortDevice.setData("12345");
        QVERIFY(shortDevice.open(QIODevice::ReadOnly));
        BodyDigest second(BodyDigest::Sha256);
        QCOMPARE(second.addDevice(shortDevice, 6), BodyDigest::DeviceRead::Short);
        QCOMPARE(shortDevice.pos(), qint64(0));

        NoRewindBuffer stuck;
        stuck.setData("12345");
        QVERIFY(stuck.open(QIODevice::ReadOnly));
        BodyDigest third(BodyDigest::Sha256);
        QCOMPARE(third.addDevice(stuck, 5), BodyDigest::DeviceRead::NotRewound);
    }
};

QTEST_GUILESS_MAIN(TestBodyDigest)
#include "tst_bodydigest.moc"
