/*
 * Checks how CloudFileMetaData turns file properties into a provider's metadata map and back, and
 * how its Encryption part reads and writes a header text separated by semicolons. Most tests are
 * table driven: a _data function lists inputs with expected values, and the function of the same
 * name runs once for each row. Encryption texts are tried both directly and under the map key
 * EncryptionHeader, since the record has to pass results and errors of the parser through
 * unchanged. Unknown versions leave the encryption unset, while a known version with missing
 * fields or values out of range raises InvalidData.
 */
#include "Foundation/Records/cloudfilemetadata.h"

#include "Foundation/Exception/exception.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Cloud::Api::CloudFileMetaData;
using Encryption = NRQ::Cloud::Api::CloudFileMetaData::Encryption;
namespace Ex = NRQ::Cloud::Api::Exception;

namespace {
// The bytes 00 to 0f and their Base64 form; the tests use one as value and the other inside header
// texts, so they have to change together.
const QByteArray Iv16 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
const QString Iv16Base64 = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
} // namespace

class TestCloudFileMetaData : public QObject
{
    Q_OBJECT

private slots:
    void defaultRecordWritesOnlyPermissions();
    void metaData_data();
    void metaData();
    void fromMap_data();
    void fromMap();
    void mapRoundTrip();
    void fromFileInfo_data();
    void fromFileInfo();
    void encryptionText_data();
    void encryptionText();
    void encryptionFromValues_data();
    void encryptionFromValues();
    void encryptionTextTooShortIsAnError_data();
    void encryptionTextTooShortIsAnError();
    void encryptionValueOutOfRangeIsAnError_data();
    void encryptionValueOutOfRangeIsAnError();
    void uninitialisedEncryptionWritesNoHeader();
    void compressionFromEncryption();
};

// A new record grants the owner reading and writing: 384 is 0600 in octal. Comparing the whole map
// also proves that no other key is written.
void TestCloudFileMetaData::defaultRecordWritesOnlyPermissions()
{
    const CloudFileMetaData record;
    QCOMPARE(record.metaData(), (QVariantMap{{"FilePermissions", 384}}));
    QVERIFY(!record.useCompression());
    QVERIFY(!record.useEncryption());
    QCOMPARE(record.contentType(), CloudFileMetaData::NoContent);
}

// The size is written as text and only together with compression; the permissions are written in
// every row, as a number.
void TestCloudFileMetaData::metaData_data()
{
    QTest::addColumn<bool>("compression");
    QTest::addColumn<qint64>("realSize");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QVariantMap>("expected");

    // Qt gives each class of users a hexadecimal digit, the written mode an octal one, so the
    // flags have to be translated: 0x6000 here becomes 0600, that is 384.
    const int rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QTest::newRow("compressed") << true << qint64(1000) << rw
                                << QVariantMap{{"ContentEncoding", "gzip"}, {"RealSize", "1000"},
                                               {"FilePermissions", 384}};
    // Without compression the size is left out although the record has one.
    QTest::newRow("size without compression") << false << qint64(1000) << rw
                                              << QVariantMap{{"FilePermissions", 384}};
    // 6000000000 does not fit into 32 bits, so a narrowed size would show.
    QTest::newRow("large size") << true << qint64(6000000000) << rw
                                << QVariantMap{{"ContentEncoding", "gzip"}, {"RealSize", "6000000000"},
                                               {"FilePermissions", 384}};
    const int all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QTest::newRow("0777") << false << qint64(0) << all << QVariantMap{{"FilePermissions", 0777}};
    const int userFlags = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
                          | QFileDevice::ReadOther;
    // The three User flags describe the current user and have no place in the mode; only ReadOther
    // is left, giving 04.
    QTest::newRow("user flags ignored") << false << qint64(0) << userFlags << QVariantMap{{"FilePermissions", 04}};
    // No permissions at all is still a value, so 0 is written and the key is not left out.
    QTest::newRow("none") << false << qint64(0) << 0 << QVariantMap{{"FilePermissions", 0}};
}

