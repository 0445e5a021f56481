#include "Foundation/Records/containerparams.h"

#include <QJsonDocument>
#include <QtTest>

namespace CP = NRQ::Cloud::ContainerParams;

namespace {

// One view over the six classes so that a single table can describe them all.
struct Params
{
    bool valid = false;
    QStringList texts;
    QJsonObject json;
};

template <typename T>
Params viewOf(const T& p, const QStringList& texts)
{
    Params view;
    view.valid = p.isValid();
    view.texts = texts;
    view.json = p.json();
    return view;
}

Params read(const QString& cls, const QJsonObject& json)
{
    if (cls == "AmazonS3Like") {
        const CP::AmazonS3Like p(json);
        return viewOf(p, {p.name(), p.region()});
    }
    if (cls == "AmazonS3") {
        const CP::AmazonS3 p(json);
        return viewOf(p, {p.name(), p.region()});
    }
    if (cls == "AzureBlob") {
        const CP::AzureBlob p(json);
        return viewOf(p, {p.name(), p.accessType()});
    }
    if (cls == "GoogleStorage") {
        const CP::GoogleStorage p(json);
        return viewOf(p, {p.name(), p.region(), p.storageType()});
    }
    if (cls == "BackBlaze") {
        const CP::BackBlaze p(json);
        return viewOf(p, {p.name(), p.accessType()});
    }
    const CP::OpenStack p(json);
    return viewOf(p, {p.name()});
}

QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestContainerParams : public QObject
{
    Q_OBJECT

private slots:
    void fromJson_data();
    void fromJson();
    void fromValues_data();
    void fromValues();
    void defaultIsInvalid();
    void useRegion();
};

void TestContainerParams::fromJson_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QJsonObject>("written");

    const QJsonObject nameOnly = object(R"({"name":"bucket"})");
    const QJsonObject nameEmptyRegion = object(R"({"name":"bucket","region":""})");
    const QJsonObject s3 = object(R"({"name":"bucket","region":"eu-west-1"})");

    QTest::newRow("S3Like name only") << "AmazonS3Like" << nameOnly << true << QStringList{"bucket", ""}
                                      << object(R"({"name":"bucket"})");
    QTest::newRow("S3 name only") << "AmazonS3" << nameOnly << false << QStringList{"", ""}
                                  << object(R"({"name":"","region":""})");
    QTest::newRow("S3Like empty region") << "AmazonS3Like" << nameEmptyRegion << true << QStringList{"bucket", ""}
                                         << object(R"({"name":"bucket"})");
    QTest::newRow("S3 empty region") << "AmazonS3" << nameEmptyRegion << true << QStringList{"bucket", ""}
                                     << object(R"({"name":"bucket","region":""})");
    QTest::newRow("S3 full") << "AmazonS3" << s3 << true << QStringList{"bucket", "eu-west-1"} << s3;
    QTest::newRow("S3Like full") << "AmazonS3Like" << s3 << true << QStringList{"bucket", "eu-west-1"} << s3;
    QTest::newRow("S3Like name a number") << "AmazonS3Like" << object(R"({"name":12})") << true
                                          << QStringList{"", ""} << object(R"({"name":""})");
    QTest::newRow("S3Like upper-case Name") << "AmazonS3Like" << object(R"({"Name":"bucket"})") << false
                                            << QStringList{"", ""} << object(R"({"name":""})");

    QTest::newRow("Azure with access") << "AzureBlob" << object(R"({"name":"c","AccessType":"blob"})") << true
                                       << QStringList{"c", "blob"} << object(R"({"name":"c","AccessType":"blob"})");
    QTest::newRow("Azure private") << "AzureBlob" << nameOnly << true << QStringList{"bucket", ""}
                                   << object(R"({"name":"bucket"})");

    const QJsonObject gcs = object(R"({"Name":"g","Region":"EU","StorageType":"NEARLINE"})");
    QTest::newRow("Google full") << "GoogleStorage" << gcs << true << QStringList{"g", "EU", "NEARLINE"} << gcs;
    QTest::newRow("Google no StorageType") << "GoogleStorage" << object(R"({"Name":"g","Region":"EU"})") << false
                                           << QStringList{"", "", ""}
                                           << object(R"({"Name":"","Region":"","StorageType":""})");
    QTest::newRow("Google mistyped region") << "GoogleStorage"
                                            << object(R"({"Name":"g","Region":[1],"StorageType":"STANDARD"})")
                                            << true << QStringList{"g", "", "STANDARD"}
                                            << object(R"({"Name":"g","Region":"","StorageType":"STANDARD"})");

    const QJsonObject b2 = object(R"({"Name":"b","AccessType":"allPrivate"})");
    QTest::newRow("B2 full") << "BackBlaze" << b2 << true << QStringList{"b", "allPrivate"} << b2;
    QTest::newRow("B2 lower-case name") << "BackBlaze" << nameOnly << false << QStringList{"", ""}
                                        << object(R"({"Name":"","AccessType":""})");
    QTest::newRow("B2 no AccessType") << "BackBlaze" << object(R"({"Name":"b"})") << false << QStringList{"", ""}
                                      << object(R"({"Name":"","AccessType":""})");

