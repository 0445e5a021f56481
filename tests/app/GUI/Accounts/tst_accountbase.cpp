// The window every account dialog shares and the parts of the common flow that need no
// storage: the header, the rows of each provider, when Ok and Test Connection are enabled
// (blanks count as text in Add, not in Edit), loading an Edit dialog, the endpoint and
// Use SSL handling of the S3 Compatible and Minio dialogs, the signature choice, and the
// Backblaze B2 Edit dialog while a path that breaks the container rule is typed.

#include "GUI/Accounts/accountdialogfactory.h"

#include "accountdialogdriver.h"

#include <QScopedPointer>

using namespace AccountDialogDriver;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

Q_DECLARE_METATYPE(NRQ::Cloud::Type)

namespace {

QStringList requiredOf(NRQ::Cloud::Type type)
{
    switch (type) {
    case NRQ::Cloud::TypeS3Compatible:
    case NRQ::Cloud::TypeMinio:
        return {"Display Name:", "Access Key:", "Secret Key:", "Endpoint"};
    case NRQ::Cloud::TypeAzureBlob:
        return {"Display Name:", "Account Name:", "Shared Key:"};
    case NRQ::Cloud::TypeBackBlaze:
        return {"Display Name:", "Key ID:", "Application Key:"};
    default:
        return {"Display Name:", "Access Key:", "Secret Key:"};
    }
}

QJsonObject completeRecord(NRQ::Cloud::Type type)
{
    QJsonObject record{{"Name", "Stored"}, {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", NRQ::Cloud::CloudTypeNames.value(type)}, {"DefaultPath", "box/"}};
    switch (type) {
    case NRQ::Cloud::TypeAzureBlob:
        record.insert("Username", "account");
        record.insert("Password", "c2VjcmV0");
        break;
    case NRQ::Cloud::TypeBackBlaze:
        record.insert("AccountId", "K001");
        record.insert("ApplicationKey", "app-key");
        record.insert("DefaultPath", "box|1234/");
        break;
    default:
        record.insert("AccessKey", "access");
        record.insert("SecretKey", "secret");
        record.insert("Endpoint", "http://127.0.0.1:1");
        record.insert("UseSsl", false);
        break;
    }
    return record;
}

QUuid stored(const QJsonObject& record)
{
    const auto account = Account::createNew(record);
    return account && store().addAccount(account) ? account->id() : QUuid();
}

bool buttonsEnabled(QWidget* dialog)
{
    const bool ok = okButton(dialog)->isEnabled();
    return ok == testButton(dialog)->isEnabled() ? ok : throw std::logic_error("buttons differ");
}

void addTypes()
{
    QTest::addColumn<NRQ::Cloud::Type>("type");
    QTest::newRow("Amazon S3") << NRQ::Cloud::TypeAmazonS3;
    QTest::newRow("Azure Blob") << NRQ::Cloud::TypeAzureBlob;
    QTest::newRow("S3 Compatible") << NRQ::Cloud::TypeS3Compatible;
    QTest::newRow("Minio") << NRQ::Cloud::TypeMinio;
    QTest::newRow("Pellox") << NRQ::Cloud::TypePellox;
    QTest::newRow("Backblaze B2") << NRQ::Cloud::TypeBackBlaze;
}

} // namespace

class TestAccountBase : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearStore(); }

    void rows_data()
    {
        QTest::addColumn<NRQ::Cloud::Type>("type");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("title");
        QTest::newRow("Amazon S3") << NRQ::Cloud::TypeAmazonS3
                                   << QStringList{"Display Name:", "Access Key:", "Secret Key:", "Default path:"}
                                   << "Secret Key:" << "bucket/folder/.../" << "Amazon S3";
        QTest::newRow("Pellox") << NRQ::Cloud::TypePellox
                                << QStringList{"Display Name:", "Access Key:", "Secret Key:", "Default path:"}
                                << "Secret Key:" << "container/folder/.../" << "Pellox";
        QTest::newRow("Azure Blob") << NRQ::Cloud::TypeAzureBlob
                                    << QStringList{"Display Name:", "Account Name:", "Shared Key:", "Default path:"}
                                    << "Shared Key:" << "container/folder/.../" << "Azure";
        QTest::newRow("Backblaze B2") << NRQ::Cloud::TypeBackBlaze
                                      << QStringList{"Display Name:", "Key ID:", "Application Key:", "Default path:"}
                                      << "Application Key:" << "container|id/folder/.../" << "Backblaze B2";
        QTest::newRow("S3 Compatible") << NRQ::Cloud::TypeS3Compatible
                                       << QStringList{"Display Name:", "Access Key:", "Secret Key:", "Default path:",
                                                      "Endpoint", "Signature version:", ""}
                                       << "Secret Key:" << "container/folder/.../" << "S3 Compatible";
        QTest::newRow("Minio") << NRQ::Cloud::TypeMinio
                               << QStringList{"Display Name:", "Access Key:", "Secret Key:", "Default path:",
                                              "Endpoint", ""}
                               << "Secret Key:" << "container/folder/.../" << "Minio";
    }

