#include <QtTest>

#include "demangledname.h"
#include "inforecordfields.h"

#include "Info/infobase.h"
#include "Info/infofactory.h"

using namespace NRQ::Cloud;
using Info::InfoFactory;

namespace {

struct LogLine
{
    QtMsgType type;
    QString text;
};

QList<LogLine> g_lines;

void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    g_lines.append({type, text});
}

// Collects every log line written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        g_lines.clear();
        m_previous = qInstallMessageHandler(captureMessage);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QList<LogLine>& lines() const { return g_lines; }

private:
    QtMessageHandler m_previous;
};

const char kWarning[] = "This cloud type dont support! type:";

} // namespace

class TestInfoFactory : public QObject
{
    Q_OBJECT

private slots:
    void createByType_data();
    void createByType();
    void createByTypeWithoutRecord_data();
    void createByTypeWithoutRecord();
    void createByName_data();
    void createByName();
    void createByUnknownName_data();
    void createByUnknownName();
    void createByNameWithoutRecordWarns();
    void createByConfig_data();
    void createByConfig();
    void everyCallMakesANewRecord();
};

void TestInfoFactory::createByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("recordClass");
    QTest::addColumn<int>("recordType");

    const struct {
        int type;
        const char* cls;
    } rows[] = {
        {1, "FileSystem"},    {2, "AmazonS3"},         {3, "AzureBlob"},
        {4, "OracleCloud"},   {5, "Rackspace"},        {6, "OpenStack"},
        {7, "GoogleStorage"}, {8, "SoftLayer"},        {9, "HPCloud"},
        {10, "HPCloud"},      {11, "AmazonS3Like"},    {12, "AmazonS3Like"},
        {13, "DreamObjects"}, {14, "AmazonS3Like"},    {15, "ThinkOn"},
        {16, "AmazonS3Like"}, {17, "AmazonS3Like"},    {18, "AmazonS3Like"},
        {19, "AmazonS3Like"}, {20, "AmazonS3Chinese"}, {21, "Minio"},
        {22, "AmazonS3Like"}, {23, "AmazonS3Like"},    {24, "AmazonS3Like"},
        {25, "AmazonS3Like"}, {26, "AmazonS3Like"},    {27, "AmazonS3Like"},
        {28, "Verizon"},      {29, "Pellox"},          {30, "AlibabaCloud"},
        {31, "BackBlaze"},    {33, "Sftp"},            {34, "NrqZkPellox"},
        {35, "NrqZkPelloxStage"}, {36, "PelloxStage"}, {37, "NrqZkAmazonS3"},
    };
    for (const auto& row : rows) {
        QTest::addRow("%d %s", row.type, qPrintable(cloudTypeName(static_cast<Type>(row.type))))
            << row.type << QStringLiteral("NRQ::Cloud::Info::%1").arg(QLatin1String(row.cls))
            << (row.type == 10 ? 9 : row.type);
    }
}

void TestInfoFactory::createByType()
{
    QFETCH(int, type);
    QFETCH(QString, recordClass);
    QFETCH(int, recordType);

    LogCapture log;
    const QSharedPointer<Info::Base> record = InfoFactory::create(static_cast<Type>(type));
    QVERIFY(record);
    QCOMPARE(NrqTest::demangledName(*record), recordClass);
    QCOMPARE(int(record->type()), recordType);
    QCOMPARE(log.lines().size(), 0);
}

void TestInfoFactory::createByTypeWithoutRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("32") << 32 << QString();
    QTest::newRow("38 RVM_CLOUD") << 38 << QStringLiteral("RVM_CLOUD");
    QTest::newRow("39") << 39 << QString();
    QTest::newRow("-1") << -1 << QString();
    QTest::newRow("-7") << -7 << QString();
    QTest::newRow("1000") << 1000 << QString();
}

void TestInfoFactory::createByTypeWithoutRecord()
{
    QFETCH(int, type);
    QFETCH(QString, name);

    LogCapture log;
    QVERIFY(InfoFactory::create(static_cast<Type>(type)).isNull());
    QCOMPARE(log.lines().size(), 1);
    const LogLine line = log.lines().first();
    QCOMPARE(line.type, QtWarningMsg);
    QVERIFY2(line.text.contains(QLatin1String("[ NRC ]")), qPrintable(line.text));
    const int at = line.text.indexOf(QLatin1String(kWarning));
    QVERIFY2(at >= 0, qPrintable(line.text));
    QCOMPARE(line.text.mid(at + int(qstrlen(kWarning))).trimmed(), name);
}

void TestInfoFactory::createByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    for (auto it = CloudTypeNames.constBegin(); it != CloudTypeNames.constEnd(); ++it) {
        if (it.key() == TypeRvmCloud)
            continue;
        QTest::newRow(qPrintable(it.value())) << it.value() << int(it.key());
    }
}

