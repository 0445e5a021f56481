// The Backblaze B2 dialogs against the in-process stand-in for the B2 service (there is
// no B2 peer), reached through the account store's check seam: Add and its record, the
// container rule at Ok (the critical box, the cleared field, nothing stored, then a
// second Ok storing the account without a path), Test Connection silent about the rule,
// a wrong key, and Edit storing "UseSsl" true while keeping the keys it does not show.

#include "Config/globalconfig.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/startup.h"
#include "GUI/Accounts/accountdialogfactory.h"

#include "../../../nrqCloud/B2/b2fakeserver.h"
#include "accountdialogdriver.h"

#include <QScopedPointer>

using namespace AccountDialogDriver;
using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

namespace {

// A local TLS server with one registered key and one bucket answers the connection checks, and
// each test fills a dialog, clicks, counts the boxes shown and reads the store. A default path
// starts with a container written as name, bar, id. The tests separate two kinds of bad path: one
// of the wrong shape is refused and its field cleared, while a well-formed one naming an unknown
// bucket leads to a question. Setup must create the certificates before the server, and the server
// before the redirection to its endpoint.
const char KeyId[] = "K001";
// Used both to register the key at the server and to search the accounts file for it in clear, so
// it must be a text that would not turn up there by chance.
const char AppKey[] = "app-key-secret-0123456789";

// Compared in full, markup included, so any change to the dialog's wording or styling has to be
// repeated here.
const QString InvalidPathText =
    QStringLiteral("<span style = 'font-weight: normal'>Default path is not valid. Please try again.</span>");

// The fixture is built on the first call and not during static initialisation. The second static
// makes create() run once, however often the function is called. Its result is not reported from
// here; initTestCase detects a failure by the empty certificate.
NrqTest::TlsFixture& tls()
{
    static NrqTest::TlsFixture fixture;
    static const bool made = fixture.create();
    Q_UNUSED(made)
    return fixture;
}

} // namespace