void TestCloudFileMetaData::metaData()
{
    QFETCH(bool, compression);
    QFETCH(qint64, realSize);
    QFETCH(int, permissions);
    QFETCH(QVariantMap, expected);

    CloudFileMetaData record;
    record.setUseCompression(compression);
    record.setRealSize(realSize);
    record.setPermission(QFileDevice::Permissions(permissions));
    const QVariantMap map = record.metaData();
    QCOMPARE(map, expected);
    // QVariant comparison can convert between number types, so equal maps alone would not prove
    // that the mode is stored as an int.
    QCOMPARE(map.value("FilePermissions").userType(), int(QMetaType::Int));
}

// Each row gives the map and the record expected from it; a key that is absent leaves the default,
// with owner read and write for the permissions.
void TestCloudFileMetaData::fromMap_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<qint64>("realSize");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<int>("content");

    const int rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // 0755 in octal, which is 7 * 64 + 5 * 8 + 5 = 493 in the row that passes it as a number.
    const int mode755 = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::ExeOther;
    // 0644 in octal, 384 + 32 + 4 = 420.
    const int mode644 = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther;

    QTest::newRow("empty") << QVariantMap{} << false << qint64(0) << rw << 0;
    QTest::newRow("gzip") << QVariantMap{{"ContentEncoding", "gzip"}} << true << qint64(0) << rw << 0;
    // The encoding is compared with its case, and an encoding other than "gzip" does not count as
    // compression.
    QTest::newRow("GZIP") << QVariantMap{{"ContentEncoding", "GZIP"}} << false << qint64(0) << rw << 0;
    QTest::newRow("deflate") << QVariantMap{{"ContentEncoding", "deflate"}} << false << qint64(0) << rw << 0;
    QTest::newRow("size text") << QVariantMap{{"RealSize", "12345"}} << false << qint64(12345) << rw << 0;
    QTest::newRow("size number") << QVariantMap{{"RealSize", qint64(6000000000)}} << false << qint64(6000000000)
                                 << rw << 0;
    // A text that is not a number as a whole gives 0; the leading 12 is not used.
    QTest::newRow("size garbage") << QVariantMap{{"RealSize", "12kB"}} << false << qint64(0) << rw << 0;
    QTest::newRow("mode 493") << QVariantMap{{"FilePermissions", 493}} << false << qint64(0) << mode755 << 0;
    QTest::newRow("mode text 420") << QVariantMap{{"FilePermissions", "420"}} << false << qint64(0) << mode644 << 0;
    // Bits above 0777 are ignored, so a full Unix file mode can be passed in.
    QTest::newRow("mode with file-type bits") << QVariantMap{{"FilePermissions", 0100755}} << false << qint64(0)
                                              << mode755 << 0;
    // An unreadable mode gives no permissions at all, unlike a missing one, which gives the
    // owner's default.
    QTest::newRow("mode garbage") << QVariantMap{{"FilePermissions", "rw-r--r--"}} << false << qint64(0) << 0 << 0;
    QTest::newRow("html") << QVariantMap{{"Content-Type", "text/html"}} << false << qint64(0) << rw
                          << int(CloudFileMetaData::Html);
    // MIME types are matched with their case too, so this one stays without a content type.
    QTest::newRow("other mime") << QVariantMap{{"Content-Type", "Text/HTML"}} << false << qint64(0) << rw << 0;
    QTest::newRow("names are exact") << QVariantMap{{"contentencoding", "gzip"}, {"realsize", "5"}} << false
                                     << qint64(0) << rw << 0;
}