void TestInfoFactory::createByName()
{
    QFETCH(QString, name);
    QFETCH(int, type);

    LogCapture log;
    const QSharedPointer<Info::Base> byName = InfoFactory::create(name);
    const QSharedPointer<Info::Base> byType = InfoFactory::create(static_cast<Type>(type));
    QVERIFY(byName);
    QVERIFY(byType);
    QCOMPARE(NrqTest::demangledName(*byName), NrqTest::demangledName(*byType));
    QCOMPARE(byName->type(), byType->type());
    QCOMPARE(log.lines().size(), 0);
}

void TestInfoFactory::createByUnknownName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << QStringLiteral("minio");
    QTest::newRow("upper case") << QStringLiteral("MINIO");
    QTest::newRow("bracket name without blank") << QStringLiteral("Pellox(ZK)");
    QTest::newRow("bracket name lower case") << QStringLiteral("pellox (zk) stage");
    QTest::newRow("trailing blank") << QStringLiteral("AmazonS3 ");
    QTest::newRow("leading blank") << QStringLiteral(" Sftp");
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("null") << QString();
    QTest::newRow("number") << QStringLiteral("2");
    QTest::newRow("unknown") << QStringLiteral("Dropbox");
}

void TestInfoFactory::createByUnknownName()
{
    QFETCH(QString, name);
    LogCapture log;
    QVERIFY(InfoFactory::create(name).isNull());
    QCOMPARE(log.lines().size(), 0);
}

void TestInfoFactory::createByNameWithoutRecordWarns()
{
    LogCapture log;
    QVERIFY(InfoFactory::create(QStringLiteral("RVM_CLOUD")).isNull());
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(log.lines().first().text.trimmed().endsWith(QLatin1String("type: RVM_CLOUD")));
}

void TestInfoFactory::createByConfig_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QString>("recordClass");
    QTest::addColumn<int>("recordType");

    const QVariantMap transfer{{QStringLiteral("ContainerName"), QStringLiteral("bucket")},
                               {QStringLiteral("ChunkSize"), 5242880}};

    QVariantMap zk = transfer;
    zk.insert(Config::CloudType, QStringLiteral("AmazonS3 (ZK)"));
    QTest::newRow("bracket name") << zk << "NRQ::Cloud::Info::NrqZkAmazonS3" << 37;

    QVariantMap stage{{Config::CloudType, QStringLiteral("Pellox (ZK) Stage")}};
    QTest::newRow("two blanks") << stage << "NRQ::Cloud::Info::NrqZkPelloxStage" << 35;

    QVariantMap minio{{Config::CloudType, QStringLiteral("Minio")},
                      {Config::Endpoint, QStringLiteral("https://127.0.0.1:9000")}};
    QTest::newRow("with other keys") << minio << "NRQ::Cloud::Info::Minio" << 21;

    QTest::newRow("no CloudType") << transfer << QString() << -1;
    QTest::newRow("empty map") << QVariantMap() << QString() << -1;

    QVariantMap lower{{Config::CloudType, QStringLiteral("amazons3")}};
    QTest::newRow("lower-case name") << lower << QString() << -1;

    // A number is not a type name: its text "2" names no type.
    QVariantMap number{{Config::CloudType, 2}};
    QTest::newRow("numeric value") << number << QString() << -1;

    QVariantMap invalid{{Config::CloudType, QVariant()}};
    QTest::newRow("invalid value") << invalid << QString() << -1;

    QVariantMap wrongKey{{QStringLiteral("cloudtype"), QStringLiteral("Minio")}};
    QTest::newRow("key in lower case") << wrongKey << QString() << -1;
}

void TestInfoFactory::createByConfig()
{
    QFETCH(QVariantMap, config);
    QFETCH(QString, recordClass);
    QFETCH(int, recordType);

    LogCapture log;
    const QSharedPointer<Info::Base> record = InfoFactory::create(config);
    if (recordClass.isEmpty()) {
        QVERIFY(record.isNull());
    } else {
        QVERIFY(record);
        QCOMPARE(NrqTest::demangledName(*record), recordClass);
        QCOMPARE(int(record->type()), recordType);
    }
    QCOMPARE(log.lines().size(), 0);
}

void TestInfoFactory::everyCallMakesANewRecord()
{
    for (auto it = CloudTypeNames.constBegin(); it != CloudTypeNames.constEnd(); ++it) {
        if (it.key() == TypeRvmCloud)
            continue;
        const QSharedPointer<Info::Base> first = InfoFactory::create(it.key());
        const QSharedPointer<Info::Base> second = InfoFactory::create(it.key());
        QVERIFY2(first && second, qPrintable(it.value()));
        QVERIFY(first.data() != second.data());
        NRQ_COMPARE_FIELDS(NrqTest::baseFields(*first), NrqTest::baseFields(*second));
    }
}

QTEST_GUILESS_MAIN(TestInfoFactory)
#include "tst_infofactory.moc"