class TestBackBlazeDialogs : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that its life runs from initTestCase to cleanupTestCase instead of
    // matching that of the test object.
    std::unique_ptr<NrqTest::B2FakeServer> m_server;
    // The bucket in the form the dialogs expect, "photos|" followed by the id the server gave it.
    // It is set once and shared by the tests.
    QString m_container;

    // The key id is always the registered one, so a test that passes another key fails on the key
    // alone.
    void fill(QWidget* dialog, const QString& key, const QString& path)
    {
        typeInto(edit(dialog, "Display Name:"), "B2");
        typeInto(edit(dialog, "Key ID:"), KeyId);
        typeInto(edit(dialog, "Application Key:"), key);
        typeInto(edit(dialog, "Default path:"), path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!tls().ca().certificate.isEmpty());
        NRQ::Skovel::Core::StartUp::configureLibraries();
        NRQ::Skovel::Core::Ssl::SslCertificateManager::instance().init();
        // The server presents a certificate issued by this authority, so without this line the
        // checks would fail on TLS before any key was compared.
        GlobalConfig::instance().setSslCertificateInfo(tls().ca().certificate);
        GlobalConfig::instance().setRetryCount(1);
        GlobalConfig::instance().setRetryTimeout(1);
        m_server.reset(new NrqTest::B2FakeServer(tls().leaf()));
        QVERIFY(m_server->isListening());
        // Only this pair is registered, which is what makes "not-the-key" a wrong key later on.
        m_server->addKey(KeyId, AppKey, NrqTest::B2FakeServer::allCapabilities());
        m_container = QStringLiteral("photos|") + m_server->addBucket(QStringLiteral("photos"));
        AccountManager::setCheckOverrides({{"Endpoint", m_server->endpoint()}});
    }

    void cleanupTestCase()
    {
        // The redirection is dropped before the server is destroyed, so it never points at an
        // endpoint that is gone.
        AccountManager::setCheckOverrides(QVariantMap());
        m_server.reset();
    }

    void init() { clearStore(); }

    void addStoresAccount_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stored"); // "-": no "DefaultPath" key
        QTest::newRow("container and folder") << "CONTAINER/folder" << "CONTAINER/folder/";
        // A container without a folder gets the final slash too, so "photos|id" is stored as
        // "photos|id/".
        QTest::newRow("container alone") << "CONTAINER" << "CONTAINER/";
        QTest::newRow("no default path") << "" << "-";
    }

    void addStoresAccount()
    {
        QFETCH(QString, path);
        QFETCH(QString, stored);
        path.replace("CONTAINER", m_container);
        stored.replace("CONTAINER", m_container);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeBackBlaze, nullptr));
        QVERIFY(showActive(dialog.data()));
        fill(dialog.data(), AppKey, path);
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
        QStringList expected{"AccountId", "ApplicationKey", "CloudId", "CloudType", "Name", "UseSsl"};
        // Index 4 keeps the list sorted, as the record's keys are: CloudType is at 3, DefaultPath
        // takes 4, and Name and UseSsl move to 5 and 6.
        if (stored != "-")
            expected.insert(4, "DefaultPath");
        QCOMPARE(keys, expected);
        QCOMPARE(record.value("CloudType").toString(), QStringLiteral("BackBlaze"));
        // fill() never touches an SSL setting, so the dialog supplies this value by itself.
        QCOMPARE(record.value("UseSsl"), QJsonValue(true));
        QCOMPARE(record.value("ApplicationKey").toString(), QString::fromLatin1(AppKey));
        if (stored != "-")
            QCOMPARE(record.value("DefaultPath").toString(), stored);
        QVERIFY(!accountsFile().contains(AppKey));
    }

    // Each row breaks the same rule in another way: the text before the first slash must be a
    // name, a bar and an id, with neither side empty. In "photos/a|b" that text is "photos", so
    // the later bar does not count, and in "/photos|id/" it is empty.
    void okWithBrokenPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no id") << "photos/folder";
        QTest::newRow("bar first") << "|id/";
        QTest::newRow("bar last") << "photos|";
        QTest::newRow("leading slash") << "/photos|id/";
        QTest::newRow("bar after the first slash") << "photos/a|b";
    }

    void okWithBrokenPath()
    {
        QFETCH(QString, path);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeBackBlaze, nullptr));
        QVERIFY(showActive(dialog.data()));
        fill(dialog.data(), AppKey, path);
        Answers answers;
        // Test Connection runs the test and says nothing about the path.
        QTest::mouseClick(testButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().success, 1);
        QCOMPARE(answers.boxes().questions, QStringList());

        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        // The critical box is recorded among the questions and not in the errors count, which
        // other tests use for connection failures.
        QCOMPARE(answers.boxes().questions, QStringList{InvalidPathText});
        QVERIFY(edit(dialog.data(), "Default path:")->text().isEmpty());
        QVERIFY(dialog->isVisible());
        // Ok stays enabled after the refusal, which is what lets the user click it again with the
        // cleared field.
        QVERIFY(okButton(dialog.data())->isEnabled());
        QVERIFY(storedRecords().isEmpty());

        // A second Ok stores the account without a default path.
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        // The list accumulates over the life of the Answers object, so one entry still means that
        // the second Ok raised no box.
        QCOMPARE(answers.boxes().questions, QStringList{InvalidPathText});
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(storedRecords().size(), 1);
        QVERIFY(!storedRecords().first().contains("DefaultPath"));
    }

    void missingContainerAnsweredNo()
    {
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeBackBlaze, nullptr));
        QVERIFY(showActive(dialog.data()));
        // Has the right shape, so it passes the rule that okWithBrokenPath covers and gets as far
        // as the lookup, where the server knows no such bucket.
        fill(dialog.data(), AppKey, "nobucket|0000/x");
        Answers answers(QMessageBox::No);
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().questions.size(), 1);
        QVERIFY(answers.boxes().questions.first().contains("Default path has not been found."));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        // Answering No saves the account with "DefaultPath" present but empty, whereas a path of
        // the wrong shape leaves the key out. Comparing JSON values keeps the two apart, as a
        // missing key is undefined and not an empty string.
        QCOMPARE(storedRecords().first().value("DefaultPath"), QJsonValue(QString()));
    }

    void wrongKey()
    {
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeBackBlaze, nullptr));
        QVERIFY(showActive(dialog.data()));
        fill(dialog.data(), "not-the-key", m_container);
        Answers answers;
        // Test Connection is not clicked first: Ok runs the connection check itself and must stop
        // when it fails.
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 1);
        QVERIFY(!answers.boxes().errorDetails.contains("not-the-key"));
        // Only the connection failure is reported; the path keeps its text.
        QCOMPARE(answers.boxes().questions, QStringList());
        // The path is a valid one, so this shows that a failed connection does not clear the field
        // as a broken path does.
        QCOMPARE(edit(dialog.data(), "Default path:")->text(), m_container);
        QVERIFY(storedRecords().isEmpty());
    }

    void editStoresSslAndKeepsForeignKeys()
    {
        // "UseSsl" starts as false so that the later true can only come from saving, and
        // "TestMode" stands for a key the dialog knows nothing about.
        const QJsonObject record{{"Name", "Before"}, {"CloudId", QUuid::createUuid().toString()},
                                 {"CloudType", "BackBlaze"}, {"AccountId", KeyId}, {"ApplicationKey", AppKey},
                                 {"UseSsl", false}, {"TestMode", true}};
        const auto account = Account::createNew(record);
        QVERIFY(store().addAccount(account));
        QScopedPointer<Dialog> dialog(
            AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeBackBlaze, account->id(), nullptr));
        QVERIFY(showActive(dialog.data()));
        QCOMPARE(edit(dialog.data(), "Application Key:")->text(), QString::fromLatin1(AppKey));
        typeInto(edit(dialog.data(), "Default path:"), m_container);
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().errors, 0);
        QVERIFY(!dialog->isVisible());
        // Looked up again by id, because the pointer obtained before the dialog opened need not be
        // the object the store holds after saving.
        const QJsonObject after = store().accounts().value(account->id())->record();
        QCOMPARE(after.value("UseSsl"), QJsonValue(true));
        QCOMPARE(after.value("TestMode"), QJsonValue(true));
        QCOMPARE(after.value("DefaultPath").toString(), m_container + "/");
    }

    void editWithBrokenPathStaysOpen()
    {
        const QJsonObject record{{"Name", "Kept"}, {"CloudId", QUuid::createUuid().toString()},
                                 {"CloudType", "BackBlaze"}, {"AccountId", KeyId}, {"ApplicationKey", AppKey},
                                 {"DefaultPath", m_container + "/"}};
        const auto account = Account::createNew(record);
        QVERIFY(store().addAccount(account));
        QScopedPointer<Dialog> dialog(
            AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeBackBlaze, account->id(), nullptr));
        QVERIFY(showActive(dialog.data()));
        // A name without a bar and id, so it breaks the shape rule although a bucket called photos
        // exists on the server.
        typeInto(edit(dialog.data(), "Default path:"), "photos");
        Answers answers;
        QTest::mouseClick(okButton(dialog.data()), Qt::LeftButton);
        QCOMPARE(answers.boxes().questions, QStringList{InvalidPathText});
        QVERIFY(dialog->isVisible());
        // The refusal must leave the stored account alone, so its earlier path is still there
        // while the dialog stays open.
        QCOMPARE(store().accounts().value(account->id())->defaultPath(), m_container + "/");
    }
};

SKOVEL_TEST_MAIN(TestBackBlazeDialogs)

#include "tst_backblazedialogs.moc"
