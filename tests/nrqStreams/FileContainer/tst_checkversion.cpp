/*
 * Tests how CheckVersion tells a version 1 container, a version 2 container and anything else (0)
 * apart, and that probing costs the caller no data. The data slots build containers with packed
 * and hand each row to the slot of the same name without _data. The later tests pass the probed
 * device straight on to the V1 or V2 reader, which works only if the probe leaves it at position
 * 0. Expected log messages must be announced before check is called, as QTest matches them while
 * the call runs.
 */
#include "FileContainer/checkversion.h"
#include "Stream/joinstream.h"

#include "containertestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;
namespace Enc = NRQ::Core::Encryption;

class TestCheckVersion : public QObject
{
    Q_OBJECT

private slots:
    void recognisesVersions_data();
    void recognisesVersions();
    void probesFromTheFirstByteAndLeavesPositionZero();
    void sequentialSourceLosesNothing_data();
    void sequentialSourceLosesNothing();
    void unreadableDevice();
};

void TestCheckVersion::recognisesVersions_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("version");
    const QByteArray content = compressibleData(5000);
    QTest::newRow("v1 encrypted") << packed(1, content, Enc::Aes256, "pw", true) << 1;
    QTest::newRow("v1 plain") << packed(1, content, Enc::NoCipher, "pw", false) << 1;
    QTest::newRow("v2 encrypted") << packed(2, content, Enc::Aes128, "pw", true) << 2;
    QTest::newRow("v2 plain") << packed(2, content, Enc::NoCipher, "pw", false) << 2;
    QTest::newRow("plain file") << content << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // The signature is 16 bytes and the version number follows as 4 little-endian bytes, so a
    // probe needs 20 bytes for an answer.
    QTest::newRow("signature only") << QByteArray("QuillmarshData  ") << 0;
    // The length 20 is given because the literal holds zero bytes; without it QByteArray would
    // stop after \x02 and keep 17 bytes.
    QTest::newRow("signature and version 2") << QByteArray("QuillmarshData  \x02\x00\x00\x00", 20) << 2;
    QTest::newRow("signature and version 3") << QByteArray("QuillmarshData  \x03\x00\x00\x00", 20) << 0;
    // A damaged container is still one: its reader reports the damage.
    QByteArray damaged = packed(2, content, Enc::Aes128, "pw", true);
    // Offset 36 is the first byte after the fixed fields, behind signature and version, so check
    // still answers 2.
    damaged[36] = 9;
    QTest::newRow("damaged v2") << damaged << 2;
}

void TestCheckVersion::recognisesVersions()
{
    QFETCH(QByteArray, data);
    QFETCH(int, version);
    // An announced message that does not arrive fails the test. Version 2 logs neither line,
    // version 1 only the first, and version 0 both.
    if (version != 2)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Check FileContainer version, it's not V2")));
    if (version == 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("Check FileContainer version, it's not V1")));
    auto device = bufferOver(data);
    QCOMPARE(FileContainer::CheckVersion::check(device), version);
    QCOMPARE(device->pos(), 0);
}

void TestCheckVersion::probesFromTheFirstByteAndLeavesPositionZero()
{
    const QByteArray content = randomData(70000);
    const QByteArray container = packed(2, content, Enc::Aes256, "pw", false);
    auto device = bufferOver(container);
    // Starting at 100 shows that check goes back to the first byte itself; a probe from the
    // current position would find no signature.
    device->seek(100);
    QCOMPARE(FileContainer::CheckVersion::check(device), 2);
    QCOMPARE(device->pos(), 0);
    const Unpacked result = unpackedWith<FileContainer::V2::Unpackage>(device, "pw", 4096);
    QVERIFY2(result.opened, qPrintable(result.openError));
    QVERIFY(result.read.data == content);
}

void TestCheckVersion::sequentialSourceLosesNothing_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("v1") << 1;
    QTest::newRow("v2") << 2;
    QTest::newRow("plain object") << 0;
}

// The joined stream is sequential and closes its used-up parts, so bytes taken by a probe could
// not be fetched again by seeking or resetting. The probe has to peek.
void TestCheckVersion::sequentialSourceLosesNothing()
{
    QFETCH(int, version);
    // The application's path: downloaded parts joined, probed, then read.
    const QByteArray content = compressibleData(300000);
    const QByteArray object = version == 0 ? content : packed(version, content, Enc::Aes256, "pw", true);
    QList<QSharedPointer<QIODevice>> parts;
    // With 7-byte parts the signature ends in the third part (bytes 14 to 20), as does the version
    // at 16 to 19, so the probe has to cross two joints.
    for (int at = 0; at < object.size(); at += 7)
        parts.append(bufferOver(object.mid(at, 7), false));
    auto join = QSharedPointer<JoinStream>::create(parts);
    join->setAutoRemove(true);
    QVERIFY(join->open(QIODevice::ReadOnly));
    if (version != 2)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("it's not V2")));
    if (version == 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("it's not V1")));
    QCOMPARE(FileContainer::CheckVersion::check(join), version);
    QCOMPARE(join->pos(), 0);

    // No reader exists for version 0, so the raw bytes are compared, the first 20 included.
    if (version == 0) {
        QVERIFY(readToEnd(*join, 1000).data == content);
        return;
    }
    const Unpacked result = version == 1 ? unpackedWith<FileContainer::V1::Unpackage>(join, "pw", 3000)
                                         : unpackedWith<FileContainer::V2::Unpackage>(join, "pw", 3000);
    QVERIFY2(result.opened, qPrintable(result.openError));
    QVERIFY2(!result.read.failed, qPrintable(result.read.error));
    QVERIFY(result.read.data == content);
}

void TestCheckVersion::unreadableDevice()
{
    // One announcement covers one message, so it is repeated for the null pointer below. Both
    // devices give 0 and a warning, not an exception.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not open for reading")));
    QCOMPARE(FileContainer::CheckVersion::check(bufferOver("QuillmarshData  \x02\x00\x00\x00", false)), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not open for reading")));
    QCOMPARE(FileContainer::CheckVersion::check(QSharedPointer<QIODevice>()), 0);
}

QTEST_GUILESS_MAIN(TestCheckVersion)
#include "tst_checkversion.moc"
