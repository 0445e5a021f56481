#include <QtTest>

#include <memory>

#include "inforecordfields.h"

#include "Core/version.h"
#include "Info/amazons3like.h"
#include "Info/dreamobjects.h"
#include "Info/minio.h"
#include "Info/servicehosts.h"
#include "Info/thinkon.h"
#include "Info/verizon.h"

using namespace NRQ::Cloud;
using Info::AmazonS3Like;

namespace {

std::unique_ptr<AmazonS3Like> makeRecord(const QString& kind, int type)
{
    if (kind == QLatin1String("AmazonS3Like"))
        return std::make_unique<AmazonS3Like>(static_cast<Type>(type));
    if (kind == QLatin1String("Minio"))
        return std::make_unique<Info::Minio>();
    if (kind == QLatin1String("DreamObjects"))
        return std::make_unique<Info::DreamObjects>();
    if (kind == QLatin1String("Verizon"))
        return std::make_unique<Info::Verizon>();
    if (kind == QLatin1String("ThinkOn"))
        return std::make_unique<Info::ThinkOn>();
    return nullptr;
}

// Values every S3-compatible record starts from.
QVariantMap s3LikeValues(int type)
{
    return {
        {QStringLiteral("type"), type},
        {QStringLiteral("supportEmptyFolder"), true},
        {QStringLiteral("supportSignedUrl"), true},
        {QStringLiteral("supportMultipartThread"), true},
        {QStringLiteral("minChunkSize"), qint64(5242880)},
        {QStringLiteral("maxChunkSize"), qint64(5368709120)},
        {QStringLiteral("maxChunkCount"), qint64(10000)},
        {QStringLiteral("maxFileSize"), qint64(5497558138880)},
        {QStringLiteral("maxDeleteCount"), qint64(0)},
        {QStringLiteral("encryptionContainer"), 3},
        {QStringLiteral("compressionContainer"), 1},
        {QStringLiteral("supportArchive"), false},
        {QStringLiteral("versionDelimiter"), QStringLiteral("$")},
        {QStringLiteral("supportMultipart"), true},
        {QStringLiteral("supportContinueUpload"), true},
        {QStringLiteral("abortRemovesParts"), true},
        {QStringLiteral("partsDiscardedAfterDays"), 0},
        {QStringLiteral("partsDiscardedAfterBegin"), false},
        {QStringLiteral("supportSignature"), QVariantList{int(AmazonS3Like::V2)}},
        {QStringLiteral("defaultSignature"), int(AmazonS3Like::V2)},
        {QStringLiteral("defaultEndpoint"), QString()},
        {QStringLiteral("supportRegions"), false},
        {QStringLiteral("defaultRegion"), QStringLiteral("us-east-1")},
        {QStringLiteral("regionCount"), 0},
    };
}

QString endpointText(const char* host)
{
    return QLatin1String("//") + QLatin1String(host);
}

const QVariantList kBothSignatures{int(AmazonS3Like::V2), int(AmazonS3Like::V4)};

} // namespace

class TestAmazonS3Like : public QObject
{
    Q_OBJECT

private slots:
    void recordValues_data();
    void recordValues();
    void signatureEnumValues();
    void userAgentSharedAndVersioned();
};

void TestAmazonS3Like::recordValues_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantMap>("expected");

    for (int type : {11, 12, 14, 16, 27}) {
        QTest::addRow("AmazonS3Like %d", type) << "AmazonS3Like" << type << s3LikeValues(type);
    }

    QVariantMap minio = s3LikeValues(21);
    minio[QStringLiteral("supportSignature")] = kBothSignatures;
    minio[QStringLiteral("defaultSignature")] = int(AmazonS3Like::V4);
    minio[QStringLiteral("supportEmptyFolder")] = false;
    QTest::newRow("Minio") << "Minio" << 21 << minio;

    QVariantMap dream = s3LikeValues(13);
    dream[QStringLiteral("supportSignature")] = kBothSignatures;
    dream[QStringLiteral("defaultEndpoint")] = endpointText(Info::ServiceHost::DreamObjects);
    dream[QStringLiteral("maxFileSize")] = qint64(10995116277760);
    QTest::newRow("DreamObjects") << "DreamObjects" << 13 << dream;

    QVariantMap verizon = s3LikeValues(28);
    verizon[QStringLiteral("supportSignature")] = kBothSignatures;
    verizon[QStringLiteral("defaultEndpoint")] = endpointText(Info::ServiceHost::Verizon);
    QTest::newRow("Verizon") << "Verizon" << 28 << verizon;

    QVariantMap thinkOn = s3LikeValues(15);
    thinkOn[QStringLiteral("supportSignature")] = kBothSignatures;
    thinkOn[QStringLiteral("defaultEndpoint")] = endpointText(Info::ServiceHost::ThinkOn);
    QTest::newRow("ThinkOn") << "ThinkOn" << 15 << thinkOn;
}

void TestAmazonS3Like::recordValues()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    QFETCH(QVariantMap, expected);

    const std::unique_ptr<AmazonS3Like> record = makeRecord(kind, type);
    QVERIFY(record);
    NRQ_COMPARE_FIELDS(NrqTest::s3Fields(*record), expected);

    const QUrl endpoint = record->defaultEndpoint();
    if (expected.value(QStringLiteral("defaultEndpoint")).toString().isEmpty())
        QVERIFY(endpoint.isEmpty());
    else
        QVERIFY2(NrqTest::isBareHost(endpoint), qPrintable(endpoint.toString()));
}

void TestAmazonS3Like::signatureEnumValues()
{
    // The values are stored as ints by the connections.
    QCOMPARE(int(AmazonS3Like::V2), 0);
    QCOMPARE(int(AmazonS3Like::V4), 1);
}

void TestAmazonS3Like::userAgentSharedAndVersioned()
{
    const AmazonS3Like plain(TypeScality);
    const Info::Minio minio;
    const Info::DreamObjects dream;

    const QVersionNumber& version = NRQ::Core::Version::number();
    const QString expected = QStringLiteral("Quillmarsh Backup (%1.%2) (")
                                 .arg(version.segmentAt(0))
                                 .arg(version.segmentAt(1))
        + QLatin1String(Info::ServiceHost::MakerWebSite) + QLatin1Char(')');
    QCOMPARE(plain.userAgent(), expected);

    // Built once: every S3-compatible record hands out the very same text.
    QCOMPARE(&minio.userAgent(), &plain.userAgent());
    QCOMPARE(&dream.userAgent(), &plain.userAgent());
    QCOMPARE(&AmazonS3Like(TypeWebzilla).userAgent(), &plain.userAgent());
}

QTEST_GUILESS_MAIN(TestAmazonS3Like)
#include "tst_amazons3like.moc"