void TestCloudFileMetaData::fromMap()
{
    QFETCH(QVariantMap, map);
    QFETCH(bool, compression);
    QFETCH(qint64, realSize);
    QFETCH(int, permissions);
    QFETCH(int, content);

    const CloudFileMetaData record(map);
    QCOMPARE(record.useCompression(), compression);
    QCOMPARE(record.realSize(), realSize);
    QCOMPARE(int(record.permission()), permissions);
    QCOMPARE(int(record.contentType()), content);
    QVERIFY(!record.useEncryption());
}

// Writes a record to a map, reads it back and writes it again; the last comparison catches a key
// that is lost or changed on the way.
void TestCloudFileMetaData::mapRoundTrip()
{
    CloudFileMetaData record;
    record.setUseCompression(true);
    record.setRealSize(987654321);
    record.setPermission(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteGroup);
    // The key length is given in bytes but written in bits, so 16 stands as 128 in the header and
    // must come back as 16.
    record.setEncryption(Encryption(Encryption::Version1, 987654321, QStringLiteral("AES"), 16, Iv16, true));

    const CloudFileMetaData read(record.metaData());
    QVERIFY(read.useCompression());
    QCOMPARE(read.realSize(), qint64(987654321));
    QCOMPARE(read.permission(), record.permission());
    QVERIFY(read.useEncryption());
    QCOMPARE(read.encryption().iv(), Iv16);
    QCOMPARE(read.encryption().keyLength(), quint16(16));
    QCOMPARE(read.encryption().size(), qint64(987654321));
    QCOMPARE(read.metaData(), record.metaData());
}

// Only the last suffix decides, and its case counts. An invalid QVariant stands for a key that is
// not in the map.
void TestCloudFileMetaData::fromFileInfo_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("content");
    QTest::addColumn<QVariant>("contentTypeValue");

    QTest::newRow("html") << "page.html" << int(CloudFileMetaData::Html) << QVariant(QStringLiteral("text/html"));
    QTest::newRow("HTML") << "page.HTML" << 0 << QVariant();
    QTest::newRow("htm") << "page.htm" << 0 << QVariant();
    QTest::newRow("double suffix") << "page.tar.html" << int(CloudFileMetaData::Html)
                                   << QVariant(QStringLiteral("text/html"));
    // Without a dot the name has no suffix, even though the name itself is "html".
    QTest::newRow("no suffix") << "html" << 0 << QVariant();
}

void TestCloudFileMetaData::fromFileInfo()
{
    QFETCH(QString, fileName);
    QFETCH(int, content);
    QFETCH(QVariant, contentTypeValue);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(777, 'x')), qint64(777));
    // Closing writes out buffered data, so that QFileInfo sees all 777 bytes.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));

    const CloudFileMetaData record{QFileInfo(file.fileName())};
    QCOMPARE(record.realSize(), qint64(777));
    QVERIFY(!record.useCompression());
    QVERIFY(!record.useEncryption());
    QCOMPARE(int(record.contentType()), content);

    const QVariantMap map = record.metaData();
    // Owner read and write plus group read are 0600 + 0040.
    QCOMPARE(map.value("FilePermissions"), QVariant(0640));
    QCOMPARE(map.value("Content-Type"), contentTypeValue);
    // The size is known to the record but stays out of the map, as compression is off.
    QVERIFY(!map.contains("RealSize"));
}

