// test-peers: swift
// The S3 Compatible and Minio dialogs against Swift's s3api, driven as a user would: Add
// with Test Connection and Ok, the default-path question, a wrong secret, a server with a
// self-signed certificate reaching the trust question, and Edit round trips that keep the
// stored keys the dialog does not show, also when the save fails.

#include "Config/globalconfig.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/cloudhttp.h"
#include "Foundation/Connection/icloud.h"
#include "GUI/Accounts/accountdialogfactory.h"

#include "accountdialogdriver.h"
#include "peers.h"
#include "tlsfixture.h"
#include "tlsrelay.h"

#include <QDir>
#include <QScopedPointer>

using namespace AccountDialogDriver;
using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::Ssl::SslCertificateManager;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

namespace {

QString peerEndpoint()
{
    return QStringLiteral("http://") + qEnvironmentVariable("NRQ_PEER_S3_ENDPOINT");
}

QString accessKey()
{
    return qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY");
}

QString secretKey()
{
    return qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY");
}

NRQ::Cloud::Type typeNamed(const QString& provider)
{
    return provider == QLatin1String("Minio") ? NRQ::Cloud::TypeMinio : NRQ::Cloud::TypeS3Compatible;
}

bool createBucket(const QString& name)
{
    const QVariantMap config{{"CloudId", QUuid::createUuid().toString()}, {"CloudType", "S3Compatible"},
                             {"Endpoint", peerEndpoint()}, {"UseSsl", false}, {"Signature", "V4"},
                             {"AccessKey", accessKey()}, {"SecretKey", secretKey()}};
    try {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        return cloud && cloud->createContainers(QJsonObject{{"name", name}});
    } catch (const std::exception& e) {
        qWarning() << "bucket not made:" << e.what();
        return false;
    }
}

// Requests the process has sent so far, every verb and attempt.
quint64 requestsSent()
{
    using NRQ::Cloud::Api::CloudHttp;
    return CloudHttp::requestGetCount().first + CloudHttp::requestPutCount().first
           + CloudHttp::requestPostCount().first + CloudHttp::requestDeleteCount().first
           + CloudHttp::requestHeadCount().first;
}

} // namespace

class TestS3CompatibleDialogs : public QObject
{
    Q_OBJECT

private:
    QString m_bucket;

    // Fills an Add dialog: the endpoint typed with its scheme, then Use SSL switched off.
    void fillAdd(QWidget* dialog, const QString& name, const QString& secret, const QString& path,
                 const QString& endpoint = QString())
    {
        typeInto(edit(dialog, "Display Name:"), name);
        typeInto(edit(dialog, "Access Key:"), accessKey());
        typeInto(edit(dialog, "Secret Key:"), secret);
        typeInto(edit(dialog, "Default path:"), path);
        QLineEdit* endpointField = edit(dialog, "Endpoint");
        typeInto(endpointField, endpoint.isEmpty() ? peerEndpoint() : endpoint);
        leave(endpointField);
        if (endpoint.isEmpty())
            QTest::mouseClick(useSsl(dialog), Qt::LeftButton, {}, QPoint(2, useSsl(dialog)->height() / 2));
    }

