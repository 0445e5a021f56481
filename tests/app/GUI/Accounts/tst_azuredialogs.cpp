// test-peers: azurite
// The Azure Blob dialogs against azurite, reached through the account store's check seam
// (the dialogs have no endpoint field): Add stores exactly the dialog's keys with the
// shared key protected, a wrong key gives the error box, and Edit keeps the stored
// account kind and storage class it does not show.

#include "Config/globalconfig.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "GUI/Accounts/accountdialogfactory.h"

#include "accountdialogdriver.h"
#include "peers.h"

#include <QScopedPointer>

using namespace AccountDialogDriver;
using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

// The tests drive real dialogs with typed text and button clicks, count the message boxes that
// appear, and then read the outcome back from the account store. The one-time setup must run in
// order: find the peer, configure the libraries and the trusted certificate, redirect the store's
// connection checks to the peer, then create the container that the default paths name. The store
// is emptied before each test, so the record counts start from zero.
class TestAzureDialogs : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::AzuritePeer m_peer;
    QString m_container;

    // Fields are found by their label text, so a renamed label breaks every test here. The key is
    // a parameter because one test needs a wrong one, while the account name is always the peer's.
    void fill(QWidget* dialog, const QString& key, const QString& path)
    {
        typeInto(edit(dialog, "Display Name:"), "Blobs");
        typeInto(edit(dialog, "Account Name:"), m_peer.account);
        typeInto(edit(dialog, "Shared Key:"), key);
        typeInto(edit(dialog, "Default path:"), path);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // Comes first because everything below reads the peer's fields. A failure in initTestCase
        // makes Qt Test skip the test functions instead of running them without a peer.
        QVERIFY2(NrqTestPeers::azurite(&m_peer, &error), qPrintable(error));
        NRQ::Skovel::Core::StartUp::configureLibraries();
        NRQ::Skovel::Core::Ssl::SslCertificateManager::instance().init();
        // azurite's https certificate comes from a test authority.
        GlobalConfig::instance().setSslCertificateInfo(m_peer.caFile);
        // The wrong key test waits for a connection to fail, so few retries and a small timeout
        // keep that wait short.
        GlobalConfig::instance().setRetryCount(1);
        GlobalConfig::instance().setRetryTimeout(10);
        // This setting is static and outlives the test object's functions, so cleanupTestCase
        // replaces it with an empty map. It steers the checks only: the exact key list in
        // addStoresAccount shows that no "Endpoint" reaches the stored record.
        AccountManager::setCheckOverrides({{"Endpoint", m_peer.endpoint}});

        m_container = NrqTestPeers::uniqueName(QStringLiteral("skvazure"));
        // This connection is made directly by the cloud factory and not through the account store,
        // so it has to carry the endpoint itself.
        const QVariantMap config{{"CloudType", "AzureBlob"}, {"CloudId", QUuid::createUuid().toString()},
                                 {"Username", m_peer.account}, {"Password", m_peer.key},
                                 {"Endpoint", m_peer.endpoint}};
        // An exception must not leave a test slot, so it is turned into a failure with its text.
        // The unique_ptr frees the connection on each way out, including the early return of
        // QVERIFY.
        try {
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
            auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
            QVERIFY(cloud && cloud->createContainers(QJsonObject{{"name", m_container}}));
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }

    void cleanupTestCase() { AccountManager::setCheckOverrides(QVariantMap()); }

    void init() { clearStore(); }

    void addStoresAccount_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored");
        // CONTAINER is a placeholder that the test replaces with the unique name made during
        // setup. The expected value shows the normalisation: a path typed without a final slash is
        // stored with one, while an empty path stays empty.
        QTest::newRow("container and folder") << "CONTAINER/folder" << "CONTAINER/folder/";
        QTest::newRow("no default path") << "" << "";
    }

    void addStoresAccount()
    {
        QFETCH(QString, path);
        QFETCH(QString, stored);
        path.replace("CONTAINER", m_container);
        stored.replace("CONTAINER", m_container);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeAzureBlob, nullptr));
        QVERIFY(showActive(dialog.data()));
        fill(dialog.data(), m_peer.key, path);
        // Has to exist before the click, because the boxes it counts appear while the click is
        // being handled. That is also why the counts can be read on the next line without waiting.
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 0);
        QCOMPARE(answers.boxes().success, 1);
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().questions, QStringList());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));

        QCOMPARE(storedRecords().size(), 1);
        const QJsonObject record = storedRecords().first();
        QStringList keys = record.keys();
        keys.sort();
        // The comparison covers the whole key list, so a key too many fails just as a missing one
        // does.
        QCOMPARE(keys, (QStringList{"CloudId", "CloudType", "DefaultPath", "Name", "Password", "Username"}));
        QCOMPARE(record.value("CloudType").toString(), QStringLiteral("AzureBlob"));
        QCOMPARE(record.value("Username").toString(), m_peer.account);
        QCOMPARE(record.value("Password").toString(), m_peer.key);
        // Compared as a JSON value, since toString() would turn a missing key into the same empty
        // string that the second row expects.
        QCOMPARE(record.value("DefaultPath"), QJsonValue(stored));
        // The record read through the store shows the key in clear, as checked above, while the
        // bytes of the file must not contain it.
        QVERIFY(!accountsFile().contains(m_peer.key.toUtf8()));
    }

    void wrongKey()
    {
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeAzureBlob, nullptr));
        QVERIFY(showActive(dialog.data()));
        const QString wrong = QStringLiteral("d3Jvbmcta2V5LXdyb25nLWtleQ==");
        fill(dialog.data(), wrong, QString());
        Answers answers;
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 1);
        // The details of the error box must not repeat the key the user typed.
        QVERIFY(!answers.boxes().errorDetails.contains(wrong));
        QVERIFY(!okButton(dialog.data())->isEnabled());
        // The button is disabled after the failed test, so this click must have no effect and the
        // store must stay empty.
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QVERIFY(storedRecords().isEmpty());
    }

    void editKeepsForeignKeys()
    {
        // "Type" and "StorageClass" have no field in the dialog. They survive only if saving
        // changes the existing record instead of building a new one from the fields.
        const QJsonObject record{{"Name", "Before"}, {"CloudId", QUuid::createUuid().toString()},
                                 {"CloudType", "AzureBlob"}, {"Username", m_peer.account},
                                 {"Password", m_peer.key}, {"DefaultPath", ""}, {"Type", "Public"},
                                 {"StorageClass", "Cool"}};
        const auto account = Account::createNew(record);
        // The dialog receives only an id, so the account must be in the store before the dialog is
        // created.
        QVERIFY(store().addAccount(account));
        QScopedPointer<Dialog> dialog(
            AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeAzureBlob, account->id(), nullptr));
        QVERIFY(showActive(dialog.data()));
        QCOMPARE(edit(dialog.data(), "Shared Key:")->text(), m_peer.key);
        typeInto(edit(dialog.data(), "Default path:"), m_container + "/sub");
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 0);
        QVERIFY(!dialog->isVisible());
        // Fetched again by id, so the checks hold whether saving changes the old account object or
        // puts another in its place.
        const QJsonObject after = store().accounts().value(account->id())->record();
        QCOMPARE(after.value("DefaultPath").toString(), m_container + "/sub/");
        QCOMPARE(after.value("Type").toString(), QStringLiteral("Public"));
        QCOMPARE(after.value("StorageClass").toString(), QStringLiteral("Cool"));
        QCOMPARE(after.value("Password").toString(), m_peer.key);
    }
};

SKOVEL_TEST_MAIN(TestAzureDialogs)

#include "tst_azuredialogs.moc"
