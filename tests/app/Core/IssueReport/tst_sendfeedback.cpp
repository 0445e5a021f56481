// The diagnostic bundle of an issue report: what goes into the archive, and that no
// secret of any provider or of the settings does.

#include "Core/IssueReport/productidentity.h"
#include "Core/IssueReport/sendfeedback.h"
#include "Core/Settings/settingskeys.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/apppaths.h"
#include "Core/editioninfo.h"

#include "skoveltest.h"
#include "zipreadback.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::Core::AppPaths;
using NRQ::Skovel::Core::Production::SendFeedback;

namespace {

const QString Mask = QStringLiteral("************");

NrqTest::ZipReadBack bundleOf(SendFeedback& feedback)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bundle.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(feedback.archiveData()) != feedback.archiveData().size())
        return NrqTest::ZipReadBack();
    file.close();
    return NrqTest::readZip(path);
}

QString settingsFile()
{
    return AppPaths().configPath() + QStringLiteral("/settings.json");
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

using Record = QMap<QString, QString>;

QJsonObject recordOf(const QString& type, const Record& keys)
{
    QJsonObject record{{"Name", type + " account"},
                       {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", type},
                       {"DefaultPath", "bucket/"}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

} // namespace

class TestSendFeedback : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        AccountManager::instance()->accounts().clear();
        QVERIFY(AccountManager::instance()->save());
    }

    void everyProvidersSecretsAreMasked_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Record>("plain");
        QTest::addColumn<Record>("secret");
        QTest::newRow("Amazon S3") << "AmazonS3" << Record{{"AccessKey", "AKIAPLAIN"}, {"Region", "eu-west-1"}}
                                   << Record{{"SecretKey", "s3-secret-AAAA"}, {"SessionToken", "token-OOOO"}};
        QTest::newRow("S3 compatible") << "S3Compatible"
                                       << Record{{"AccessKey", "compat-id"}, {"Endpoint", "https://s3.example.org"}}
                                       << Record{{"SecretKey", "compat-secret-BBBB"}};
        QTest::newRow("Minio") << "Minio" << Record{{"AccessKey", "minio-id"}}
                               << Record{{"SecretKey", "minio-secret-CCCC"}};
        QTest::newRow("Pellox") << "Pellox" << Record{{"AccessKey", "pellox-id"}}
                                << Record{{"SecretKey", "pellox-secret-DDDD"}};
        QTest::newRow("Azure Blob") << "AzureBlob" << Record{{"Username", "azureuser"}, {"Type", "Public"}}
                                    << Record{{"Password", "azure-key-EEEE"}};
        QTest::newRow("Azure Blob empty key") << "AzureBlob" << Record{{"Username", "azureuser2"}}
                                              << Record{{"Password", ""}};
        QTest::newRow("Backblaze B2") << "BackBlaze" << Record{{"AccountId", "b2account"}}
                                      << Record{{"ApplicationKey", "b2-key-FFFF"}};
        QTest::newRow("Google") << "GoogleStorage" << Record{{"AccessKey", "gcs-id"}, {"ProjectId", "proj"}}
                                << Record{{"SecretKey", "gcs-secret-GGGG"},
                                          {"PrivateKey", "-----BEGIN PRIVATE KEY-----HHHH"},
                                          {"InitCode", "init-IIII"},
                                          {"RefreshToken", "refresh-JJJJ"}};
        QTest::newRow("Swift") << "Openstack" << Record{{"Username", "swiftuser"}, {"Endpoint", "https://k.example"}}
                               << Record{{"ApiKey", "swift-api-KKKK"}};
        QTest::newRow("SFTP") << "Sftp" << Record{{"User", "sftpuser"}, {"Address", "sftp.example"}, {"Port", "22"}}
                              << Record{{"Password", "sftp-pass-LLLL"},
                                        {"PrivateKey", "sftp-key-MMMM"},
                                        {"Passphrase", "phrase-NNNN"}};
    }

    void everyProvidersSecretsAreMasked()
    {
        QFETCH(QString, type);
        QFETCH(Record, plain);
        QFETCH(Record, secret);
        Record all = plain;
        for (auto it = secret.begin(); it != secret.end(); ++it)
            all.insert(it.key(), it.value());
        const QSharedPointer<Account> account = Account::createNew(recordOf(type, all));
        QVERIFY(account);
        QVERIFY(AccountManager::instance()->addAccount(account));
        // The protected form of a secret must not travel either.
        QStringList forbidden;
        for (const QString& value : secret)
            if (!value.isEmpty())
                forbidden << value;
        for (const QString& key : secret.keys()) {
            const QString stored = account->storedRecord().value(key).toString();
            if (!stored.isEmpty() && !forbidden.contains(stored))
                forbidden << stored;
        }

        SendFeedback feedback;
        QVERIFY(feedback.prepare());
        const NrqTest::ZipReadBack zip = bundleOf(feedback);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        for (const NrqTest::ZipEntry& entry : zip.entries)
            for (const QString& value : forbidden)
                QVERIFY2(!entry.data.contains(value.toUtf8()), qPrintable(entry.name + " holds " + value));

        const QJsonArray accounts = QJsonDocument::fromJson(zip.entry("account.json").data).array();
        QCOMPARE(accounts.size(), 1);
        const QJsonObject record = accounts.first().toObject();
        for (auto it = secret.begin(); it != secret.end(); ++it)
            QCOMPARE(record.value(it.key()).toString(), Mask);
        for (auto it = plain.begin(); it != plain.end(); ++it)
            QCOMPARE(record.value(it.key()).toString(), it.value());
        QCOMPARE(record.value("Name").toString(), account->name());
        QCOMPARE(record.value("CloudType").toString(), type);
        QVERIFY(!record.contains("Password") || secret.contains("Password"));
    }

    void bundleEntriesAndInfo()
    {
        const QString logs = AppPaths().logPath();
        QVERIFY(writeFile(logs + "log_SKV.log", "log line\n"));
        QVERIFY(writeFile(logs + "log_SKV.log20240101000000", "older\n"));
        QVERIFY(writeFile(logs + ".hidden.log", "hidden\n"));
        QVERIFY(writeFile(logs + "sub/inner.log", "inner\n"));
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath("private.txt"), "outside-file-QQQQ"));
        QVERIFY(QFile::link(outside.filePath("private.txt"), logs + "link.log"));

        qputenv("USER", "reporter");
        SendFeedback feedback;
        feedback.setName(QStringLiteral("Name N"));
        feedback.setEmail(QStringLiteral("n@example.org"));
        feedback.setMessage(QStringLiteral("It broke"));
        QVERIFY(feedback.prepare());
        const NrqTest::ZipReadBack zip = bundleOf(feedback);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QStringList names = zip.names();
        names.sort();
        QCOMPARE(names, (QStringList{"account.json", "info.json", "log/log_SKV.log", "log/log_SKV.log20240101000000",
                                     "settings.json"}));
        QCOMPARE(zip.entry("log/log_SKV.log").data, QByteArray("log line\n"));
        QCOMPARE(QJsonDocument::fromJson(zip.entry("account.json").data).array(), QJsonArray());

        const QJsonObject info = QJsonDocument::fromJson(zip.entry("info.json").data).object();
        const QJsonObject system = info.value("SystemInfo").toObject();
        QCOMPARE(system.value("CurrentUser").toString(), QStringLiteral("reporter"));
        QCOMPARE(system.value("SystemType").toString(), QSysInfo::kernelType());
        QCOMPARE(system.value("HostName").toString(), QSysInfo::machineHostName());
        const QJsonObject product = info.value("ProductInfo").toObject();
        QCOMPARE(product.value("HID").toString(), NRQ::Skovel::Core::Production::hostUuid());
        QCOMPARE(product.value("ProductId").toString(), NRQ::Skovel::Core::Production::productId());
        QCOMPARE(product.value("ProductVersion").toString(), NRQ::Skovel::Core::applicationVersion());
        const QJsonObject user = info.value("Feedback").toObject();
        QCOMPARE(user.value("UserName").toString(), QStringLiteral("Name N"));
        QCOMPARE(user.value("Email").toString(), QStringLiteral("n@example.org"));
        QCOMPARE(user.value("Message").toString(), QStringLiteral("It broke"));

        QVERIFY(QFile::remove(logs + "link.log"));
        QVERIFY(QDir(logs + "sub").removeRecursively());
    }

    void currentUser_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("USER") << QByteArray("alice") << QByteArray("bob") << "alice";
        QTest::newRow("USER empty") << QByteArray("") << QByteArray("bob") << "bob";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "";
    }

    void currentUser()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, userName);
        QFETCH(QString, expected);
        const QByteArray oldUser = qgetenv("USER");
        user.isNull() ? qunsetenv("USER") : qputenv("USER", user);
        userName.isNull() ? qunsetenv("USERNAME") : qputenv("USERNAME", userName);
        SendFeedback feedback;
        QVERIFY(feedback.prepare());
        qputenv("USER", oldUser);
        qunsetenv("USERNAME");
        const NrqTest::ZipReadBack zip = bundleOf(feedback);
        const QJsonObject info = QJsonDocument::fromJson(zip.entry("info.json").data).object();
        QCOMPARE(info.value("SystemInfo").toObject().value("CurrentUser").toString(), expected);
    }

    void settingsSecretsAreMasked()
    {
        namespace Key = NRQ::Skovel::Core::Settings::Key;
        auto& settings = NRQ::Skovel::Core::Settings::SettingsManager::instance();
        QJsonObject all = settings.readSettings();
        all.insert(Key::LocalKey, "local-secret-PPPP");
        all.insert(Key::IdentifierKey, "aWRrZXlSUlI=");
        all.insert(Key::IdentifierIv, "aWRpdlNTU1M=");
        all.insert(Key::UserEmail, "kept@example.org");
        QVERIFY(settings.writeSettings(all));

        SendFeedback feedback;
        QVERIFY(feedback.prepare());
        const NrqTest::ZipReadBack zip = bundleOf(feedback);
        const QJsonObject copy = QJsonDocument::fromJson(zip.entry("settings.json").data).object();
        QCOMPARE(copy.value(Key::LocalKey).toString(), Mask);
        QCOMPARE(copy.value(Key::IdentifierKey).toString(), Mask);
        QCOMPARE(copy.value(Key::IdentifierIv).toString(), Mask);
        QCOMPARE(copy.value(Key::UserEmail).toString(), QStringLiteral("kept@example.org"));
        QCOMPARE(copy.value(Key::LogLevel).toString(), all.value(Key::LogLevel).toString());
        for (const NrqTest::ZipEntry& entry : zip.entries)
            for (const QByteArray& secret : {QByteArray("local-secret-PPPP"), QByteArray("aWRrZXlSUlI="),
                                            QByteArray("aWRpdlNTU1M="), QByteArray("idkeyRRR"), QByteArray("idivSSSS")})
                QVERIFY2(!entry.data.contains(secret), qPrintable(entry.name));
    }

    // Support must not depend on a readable settings file: the bundle gets an empty copy.
    void missingOrBrokenSettingsGiveAnEmptyCopy_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("not JSON") << true;
    }

    void missingOrBrokenSettingsGiveAnEmptyCopy()
    {
        QFETCH(bool, present);
        const QString path = settingsFile();
        QFile::remove(path);
        if (present)
            QVERIFY(writeFile(path, "{ not json"));
        SendFeedback feedback;
        QVERIFY(feedback.prepare());
        QFile::remove(path);
        NRQ::Skovel::Core::Settings::SettingsManager::instance().readSettings();
        const NrqTest::ZipReadBack zip = bundleOf(feedback);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.names().contains("settings.json"));
        QCOMPARE(zip.entry("settings.json").data, QByteArray());
    }

    void nothingIsLeftInTheTemporaryFolder()
    {
        SendFeedback feedback;
        QVERIFY(feedback.prepare());
        const QDir temporary(AppPaths().temporaryFilesPath());
        QCOMPARE(temporary.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!QFile::exists(QDir::tempPath() + "/nrqLog_"));
    }

    void hostUuidIsDerived_data()
    {
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<bool>("exists");
        QTest::newRow("id") << QByteArray("0123456789abcdef0123456789abcdef\n") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("missing") << QByteArray() << false;
    }

    void hostUuidIsDerived()
    {
        QFETCH(QByteArray, machineId);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString path = dir.filePath("machine-id");
        if (exists)
            QVERIFY(writeFile(path, machineId));
        const QString id = NRQ::Skovel::Core::Production::hostUuidFromFile(path);
        if (machineId.trimmed().isEmpty()) {
            QVERIFY(id.isNull());
            return;
        }
        const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
        QVERIFY(form.match(id).hasMatch());
        QVERIFY(!id.contains(QString::fromLatin1(machineId.trimmed().left(8))));
        QCOMPARE(NRQ::Skovel::Core::Production::hostUuidFromFile(path), id);
    }
};

SKOVEL_TEST_MAIN(TestSendFeedback)
#include "tst_sendfeedback.moc"