    QUuid storeAccount(const QString& provider, const QJsonObject& extra = QJsonObject())
    {
        QJsonObject record{{"Name", "Stored"}, {"CloudId", QUuid::createUuid().toString()},
                           {"CloudType", provider == "Minio" ? "Minio" : "S3Compatible"},
                           {"AccessKey", accessKey()}, {"SecretKey", secretKey()},
                           {"Endpoint", peerEndpoint()}, {"Signature", "V4"}, {"UseSsl", false},
                           {"DefaultPath", m_bucket + "/"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.insert(it.key(), it.value());
        const auto account = Account::createNew(record);
        return store().addAccount(account) ? account->id() : QUuid();
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(s3);
        Q_UNUSED(s3)
        NRQ::Skovel::Core::StartUp::configureLibraries();
        SslCertificateManager::instance().init();
        GlobalConfig::instance().setRetryCount(1);
        GlobalConfig::instance().setRetryTimeout(10);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvdlg"));
        QVERIFY(createBucket(m_bucket));
    }

    void init() { clearStore(); }

    void addStoresAccount_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("signatureText");
        QTest::addColumn<QString>("signature");
        QTest::newRow("S3 Compatible AWS4") << "S3 Compatible" << "AWS4" << "V4";
        QTest::newRow("S3 Compatible AWS2") << "S3 Compatible" << "AWS2" << "V2";
        QTest::newRow("Minio") << "Minio" << "" << "V4";
    }

    void addStoresAccount()
    {
        QFETCH(QString, provider);
        QFETCH(QString, signatureText);
        QFETCH(QString, signature);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(typeNamed(provider), nullptr));
        QVERIFY(showActive(dialog.data()));
        fillAdd(dialog.data(), "My storage", secretKey(), m_bucket + "/folder");
        QCOMPARE(edit(dialog.data(), "Endpoint")->text(), peerEndpoint());
        QCOMPARE(useSsl(dialog.data())->isChecked(), false);
        if (!signatureText.isEmpty()) {
            QComboBox* box = signatureBox(dialog.data());
            box->setCurrentIndex(box->findText(signatureText));
        }
        QVERIFY(okButton(dialog.data())->isEnabled());

        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().success, 1);
        QCOMPARE(answers.boxes().errors, 0);
        QVERIFY(storedRecords().isEmpty());
        QVERIFY(dialog->isEnabled());

        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(answers.boxes().questions, QStringList());
        QCOMPARE(storedRecords().size(), 1);
        const QJsonObject record = storedRecords().first();
        QCOMPARE(record.value("Name").toString(), QStringLiteral("My storage"));
        QCOMPARE(record.value("CloudType").toString(), provider == "Minio" ? QStringLiteral("Minio")
                                                                          : QStringLiteral("S3Compatible"));
        QCOMPARE(record.value("AccessKey").toString(), accessKey());
        QCOMPARE(record.value("SecretKey").toString(), secretKey());
        QCOMPARE(record.value("Endpoint").toString(), peerEndpoint());
        QCOMPARE(record.value("UseSsl"), QJsonValue(false));
        QCOMPARE(record.value("Signature").toString(), signature);
        QCOMPARE(record.value("DefaultPath").toString(), m_bucket + "/folder/");
        QCOMPARE(record.keys().size(), 9);
        QCOMPARE(QUuid(record.value("CloudId").toString()), store().accounts().firstKey());
        // The secret is stored protected.
        const QByteArray file = accountsFile();
        QVERIFY(file.contains(accessKey().toUtf8()));
        QVERIFY(!file.contains("\"" + secretKey().toUtf8() + "\""));
    }

    void missingDefaultPath_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("Yes keeps it") << true;
        QTest::newRow("No drops it") << false;
    }

    void missingDefaultPath()
    {
        QFETCH(bool, keep);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeS3Compatible, nullptr));
        QVERIFY(showActive(dialog.data()));
        fillAdd(dialog.data(), "Path", secretKey(), "skv-no-such-bucket-here/a");
        Answers answers(keep ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().questions,
                 QStringList("<span style = 'font-weight: normal'>Default path has not been found.<br />Do you want "
                             "to save it?</span>"));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(storedRecords().size(), 1);
        QCOMPARE(storedRecords().first().value("DefaultPath").toString(),
                 keep ? QStringLiteral("skv-no-such-bucket-here/a/") : QString());
        QCOMPARE(edit(dialog.data(), "Default path:")->text().isEmpty(), !keep);
    }

    void wrongSecret()
    {
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeMinio, nullptr));
        QVERIFY(showActive(dialog.data()));
        fillAdd(dialog.data(), "Wrong", QStringLiteral("not-the-secret"), m_bucket);
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 1);
        QCOMPARE(answers.boxes().errorMessage, QStringLiteral("Connection failed. Check your credentials."));
        QVERIFY(!answers.boxes().errorDetails.isEmpty());
        QVERIFY(!answers.boxes().errorDetails.contains("not-the-secret"));
        QVERIFY(!okButton(dialog.data())->isEnabled());
        QVERIFY(testButton(dialog.data())->isEnabled());

        // Typing enables Ok again; Ok tests once more and keeps the dialog open.
        QTest::keyClick(edit(dialog.data(), "Display Name:"), Qt::Key_X);
        QVERIFY(okButton(dialog.data())->isEnabled());
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 2);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(dialog->isEnabled());
        QVERIFY(storedRecords().isEmpty());
    }

    // An endpoint that is no URL is refused before a request goes out; one whose host does
    // not resolve fails as before. Either way the details say why, naming the endpoint.
    void endpointFailureNamesItsCause_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("mostRequests");
        QTest::addColumn<QString>("cause");
        QTest::newRow("not a URL") << "http://a b" << 1 << "not a valid URL";
        // curl resolves names under .localhost itself; .invalid never resolves.
        QTest::newRow("host not resolved") << "http://nohost.invalid:9000" << 5 << "nohost.invalid";
    }

    void endpointFailureNamesItsCause()
    {
        QFETCH(QString, endpoint);
        QFETCH(int, mostRequests);
        QFETCH(QString, cause);
        // The default budget, so that a repeated request would show.
        GlobalConfig::instance().setRetryCount(5);
        auto restore = qScopeGuard([] { GlobalConfig::instance().setRetryCount(1); });
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeS3Compatible, nullptr));
        QVERIFY(showActive(dialog.data()));
        fillAdd(dialog.data(), "Bad endpoint", secretKey(), QString(), endpoint);
        const QString shown = edit(dialog.data(), "Endpoint")->text();
        const quint64 before = requestsSent();
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        const quint64 sent = requestsSent() - before;
        QVERIFY2(sent <= quint64(mostRequests), qPrintable(QString::number(sent)));
        QCOMPARE(answers.boxes().errors, 1);
        QCOMPARE(answers.boxes().errorMessage, QStringLiteral("Connection failed. Check your credentials."));
        const QString details = answers.boxes().errorDetails;
        QVERIFY2(details.contains(cause), qPrintable(details));
        QVERIFY2(details.contains(QUrl(shown).host().isEmpty() ? shown : QUrl(shown).host()), qPrintable(details));
        QVERIFY(dialog->isEnabled());
        QVERIFY(testButton(dialog.data())->isEnabled());
        QVERIFY(storedRecords().isEmpty());
    }

    // Reported, unlike a silent stay: the user pressed Ok and nothing was stored.
    void addThatCannotBeSavedStaysOpen()
    {
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeS3Compatible, nullptr));
        QVERIFY(showActive(dialog.data()));
        fillAdd(dialog.data(), "Unsaved", secretKey(), QString());
        const QString path = NRQ::Skovel::Core::AccountManager::filePath();
        QFile::remove(path);
        QVERIFY(QDir().mkdir(path));
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QVERIFY(QDir().rmdir(path));
        QCOMPARE(answers.boxes().errors, 1);
        QCOMPARE(answers.boxes().errorMessage, QStringLiteral("The account could not be saved."));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isEnabled());
        QVERIFY(store().accounts().isEmpty());
    }

    void selfSignedCertificateAsksForTrust()
    {
        NrqTest::TlsFixture tls;
        QVERIFY2(tls.create(), qPrintable(tls.errorString()));
        NrqTest::TlsRelay relay;
        QVERIFY(relay.start(tls.selfSigned().certificate, tls.selfSigned().key,
                            quint16(qEnvironmentVariableIntValue("NRQ_PEER_SWIFT_PORT"))));
        int asked = 0;
        QString askedAddress;
        SslCertificateManager::setQuestion([&](const QSslCertificate&, const QString& address) {
            ++asked;
            askedAddress = address;
            return false;
        });
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeS3Compatible, nullptr));
        QVERIFY(showActive(dialog.data()));
        fillAdd(dialog.data(), "Relay", secretKey(), QString(), relay.url());
        QCOMPARE(edit(dialog.data(), "Endpoint")->text(), relay.url());
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        SslCertificateManager::setQuestion(nullptr);
        QCOMPARE(asked, 1);
        QCOMPARE(askedAddress, relay.url());
        QCOMPARE(answers.boxes().errors, 1);
        QVERIFY(storedRecords().isEmpty());
    }

    void editKeepsForeignKeys_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("S3 Compatible") << "S3 Compatible";
        QTest::newRow("Minio") << "Minio";
    }

    void editKeepsForeignKeys()
    {
        QFETCH(QString, provider);
        const QUuid id = storeAccount(provider, {{"Region", "us-east-1"}, {"UseAccelerate", true}});
        QVERIFY(!id.isNull());
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(typeNamed(provider), id, nullptr));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit account"));
        QVERIFY(showActive(dialog.data()));
        QCOMPARE(edit(dialog.data(), "Secret Key:")->text(), secretKey());
        QCOMPARE(edit(dialog.data(), "Secret Key:")->echoMode(), QLineEdit::Password);
        QVERIFY(okButton(dialog.data())->isEnabled());
        QVERIFY(testButton(dialog.data())->isEnabled());

        typeInto(edit(dialog.data(), "Display Name:"), "Renamed");
        typeInto(edit(dialog.data(), "Default path:"), m_bucket + "/sub");
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().success, 1);
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        // The store's edit signal closes the dialog.
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));

        const QJsonObject record = store().accounts().value(id)->record();
        QCOMPARE(record.value("Name").toString(), QStringLiteral("Renamed"));
        QCOMPARE(record.value("DefaultPath").toString(), m_bucket + "/sub/");
        QCOMPARE(record.value("SecretKey").toString(), secretKey());
        QCOMPARE(record.value("Signature").toString(), QStringLiteral("V4"));
        QCOMPARE(record.value("Region").toString(), QStringLiteral("us-east-1"));
        QCOMPARE(record.value("UseAccelerate"), QJsonValue(true));
        QVERIFY(!accountsFile().contains("\"" + secretKey().toUtf8() + "\""));
    }

    void editWithMissingPathAnsweredNo()
    {
        const QUuid id = storeAccount("S3 Compatible");
        QScopedPointer<Dialog> dialog(
            AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeS3Compatible, id, nullptr));
        QVERIFY(showActive(dialog.data()));
        typeInto(edit(dialog.data(), "Default path:"), "skv-no-such-bucket-here");
        Answers answers(QMessageBox::No);
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().questions.size(), 1);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(store().accounts().value(id)->record().value("DefaultPath"), QJsonValue(QJsonValue::Null));
        QCOMPARE(store().accounts().value(id)->defaultPath(), QString());
    }

    void editThatCannotBeSavedStaysOpen()
    {
        const QUuid id = storeAccount("Minio");
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeMinio, id, nullptr));
        QVERIFY(showActive(dialog.data()));
        typeInto(edit(dialog.data(), "Display Name:"), "Not saved");
        // A folder where the file goes: the store cannot replace it (also not as root).
        const QString path = NRQ::Skovel::Core::AccountManager::filePath();
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QVERIFY(QDir().rmdir(path));
        QCOMPARE(answers.boxes().errors, 1);
        QCOMPARE(answers.boxes().errorMessage, QStringLiteral("The account could not be saved."));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isEnabled());
        QCOMPARE(store().accounts().value(id)->name(), QStringLiteral("Stored"));
    }
};

SKOVEL_TEST_MAIN(TestS3CompatibleDialogs)

#include "tst_s3compatibledialogs.moc"
