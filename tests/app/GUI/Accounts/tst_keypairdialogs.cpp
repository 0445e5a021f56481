// test-peers: swift moto
// The Amazon S3 and Pellox dialogs, which have no endpoint field: the account store's
// check seam points their tests at moto (Amazon S3) and Swift's s3api (Pellox). Add with
// Test Connection and Ok stores exactly the dialog's keys with the secret protected, a
// wrong secret is refused, and Edit keeps the stored keys it does not show.

#include "Config/globalconfig.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "GUI/Accounts/accountdialogfactory.h"

#include "accountdialogdriver.h"
#include "logcapture.h"
#include "peers.h"

#include <QScopedPointer>

using namespace AccountDialogDriver;
using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

Q_DECLARE_METATYPE(NRQ::Cloud::Type)

namespace {

// Where the provider's checks go instead of the provider's own host.
QVariantMap peerOf(NRQ::Cloud::Type type)
{
    if (type == NRQ::Cloud::TypeAmazonS3)
        return {{"Endpoint", "http://localhost"}, {"UseSsl", false}, {"Region", "eu-central-1"}, {"Signature", "V4"}};
    // Pellox puts "s3." before the host, which curl resolves for "localhost" names.
    return {{"Endpoint", QStringLiteral("http://localhost:%1").arg(qEnvironmentVariable("NRQ_PEER_SWIFT_PORT"))},
            {"UseSsl", false},
            {"Signature", "V4"}, {"Region", qEnvironmentVariable("NRQ_PEER_S3_REGION")}};
}

QString accessKeyOf(NRQ::Cloud::Type type)
{
    return type == NRQ::Cloud::TypeAmazonS3 ? QStringLiteral("AKIAIOSFODNN7EXAMPLE")
                                            : qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY");
}

QString secretOf(NRQ::Cloud::Type type)
{
    return type == NRQ::Cloud::TypeAmazonS3 ? QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")
                                            : qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY");
}

bool createBucket(NRQ::Cloud::Type type, const QString& name)
{
    QVariantMap config = peerOf(type);
    config.insert("CloudId", QUuid::createUuid().toString());
    config.insert("CloudType", type == NRQ::Cloud::TypeAmazonS3 ? "AmazonS3" : "S3Compatible");
    config.insert("AccessKey", accessKeyOf(type));
    config.insert("SecretKey", secretOf(type));
    try {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        return cloud
               && cloud->createContainers(QJsonObject{{"name", name}, {"region", config.value("Region").toString()}});
    } catch (const std::exception& e) {
        qWarning() << "bucket not made:" << e.what();
        return false;
    }
}

void providers()
{
    QTest::addColumn<NRQ::Cloud::Type>("type");
    QTest::newRow("Amazon S3") << NRQ::Cloud::TypeAmazonS3;
    QTest::newRow("Pellox") << NRQ::Cloud::TypePellox;
}

} // namespace

class TestKeyPairDialogs : public QObject
{
    Q_OBJECT

private:
    QMap<int, QString> m_buckets;

    void fill(QWidget* dialog, NRQ::Cloud::Type type, const QString& secret, const QString& path)
    {
        typeInto(edit(dialog, "Display Name:"), "Keys");
        typeInto(edit(dialog, "Access Key:"), accessKeyOf(type));
        typeInto(edit(dialog, "Secret Key:"), secret);
        typeInto(edit(dialog, "Default path:"), path);
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(s3);
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(s3)
        Q_UNUSED(moto)
        NrqTest::LogCapture::install();
        NRQ::Skovel::Core::StartUp::configureLibraries();
        NRQ::Skovel::Core::Ssl::SslCertificateManager::instance().init();
        GlobalConfig::instance().setRetryCount(1);
        GlobalConfig::instance().setRetryTimeout(10);
        for (NRQ::Cloud::Type type : {NRQ::Cloud::TypeAmazonS3, NRQ::Cloud::TypePellox}) {
            m_buckets.insert(type, NrqTestPeers::uniqueName(QStringLiteral("skvkeys")));
            QVERIFY(createBucket(type, m_buckets.value(type)));
        }
    }