    QTest::newRow("OpenStack Name") << "OpenStack" << object(R"({"Name":"s"})") << true << QStringList{"s"}
                                    << object(R"({"Name":"s"})");
    QTest::newRow("OpenStack lower-case name") << "OpenStack" << nameOnly << false << QStringList{""}
                                               << object(R"({"Name":""})");
}

void TestContainerParams::fromJson()
{
    QFETCH(QString, cls);
    QFETCH(QJsonObject, input);
    QFETCH(bool, valid);
    QFETCH(QStringList, texts);
    QFETCH(QJsonObject, written);

    const Params p = read(cls, input);
    QCOMPARE(p.valid, valid);
    QCOMPARE(p.texts, texts);
    QCOMPARE(p.json, written);
}

void TestContainerParams::fromValues_data()
{
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QJsonObject>("written");

    QTest::newRow("S3Like name") << "AmazonS3Like" << QStringList{"b"} << true << object(R"({"name":"b"})");
    QTest::newRow("S3Like empty name") << "AmazonS3Like" << QStringList{""} << true << object(R"({"name":""})");
    QTest::newRow("S3Like region") << "AmazonS3Like" << QStringList{"b", "us-east-2"} << true
                                   << object(R"({"name":"b","region":"us-east-2"})");
    QTest::newRow("S3 empty region") << "AmazonS3" << QStringList{"b", ""} << true
                                     << object(R"({"name":"b","region":""})");
    QTest::newRow("Azure no access") << "AzureBlob" << QStringList{"c", ""} << true << object(R"({"name":"c"})");
    QTest::newRow("Google full") << "GoogleStorage" << QStringList{"g", "US", "COLDLINE"} << true
                                 << object(R"({"Name":"g","Region":"US","StorageType":"COLDLINE"})");
    QTest::newRow("Google empty class") << "GoogleStorage" << QStringList{"g", "US", ""} << false
                                        << object(R"({"Name":"g","Region":"US","StorageType":""})");
    QTest::newRow("Google empty name") << "GoogleStorage" << QStringList{"", "US", "STANDARD"} << false
                                       << object(R"({"Name":"","Region":"US","StorageType":"STANDARD"})");
    QTest::newRow("B2 full") << "BackBlaze" << QStringList{"b", "allPublic"} << true
                             << object(R"({"Name":"b","AccessType":"allPublic"})");
    QTest::newRow("B2 no access") << "BackBlaze" << QStringList{"c", ""} << false
                                  << object(R"({"Name":"c","AccessType":""})");
    QTest::newRow("OpenStack name") << "OpenStack" << QStringList{"s"} << true << object(R"({"Name":"s"})");
    QTest::newRow("OpenStack empty") << "OpenStack" << QStringList{""} << false << object(R"({"Name":""})");
}

void TestContainerParams::fromValues()
{
    QFETCH(QString, cls);
    QFETCH(QStringList, values);
    QFETCH(bool, valid);
    QFETCH(QJsonObject, written);

    Params p;
    if (cls == "AmazonS3Like" && values.size() == 1)
        p = viewOf(CP::AmazonS3Like(values[0]), {});
    else if (cls == "AmazonS3Like")
        p = viewOf(CP::AmazonS3Like(values[0], values[1]), {});
    else if (cls == "AmazonS3")
        p = viewOf(CP::AmazonS3(values[0], values[1]), {});
    else if (cls == "AzureBlob")
        p = viewOf(CP::AzureBlob(values[0], values[1]), {});
    else if (cls == "GoogleStorage")
        p = viewOf(CP::GoogleStorage(values[0], values[1], values[2]), {});
    else if (cls == "BackBlaze")
        p = viewOf(CP::BackBlaze(values[0], values[1]), {});
    else
        p = viewOf(CP::OpenStack(values[0]), {});

    QCOMPARE(p.valid, valid);
    QCOMPARE(p.json, written);
    // What a value object writes must read back to the same texts.
    const Params back = read(cls, p.json);
    QVERIFY(back.valid);
    QCOMPARE(back.json, written);
}

void TestContainerParams::defaultIsInvalid()
{
    QVERIFY(!CP::AmazonS3Like().isValid());
    QVERIFY(!CP::AmazonS3().isValid());
    QVERIFY(!CP::AzureBlob().isValid());
    QVERIFY(!CP::GoogleStorage().isValid());
    QVERIFY(!CP::BackBlaze().isValid());
    QVERIFY(!CP::OpenStack().isValid());
}

void TestContainerParams::useRegion()
{
    QVERIFY(!CP::AmazonS3Like(object(R"({"name":"b","region":""})")).useRegion());
    QVERIFY(!CP::AmazonS3Like(QStringLiteral("b")).useRegion());
    QVERIFY(CP::AmazonS3Like(QStringLiteral("b"), QStringLiteral("eu-west-1")).useRegion());
}

QTEST_GUILESS_MAIN(TestContainerParams)
#include "tst_containerparams.moc"