// Version 2 texts hold version, size, algorithm, key length in bits, compression and a closing 0.
// Version 1 puts the Base64 IV and an empty field before the compression. The last column is the
// text written back, which is the normal form and may differ from the text read.
void TestCloudFileMetaData::encryptionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("init");
    QTest::addColumn<int>("version");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<QString>("written");

    // 256 bits are read as 32 bytes and written as 32 * 8.
    QTest::newRow("v2 compressed") << "2;1000;AES;256;GZip;0" << true << 2 << qint64(1000) << "AES" << 32
                                   << QByteArray() << true << "2;1000;AES;256;GZip;0";
    QTest::newRow("v2 plain") << "2;1000;AES;256;;" << true << 2 << qint64(1000) << "AES" << 32 << QByteArray()
                              << false << "2;1000;AES;256;;";
    // Five fields are enough for version 2; the missing closing 0 is added on writing.
    QTest::newRow("v2 five fields") << "2;1000;AES;256;GZip" << true << 2 << qint64(1000) << "AES" << 32
                                    << QByteArray() << true << "2;1000;AES;256;GZip;0";
    // Only the exact spelling "GZip" switches compression on; another word is accepted but lost on
    // writing.
    QTest::newRow("v2 gzip is exact") << "2;1000;AES;256;gzip;0" << true << 2 << qint64(1000) << "AES" << 32
                                      << QByteArray() << false << "2;1000;AES;256;;";
    QTest::newRow("v1 plain") << "1;1000;AES;128;" + Iv16Base64 + ";;;" << true << 1 << qint64(1000) << "AES" << 16
                              << Iv16 << false << "1;1000;AES;128;" + Iv16Base64 + ";;;";
    // Version 1 recognises compression only in a text of eight fields. The next two rows have
    // "GZip" in a shorter text, and there it is ignored and not written back.
    QTest::newRow("v1 compressed") << "1;1000;DES;64;" + Iv16Base64 + ";;GZip;0" << true << 1 << qint64(1000)
                                   << "DES" << 8 << Iv16 << true << "1;1000;DES;64;" + Iv16Base64 + ";;GZip;0";
    QTest::newRow("v1 six fields") << "1;5;AES;128;" + Iv16Base64 + ";GZip" << true << 1 << qint64(5) << "AES" << 16
                                   << Iv16 << false << "1;5;AES;128;" + Iv16Base64 + ";;;";
    QTest::newRow("v1 seven fields") << "1;5;AES;128;" + Iv16Base64 + ";;GZip" << true << 1 << qint64(5) << "AES"
                                     << 16 << Iv16 << false << "1;5;AES;128;" + Iv16Base64 + ";;;";
    QTest::newRow("v1 five fields") << "1;5;AES;128;" + Iv16Base64 << true << 1 << qint64(5) << "AES" << 16 << Iv16
                                    << false << "1;5;AES;128;" + Iv16Base64 + ";;;";
    // Bits that do not fill a byte are lost: 100 / 8 = 12, which is written back as 96.
    QTest::newRow("odd key bits") << "2;1;AES;100;;" << true << 2 << qint64(1) << "AES" << 12 << QByteArray()
                                  << false << "2;1;AES;96;;";
    // Text in a number field counts as 0 and is no error, unlike a number out of range.
    QTest::newRow("size not a number") << "2;lots;AES;256;;" << true << 2 << qint64(0) << "AES" << 32
                                       << QByteArray() << false << "2;0;AES;256;;";
    QTest::newRow("key length not a number") << "2;1;AES;long;;" << true << 2 << qint64(1) << "AES" << 0
                                             << QByteArray() << false << "2;1;AES;0;;";
    // 524287 / 8 = 65535 is the largest length that fits into 16 bits; the seven odd bits are
    // dropped, so 524280 is written.
    QTest::newRow("largest key length") << "2;1;AES;524287;;" << true << 2 << qint64(1) << "AES" << 65535
                                        << QByteArray() << false << "2;1;AES;524280;;";
    QTest::newRow("largest size") << "2;9223372036854775807;AES;256;;" << true << 2
                                  << qint64(9223372036854775807LL) << "AES" << 32 << QByteArray() << false
                                  << "2;9223372036854775807;AES;256;;";
    QTest::newRow("64-bit size") << "2;9000000000;AES;192;;" << true << 2 << qint64(9000000000) << "AES" << 24
                                 << QByteArray() << false << "2;9000000000;AES;192;;";
    // For an unknown version nothing after the version is read: the object keeps its defaults,
    // among them version 2, and writes a null string.
    QTest::newRow("version 3") << "3;1000;AES;256;GZip;0" << false << 2 << qint64(0) << "" << 0 << QByteArray()
                               << false << QString();
    QTest::newRow("version 0") << "0;1000;AES;256;;" << false << 2 << qint64(0) << "" << 0 << QByteArray() << false
                               << QString();
    QTest::newRow("empty") << "" << false << 2 << qint64(0) << "" << 0 << QByteArray() << false << QString();
    QTest::newRow("not a number") << "AES;1000" << false << 2 << qint64(0) << "" << 0 << QByteArray() << false
                                  << QString();
    // The version is checked before the number of fields, so a lone 7 is merely unknown, whereas a
    // lone 2 is an error.
    QTest::newRow("short unknown version") << "7" << false << 2 << qint64(0) << "" << 0 << QByteArray() << false
                                           << QString();
}