    void cleanup() { AccountManager::setCheckOverrides(QVariantMap()); }

    void init() { clearStore(); }

    void addStoresAccount_data() { providers(); }

    void addStoresAccount()
    {
        QFETCH(NRQ::Cloud::Type, type);
        AccountManager::setCheckOverrides(peerOf(type));
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(type, nullptr));
        QVERIFY(showActive(dialog.data()));
        fill(dialog.data(), type, secretOf(type), m_buckets.value(type) + "/folder");

        NrqTest::LogCapture::clear();
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 0);
        QCOMPARE(answers.boxes().success, 1);
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().questions, QStringList());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        for (const QString& line : NrqTest::LogCapture::lines())
            QVERIFY2(!line.contains(secretOf(type)), qPrintable(line));

        QCOMPARE(storedRecords().size(), 1);
        const QJsonObject record = storedRecords().first();
        QStringList keys = record.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"AccessKey", "CloudId", "CloudType", "DefaultPath", "Name", "SecretKey"}));
        QCOMPARE(record.value("CloudType").toString(), NRQ::Cloud::CloudTypeNames.value(type));
        QCOMPARE(record.value("SecretKey").toString(), secretOf(type));
        QCOMPARE(record.value("DefaultPath").toString(), m_buckets.value(type) + "/folder/");
        QVERIFY(!accountsFile().contains(secretOf(type).toUtf8()));
    }

    void wrongSecretStoresNothing()
    {
        // Swift checks signatures; moto does not.
        AccountManager::setCheckOverrides(peerOf(NRQ::Cloud::TypePellox));
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypePellox, nullptr));
        QVERIFY(showActive(dialog.data()));
        fill(dialog.data(), NRQ::Cloud::TypePellox, "wrong-secret-text", QString());
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 1);
        QCOMPARE(answers.boxes().errorMessage, QStringLiteral("Connection failed. Check your credentials."));
        QVERIFY(!answers.boxes().errorDetails.contains("wrong-secret-text"));
        QVERIFY(dialog->isVisible());
        QVERIFY(storedRecords().isEmpty());
    }

    void editKeepsForeignKeys_data() { providers(); }

    void editKeepsForeignKeys()
    {
        QFETCH(NRQ::Cloud::Type, type);
        AccountManager::setCheckOverrides(peerOf(type));
        const QJsonObject record{{"Name", "Before"}, {"CloudId", QUuid::createUuid().toString()},
                                 {"CloudType", NRQ::Cloud::CloudTypeNames.value(type)},
                                 {"AccessKey", accessKeyOf(type)}, {"SecretKey", secretOf(type)},
                                 {"DefaultPath", ""}, {"Region", "eu-central-1"}, {"StorageClass", "Standard-IA"}};
        const auto account = Account::createNew(record);
        QVERIFY(store().addAccount(account));
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(type, account->id(), nullptr));
        QVERIFY(showActive(dialog.data()));
        QCOMPARE(edit(dialog.data(), "Access Key:")->text(), accessKeyOf(type));
        QCOMPARE(edit(dialog.data(), "Secret Key:")->text(), secretOf(type));
        QVERIFY(okButton(dialog.data())->isEnabled());

        typeInto(edit(dialog.data(), "Display Name:"), "After");
        typeInto(edit(dialog.data(), "Default path:"), m_buckets.value(type));
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 0);
        QVERIFY(!dialog->isVisible());
        const QJsonObject after = store().accounts().value(account->id())->record();
        QCOMPARE(after.value("Name").toString(), QStringLiteral("After"));
        QCOMPARE(after.value("DefaultPath").toString(), m_buckets.value(type) + "/");
        QCOMPARE(after.value("SecretKey").toString(), secretOf(type));
        QCOMPARE(after.value("Region").toString(), QStringLiteral("eu-central-1"));
        QCOMPARE(after.value("StorageClass").toString(), QStringLiteral("Standard-IA"));
    }
};

SKOVEL_TEST_MAIN(TestKeyPairDialogs)

#include "tst_keypairdialogs.moc"
