// Object metadata as Swift headers and back: the stored header names and texts.

#include "Foundation/Records/cloudfilemetadata.h"
#include "Swift/cloudopenstackprivate.h"

#include <QtTest>

using namespace NRQ::Cloud::Api;

// The two directions are not mirror images. header() takes typed values under the
// CloudFileMetaData keys and gives mixed-case header names; metaDataFromHeader() takes lower-case
// names and gives texts. The content type shows the difference: its key is recognised on the way
// out, but on the way back the value stays under the plain header name.
class TestSwiftMetadata : public QObject
{
    Q_OBJECT

private slots:
    // Five known keys become headers and a key without a header of its own is left out, so
    // "Custom" does not reach the request.
    void header()
    {
        CloudOpenStackPrivate frame;
        // The size is 5 * 1024^3 + 1, which needs more than 32 bits, so it also shows that a
        // qint64 is written out in full.
        const QVariantMap metadata{{CloudFileMetaData::ContentEncoding, QStringLiteral("gzip")},
                                   {CloudFileMetaData::FilePermissions, 420},
                                   {CloudFileMetaData::RealSize, qint64(5368709121)},
                                   {CloudFileMetaData::EncryptionHeader, QStringLiteral("2;10;AES;32;AAEC;1")},
                                   {CloudFileMetaData::ContentType, QStringLiteral("text/plain")},
                                   {QStringLiteral("Custom"), QStringLiteral("dropped")}};
        // The names are compared as exact text. Objects already stored carry these spellings, so
        // changing one here and in the code would leave their metadata unread.
        const CloudOpenStackPrivate::Headers expected{{"Content-Encoding", "gzip"},
                                                      {"X-Object-Meta-Nr-Unixpermissons", "420"},
                                                      {"X-Object-Meta-Nr-Realsize", "5368709121"},
                                                      {"X-Object-Meta-Nr-Encryptioninfo", "2;10;AES;32;AAEC;1"},
                                                      {"Content-Type", "text/plain"}};
        QCOMPARE(frame.header(metadata), expected);
        // No metadata gives no headers at all, rather than known names with empty values.
        QCOMPARE(frame.header(QVariantMap()), CloudOpenStackPrivate::Headers());
    }

    void metaDataFromHeader()
    {
        CloudOpenStackPrivate frame;
        // The etag is built with an explicit length of 7, since a plain literal would already end
        // at the zero byte and the conversion would have nothing to cut.
        const CloudOpenStackPrivate::Headers reply{{"content-encoding", "gzip"},
                                                   {"x-object-meta-nr-unixpermissons", "420"},
                                                   {"x-object-meta-nr-realsize", "1048576"},
                                                   {"x-object-meta-nr-encryptioninfo", "2;1;AES;32;AA;0"},
                                                   {"content-type", "text/plain"},
                                                   {"etag", QByteArray("abc\0def", 7)},
                                                   {"x-empty", QByteArray()}};
        // Values come back as texts, numbers included. Names without a known key are kept as they
        // arrived, the etag ends before its zero byte ("abc"), and an empty header still yields an
        // entry.
        const QVariantMap expected{{CloudFileMetaData::ContentEncoding, QStringLiteral("gzip")},
                                   {CloudFileMetaData::FilePermissions, QStringLiteral("420")},
                                   {CloudFileMetaData::RealSize, QStringLiteral("1048576")},
                                   {CloudFileMetaData::EncryptionHeader, QStringLiteral("2;1;AES;32;AA;0")},
                                   {QStringLiteral("content-type"), QStringLiteral("text/plain")},
                                   {QStringLiteral("etag"), QStringLiteral("abc")},
                                   {QStringLiteral("x-empty"), QString()}};
        QCOMPARE(frame.metaDataFromHeader(reply), expected);
        QVERIFY(!frame.metaDataFromHeader(reply).contains(CloudFileMetaData::ContentType));
    }
};

QTEST_GUILESS_MAIN(TestSwiftMetadata)
#include "tst_swiftmetadata.moc"