void TestCloudFileMetaData::encryptionText()
{
    QFETCH(QString, text);
    QFETCH(bool, init);
    QFETCH(int, version);
    QFETCH(qint64, size);
    QFETCH(QString, algorithm);
    QFETCH(int, keyLength);
    QFETCH(QByteArray, iv);
    QFETCH(bool, compression);
    QFETCH(QString, written);

    const Encryption info(text);
    QCOMPARE(info.isInit(), init);
    QCOMPARE(int(info.version()), version);
    QCOMPARE(info.size(), size);
    QCOMPARE(info.algorithm(), algorithm);
    QCOMPARE(int(info.keyLength()), keyLength);
    QCOMPARE(info.iv(), iv);
    QCOMPARE(info.compression(), compression);
    QCOMPARE(info.toString(), written);
    // Null and empty strings compare as equal, so the null state needs its own check.
    QCOMPARE(info.toString().isNull(), !init);

    // The same text arriving in a provider's metadata map.
    const CloudFileMetaData record(QVariantMap{{"EncryptionHeader", text}});
    QCOMPARE(record.useEncryption(), init);
    // The record's own flag is not set here; compression is taken over from the encryption.
    QCOMPARE(record.useCompression(), compression);
    // Without a header the key is missing and the lookup gives a null string, which equals the
    // null expected for unset encryption.
    QCOMPARE(record.metaData().value("EncryptionHeader").toString(), written);
}

void TestCloudFileMetaData::encryptionFromValues_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<QString>("text");

    QTest::newRow("v2") << 2 << true << "2;1000;AES;256;GZip;0";
    QTest::newRow("v1") << 1 << false << "1;1000;AES;256;" + Iv16Base64 + ";;;";
    // Values other than 1 are taken as version 2, although the text "5;..." would be refused as
    // unknown. Version 2 also leaves out the IV that the test passes.
    QTest::newRow("other version as v2") << 5 << false << "2;1000;AES;256;;";
}

void TestCloudFileMetaData::encryptionFromValues()
{
    QFETCH(int, version);
    QFETCH(bool, compression);
    QFETCH(QString, text);

    const Encryption info(static_cast<Encryption::Version>(version), 1000, QStringLiteral("AES"), 32, Iv16,
                          compression);
    QVERIFY(info.isInit());
    QCOMPARE(info.toString(), text);

    CloudFileMetaData record;
    record.setEncryption(info);
    QCOMPARE(record.metaData().value("EncryptionHeader").toString(), text);
    // The written text is already in normal form, so reading and writing it once more must not
    // alter it.
    QCOMPARE(Encryption(text).toString(), text);
}

// Both versions need at least five fields. "1;" splits into two, the second of them empty.
void TestCloudFileMetaData::encryptionTextTooShortIsAnError_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("version only") << "2";
    QTest::newRow("v2 two fields") << "2;1000";
    QTest::newRow("v2 four fields") << "2;1000;AES;256";
    QTest::newRow("v1 four fields") << "1;1000;AES;256";
    QTest::newRow("v1 version and separator") << "1;";
}