    void rows()
    {
        QFETCH(NRQ::Cloud::Type, type);
        QFETCH(QStringList, rows);
        QFETCH(QString, secret);
        QFETCH(QString, placeholder);
        QFETCH(QString, title);
        for (bool editing : {false, true}) {
            QScopedPointer<Dialog> dialog(editing ? AccountDialogFactory().createEditDialog(type, QUuid(), nullptr)
                                                  : AccountDialogFactory().createAddDialog(type, nullptr));
            QCOMPARE(labels(dialog.data()), rows);
            for (const QString& label : rows) {
                if (QLineEdit* field = edit(dialog.data(), label)) {
                    QCOMPARE(field->echoMode(), label == secret ? QLineEdit::Password : QLineEdit::Normal);
                    QCOMPARE(field->placeholderText(), label == "Default path:" ? placeholder : QString());
                }
            }
            QCOMPARE(testButton(dialog.data())->text(), QStringLiteral("Test Connection"));
            QStringList texts;
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                texts << label->text();
                if (!label->pixmap(Qt::ReturnByValue).isNull())
                    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
            }
            QVERIFY2(texts.contains(title), qPrintable(texts.join('|')));
        }
    }

    void addEnablesWithRequiredFields_data() { addTypes(); }

    void addEnablesWithRequiredFields()
    {
        QFETCH(NRQ::Cloud::Type, type);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(type, nullptr));
        QVERIFY(showActive(dialog.data()));
        QVERIFY(!buttonsEnabled(dialog.data()));
        typeRow(dialog.data(), "Default path:", "box/folder");
        QVERIFY(!buttonsEnabled(dialog.data()));

        const QStringList required = requiredOf(type);
        for (int i = 0; i < required.size(); ++i) {
            QVERIFY(!buttonsEnabled(dialog.data()));
            // Blanks count as filled in an Add dialog.
            typeRow(dialog.data(), required.at(i), QStringLiteral("  "));
        }
        QVERIFY(buttonsEnabled(dialog.data()));
        for (const QString& label : required) {
            typeRow(dialog.data(), label, QString());
            QVERIFY2(!buttonsEnabled(dialog.data()), qPrintable(label));
            typeRow(dialog.data(), label, QStringLiteral("x"));
            QVERIFY(buttonsEnabled(dialog.data()));
        }
    }

    void editLoadsAndTrims_data() { addTypes(); }

    void editLoadsAndTrims()
    {
        QFETCH(NRQ::Cloud::Type, type);
        const QJsonObject record = completeRecord(type);
        const QUuid id = stored(record);
        QVERIFY(!id.isNull());
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(type, id, nullptr));
        QVERIFY(showActive(dialog.data()));
        QCOMPARE(edit(dialog.data(), "Display Name:")->text(), QStringLiteral("Stored"));
        QCOMPARE(edit(dialog.data(), "Default path:")->text(), record.value("DefaultPath").toString());
        QVERIFY(buttonsEnabled(dialog.data()));
        for (const QString& label : requiredOf(type)) {
            const QString before = edit(dialog.data(), label)->text();
            QVERIFY2(!before.isEmpty(), qPrintable(label));
            typeRow(dialog.data(), label, QStringLiteral("   "));
            QVERIFY2(!buttonsEnabled(dialog.data()), qPrintable(label));
            typeRow(dialog.data(), label, before);
            QVERIFY(buttonsEnabled(dialog.data()));
        }
    }

    void s3AddEndpoint_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sslOff");
        QTest::addColumn<QString>("afterEditing");
        QTest::addColumn<QString>("afterToggle");
        QTest::newRow("no scheme gets https, toggle gives http")
            << "s3.example:9000" << false << "https://s3.example:9000" << "http://s3.example:9000";
        QTest::newRow("SSL off first") << "s3.example:9000" << true << "http://s3.example:9000"
                                       << "https://s3.example:9000";
        QTest::newRow("http follows the box") << "http://s3.example" << false << "https://s3.example"
                                              << "http://s3.example";
        QTest::newRow("user part dropped") << "me@s3.example" << false << "https://s3.example" << "http://s3.example";
        QTest::newRow("bad port stays") << "s3.example:port" << false << "s3.example:port" << "s3.example:port";
        QTest::newRow("empty stays empty") << "" << false << "" << "";
    }

    void s3AddEndpoint()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sslOff);
        QFETCH(QString, afterEditing);
        QFETCH(QString, afterToggle);
        for (NRQ::Cloud::Type type : {NRQ::Cloud::TypeS3Compatible, NRQ::Cloud::TypeMinio}) {
            QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(type, nullptr));
            QVERIFY(showActive(dialog.data()));
            QVERIFY(useSsl(dialog.data())->isChecked());
            if (sslOff)
                useSsl(dialog.data())->click();
            QLineEdit* endpoint = edit(dialog.data(), "Endpoint");
            typeInto(endpoint, typed);
            leave(endpoint);
            QCOMPARE(endpoint->text(), afterEditing);
            useSsl(dialog.data())->click();
            QCOMPARE(endpoint->text(), afterToggle);
        }
    }

    void s3EditEndpoint_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("sslBox");
        QTest::newRow("http keeps its scheme, box off") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080" << false;
        QTest::newRow("no scheme gets https, box on") << "127.0.0.1:8080" << "https://127.0.0.1:8080" << true;
        QTest::newRow("https, box on") << "https://s3.example" << "https://s3.example" << true;
    }

    void s3EditEndpoint()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, sslBox);
        for (NRQ::Cloud::Type type : {NRQ::Cloud::TypeS3Compatible, NRQ::Cloud::TypeMinio}) {
            QJsonObject record = completeRecord(type);
            record.insert("UseSsl", !sslBox);
            const QUuid id = stored(record);
            QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(type, id, nullptr));
            QVERIFY(showActive(dialog.data()));
            QCOMPARE(useSsl(dialog.data())->isChecked(), !sslBox);
            QLineEdit* endpoint = edit(dialog.data(), "Endpoint");
            typeInto(endpoint, typed);
            leave(endpoint);
            QCOMPARE(endpoint->text(), shown);
            QCOMPARE(useSsl(dialog.data())->isChecked(), sslBox);
        }
    }

    void s3EditToggleLeavesOtherTexts_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("empty") << "";
        QTest::newRow("no http") << "127.0.0.1:8080";
    }

    void s3EditToggleLeavesOtherTexts()
    {
        QFETCH(QString, endpoint);
        QJsonObject record = completeRecord(NRQ::Cloud::TypeMinio);
        record.insert("Endpoint", endpoint);
        const QUuid id = stored(record);
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeMinio, id, nullptr));
        QVERIFY(showActive(dialog.data()));
        useSsl(dialog.data())->click();
        QCOMPARE(edit(dialog.data(), "Endpoint")->text(), endpoint);
        useSsl(dialog.data())->click();
        QCOMPARE(edit(dialog.data(), "Endpoint")->text(), endpoint);
    }

    void signatureChoice()
    {
        QScopedPointer<Dialog> add(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeS3Compatible, nullptr));
        QCOMPARE(signatureBox(add.data())->currentText(), QStringLiteral("AWS4"));
        QCOMPARE(signatureBox(add.data())->currentData().toString(), QStringLiteral("V4"));
        QCOMPARE(signatureBox(add.data())->itemData(0).toString(), QStringLiteral("V2"));
        QScopedPointer<Dialog> minio(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeMinio, nullptr));
        QVERIFY(!signatureBox(minio.data()));

        for (const QString& stored_ : {QStringLiteral("V2"), QStringLiteral("V4"), QString()}) {
            QJsonObject record = completeRecord(NRQ::Cloud::TypeS3Compatible);
            if (!stored_.isEmpty())
                record.insert("Signature", stored_);
            const QUuid id = stored(record);
            QScopedPointer<Dialog> edit(
                AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeS3Compatible, id, nullptr));
            QCOMPARE(signatureBox(edit.data())->currentText(), stored_ == "V4" ? QStringLiteral("AWS4")
                                                                              : QStringLiteral("AWS2"));
        }
    }

    void backBlazeEditTypingBrokenPath()
    {
        const QUuid id = stored(completeRecord(NRQ::Cloud::TypeBackBlaze));
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeBackBlaze, id, nullptr));
        QVERIFY(showActive(dialog.data()));
        Answers answers;
        for (const char* path : {"box", "|1234/", "box|/", "/box|1"}) {
            typeRow(dialog.data(), "Default path:", path);
            QVERIFY(buttonsEnabled(dialog.data()));
        }
        // A question would have been shown (and answered) inside the typing.
        QCoreApplication::processEvents();
        QCOMPARE(answers.boxes().questions, QStringList());
        QCOMPARE(edit(dialog.data(), "Default path:")->text(), QStringLiteral("/box|1"));
    }

    void cancelStoresNothing()
    {
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeAmazonS3, nullptr));
        QVERIFY(showActive(dialog.data()));
        for (const QString& label : requiredOf(NRQ::Cloud::TypeAmazonS3))
            typeRow(dialog.data(), label, "x");
        QTest::keyClick(edit(dialog.data(), "Access Key:"), Qt::Key_Escape);
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
        QVERIFY(store().accounts().isEmpty());
    }

private:
    static void typeRow(QWidget* dialog, const QString& label, const QString& text)
    {
        QLineEdit* field = edit(dialog, label);
        QVERIFY2(field, qPrintable(label));
        typeInto(field, text);
    }
};

SKOVEL_TEST_MAIN(TestAccountBase)

#include "tst_accountbase.moc"