void TestCloudFileMetaData::encryptionTextTooShortIsAnError()
{
    QFETCH(QString, text);

    // The braces matter: Encryption(text) as a statement of its own would declare a variable
    // called text instead of parsing the string.
    QVERIFY_EXCEPTION_THROWN(Encryption{text}, Ex::InvalidData);
    try {
        // The record must not swallow the error and go on with the valid size. The test catches by
        // hand because it has to look into the exception.
        const CloudFileMetaData record(QVariantMap{{"EncryptionHeader", text}, {"RealSize", "3"}});
        QFAIL("a cut-off encryption text was accepted");
    } catch (const Ex::InvalidData& e) {
        // The exception carries the complete header text and is marked as not worth a retry.
        QCOMPARE(e.data(), text.toUtf8());
        QVERIFY(!e.retry());
    }
}

// Numbers that can be read but do not fit are errors. Accepting them would store a different value
// from the one in the text.
void TestCloudFileMetaData::encryptionValueOutOfRangeIsAnError_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("negative size and key length") << "2;-5;AES;-8;;";
    QTest::newRow("negative size") << "2;-7;AES;256;;";
    QTest::newRow("v1 negative size") << "1;-1;AES;128;" + Iv16Base64 + ";;;";
    // One more than the largest signed 64-bit value, which encryptionText accepts.
    QTest::newRow("size beyond 64 bits") << "2;9223372036854775808;AES;256;;";
    QTest::newRow("negative key length") << "2;1000;AES;-8;;";
    // -1 / 8 is 0 in integer division, so the sign has to be checked on the bits, before they
    // become bytes.
    QTest::newRow("negative key length under one byte") << "2;1000;AES;-1;;";
    // 524288 / 8 = 65536 is the first length too large for 16 bits and would wrap to 0.
    QTest::newRow("key length beyond 16 bits") << "2;1000;AES;524288;;";
    QTest::newRow("v1 key length beyond 16 bits") << "1;1000;AES;1048576;" + Iv16Base64 + ";;;";
    // Too large for a 32-bit int as well, yet it must not pass for text that is no number, which
    // would give 0.
    QTest::newRow("key length beyond any int") << "2;1000;AES;99999999999;;";
}

void TestCloudFileMetaData::encryptionValueOutOfRangeIsAnError()
{
    QFETCH(QString, text);

    QVERIFY_EXCEPTION_THROWN(Encryption{text}, Ex::InvalidData);
    try {
        const CloudFileMetaData record(QVariantMap{{"EncryptionHeader", text}});
        QFAIL("an encryption text with a value out of range was accepted");
    } catch (const Ex::InvalidData& e) {
        QCOMPARE(e.data(), text.toUtf8());
        QVERIFY(!e.retry());
    }
}

// Handing over an unset encryption is allowed and leaves the record as one without encryption.
void TestCloudFileMetaData::uninitialisedEncryptionWritesNoHeader()
{
    CloudFileMetaData record;
    record.setEncryption(Encryption(QStringLiteral("3;1000;AES;256;;")));
    QVERIFY(!record.useEncryption());
    QVERIFY(!record.metaData().contains("EncryptionHeader"));
}

// A record counts as compressed when its encryption says so, even with its own flag off. The
// written map then names the compression only inside the encryption header.
void TestCloudFileMetaData::compressionFromEncryption()
{
    CloudFileMetaData record;
    record.setRealSize(1000);
    record.setEncryption(Encryption(QStringLiteral("2;1000;AES;256;GZip;0")));
    QVERIFY(record.useCompression());
    // Only the record's own flag writes the content encoding and the size.
    const QVariantMap map = record.metaData();
    QVERIFY(!map.contains("ContentEncoding"));
    QVERIFY(!map.contains("RealSize"));
    QCOMPARE(map.value("EncryptionHeader").toString(), QStringLiteral("2;1000;AES;256;GZip;0"));
}

QTEST_GUILESS_MAIN(TestCloudFileMetaData)
#include "tst_cloudfilemetadata.moc"
