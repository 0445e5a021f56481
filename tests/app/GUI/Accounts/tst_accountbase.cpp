// The window every account dialog shares and the parts of the common flow that need no
// storage: the header, the rows of each provider, when Ok and Test Connection are enabled
// (blanks count as text in Add, not in Edit), loading an Edit dialog, the endpoint and
// Use SSL handling of the S3 Compatible and Minio dialogs, the signature choice, the
// Backblaze B2 Edit dialog while a path that breaks the container rule is typed, and the
// checks against a stand-in that takes connections and never answers: each ends with the
// dialog's answer or its closing, request and all.

#include "Config/globalconfig.h"
#include "GUI/Accounts/accountdialogfactory.h"

#include "accountdialogdriver.h"
#include "scriptedhttpserver.h"

#include <QScopedPointer>
#include <QSignalSpy>

#include <atomic>
#include <memory>

using namespace AccountDialogDriver;
using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

// Opens the Add and Edit dialogs of each provider through the factory, works them with simulated
// keys and clicks, and compares texts, button states and the account store. Edit tests mostly
// build a record, put it in the store and open the dialog by the id they get back. The store is
// emptied before each test, so the checks of its contents see that test's accounts alone. The
// network test also redirects the dialogs to a local server and changes the shared library
// configuration while it runs. Declaring the provider enum as a metatype lets the data tables
// carry it in a QVariant.
Q_DECLARE_METATYPE(NRQ::Cloud::Type)

namespace {

// Gives the labels exactly as the form shows them, because rows are found by comparing the whole
// text; "Endpoint" therefore has no colon. Tests fill the fields in this order and expect the
// buttons to stay disabled until the last one has text. Amazon S3 and Pellox take the default
// branch.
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

// Builds a record that fills every required field of the provider's Edit dialog. Each call makes a
// new CloudId, so one test can store several records side by side. Callers change single keys
// before storing, since insert replaces an existing value.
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
        // Replaces the "box/" set above, because a Backblaze B2 path names the container together
        // with its id, as container|id/folder.
        record.insert("DefaultPath", "box|1234/");
        break;
    default:
        record.insert("AccessKey", "access");
        record.insert("SecretKey", "secret");
        // Amazon S3 and Pellox records get an endpoint here too, although their dialogs have no
        // such field. The plain http scheme goes with UseSsl being false; silentStorage puts its
        // own server's address in its place.
        record.insert("Endpoint", "http://127.0.0.1:1");
        record.insert("UseSsl", false);
        break;
    }
    return record;
}

// Turns the record into an account and adds it to the store. The id comes back only if both steps
// succeed; otherwise the result is a null QUuid, which a caller can check before opening an Edit
// dialog.
QUuid stored(const QJsonObject& record)
{
    const auto account = Account::createNew(record);
    return account && store().addAccount(account) ? account->id() : QUuid();
}

// Ok and Test Connection have to agree, so one bool can stand for both. A mismatch is thrown,
// because QVERIFY leaves its function with a plain return and cannot be used in one that returns a
// value.
bool buttonsEnabled(QWidget* dialog)
{
    const bool ok = okButton(dialog)->isEnabled();
    return ok == testButton(dialog)->isEnabled() ? ok : throw std::logic_error("buttons differ");
}

// The account's container listing, for a stand-in that answers it.
const QByteArray BucketList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<ListAllMyBucketsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
    "<Owner><ID>owner</ID><DisplayName>owner</DisplayName></Owner>"
    "<Buckets><Bucket><Name>box</Name><CreationDate>2024-01-01T00:00:00.000Z</CreationDate></Bucket></Buckets>"
    "</ListAllMyBucketsResult>";

// A storage that takes every connection and never answers, but for the account's
// container listing when listed; it counts the requests it left without an answer.
struct SilentStorage
{
    explicit SilentStorage(bool listed)
    {
        // The responder holds its own reference to the counter. Members are destroyed in reverse
        // order, so silent goes before server, and a responder that reached the counter through
        // this could touch it after its end. The atomic lets the count be read while another
        // thread raises it.
        const std::shared_ptr<std::atomic<int>> count = silent;
        server.setResponder([listed, count](const NrqTest::RecordedRequest& request) {
            if (listed && request.method == "GET" && request.path() == "/")
                return NrqTest::ScriptedReply(200, BucketList).header("Content-Type", "application/xml");
            // Counted before the stalled reply is handed back, so a test that sees the count rise
            // knows that a request is waiting. The listing request returns earlier and is not
            // counted.
            ++*count;
            return NrqTest::ScriptedReply(200).stall(0);
        });
    }

    NrqTest::ScriptedHttpServer server;
    std::shared_ptr<std::atomic<int>> silent = std::make_shared<std::atomic<int>>(0);
};

// Shared by the tests that run once for each provider. It has to be called from a _data function,
// since addColumn and newRow fill the table of the test being prepared.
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
    // Qt Test calls this before every test function and again before every data row, so accounts
    // stored by one row are not there for the next.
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
        // The empty last entry stands for a row without a label, which labels() reports as an
        // empty text. The whole list is compared, so the order of the rows matters as well as
        // their names.
        QTest::newRow("S3 Compatible") << NRQ::Cloud::TypeS3Compatible
                                       << QStringList{"Display Name:", "Access Key:", "Secret Key:", "Default path:",
                                                      "Endpoint", "Signature version:", ""}
                                       << "Secret Key:" << "container/folder/.../" << "S3 Compatible";
        QTest::newRow("Minio") << NRQ::Cloud::TypeMinio
                               << QStringList{"Display Name:", "Access Key:", "Secret Key:", "Default path:",
                                              "Endpoint", ""}
                               << "Secret Key:" << "container/folder/.../" << "Minio";
    }

    // Builds both dialogs of the provider and expects the same form in each. The Edit dialog is
    // opened with a null id, so no stored account is needed and just the layout is looked at.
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
                // Null for a row that has no label or whose field is not a line edit, such as the
                // signature choice; those rows have no echo mode or placeholder to compare.
                if (QLineEdit* field = edit(dialog.data(), label)) {
                    QCOMPARE(field->echoMode(), label == secret ? QLineEdit::Password : QLineEdit::Normal);
                    QCOMPARE(field->placeholderText(), label == "Default path:" ? placeholder : QString());
                }
            }
            QCOMPARE(testButton(dialog.data())->text(), QStringLiteral("Test Connection"));
            QStringList texts;
            // Collects the text of every label in the dialog, not just those of the form, because
            // the provider's title is not a form row. A label that carries a picture must show it
            // at 32 by 32.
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
        // The default path is optional, so text in it alone must not enable the buttons.
        typeRow(dialog.data(), "Default path:", "box/folder");
        QVERIFY(!buttonsEnabled(dialog.data()));

        const QStringList required = requiredOf(type);
        for (int i = 0; i < required.size(); ++i) {
            // Checked before each field is filled: with three required fields this sees none, one
            // and two of them filled, and the buttons may be enabled only after the loop.
            QVERIFY(!buttonsEnabled(dialog.data()));
            // Blanks count as filled in an Add dialog.
            typeRow(dialog.data(), required.at(i), QStringLiteral("  "));
        }
        QVERIFY(buttonsEnabled(dialog.data()));
        // Empties one field at a time while the others stay filled, which shows that each required
        // field can disable the buttons by itself. It is refilled before the next turn, or the
        // next check would pass because of the earlier field.
        for (const QString& label : required) {
            typeRow(dialog.data(), label, QString());
            QVERIFY2(!buttonsEnabled(dialog.data()), qPrintable(label));
            typeRow(dialog.data(), label, QStringLiteral("x"));
            QVERIFY(buttonsEnabled(dialog.data()));
        }
    }

    void editLoadsAndTrims_data() { addTypes(); }

    // Opens a stored account and checks that its values reach the fields. Each required field is
    // then blanked and restored in turn; in contrast to an Add dialog, blanks alone must disable
    // the buttons here.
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
            // An empty field would mean that the record's value was not loaded, and typing it back
            // below could not enable the buttons again.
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
            // Clicked while the endpoint is still empty, so only the box changes and the scheme is
            // first chosen when the typed text is finished.
            if (sslOff)
                useSsl(dialog.data())->click();
            QLineEdit* endpoint = edit(dialog.data(), "Endpoint");
            typeInto(endpoint, typed);
            // Tab ends the editing, and the completed address is expected from then on. The click
            // that follows reverses the box, which is off at that point if the row switched it off
            // first.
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

    // In an Edit dialog the direction is reversed: the scheme in the text sets the box. A typed
    // http address keeps its scheme and clears the box, while an address without a scheme gets
    // https and sets it.
    void s3EditEndpoint()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, sslBox);
        for (NRQ::Cloud::Type type : {NRQ::Cloud::TypeS3Compatible, NRQ::Cloud::TypeMinio}) {
            QJsonObject record = completeRecord(type);
            // The record starts with the opposite of the expected state, so the box has to change
            // while the endpoint is edited for the last check to pass.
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

    // Only the box is clicked here and the endpoint is never edited, so a text that does not start
    // with http must stay as it was loaded. The record has UseSsl false: the first click turns the
    // box on and the second turns it off, which covers both directions.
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

    // A new S3 Compatible account starts with AWS4, stored as V4, although V2 is the first item of
    // the list. An Edit dialog shows AWS2 both for a stored V2 and for a record with no signature
    // at all, so older choices are not silently shown as AWS4. Minio has no signature box.
    void signatureChoice()
    {
        QScopedPointer<Dialog> add(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeS3Compatible, nullptr));
        QCOMPARE(signatureBox(add.data())->currentText(), QStringLiteral("AWS4"));
        QCOMPARE(signatureBox(add.data())->currentData().toString(), QStringLiteral("V4"));
        QCOMPARE(signatureBox(add.data())->itemData(0).toString(), QStringLiteral("V2"));
        QScopedPointer<Dialog> minio(AccountDialogFactory().createAddDialog(NRQ::Cloud::TypeMinio, nullptr));
        QVERIFY(!signatureBox(minio.data()));

        // The empty text stands for a record without the Signature key. The trailing underscore
        // keeps the variable from hiding the function stored(), which is called inside the loop.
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

    // Types paths that each lack part of container|id/folder: "box" has no id, "|1234/" no
    // container, "box|/" an empty id, and "/box|1" starts with a slash. Typing must neither
    // disable the buttons, as the path is not a required field, nor bring up a question or change
    // the text.
    void backBlazeEditTypingBrokenPath()
    {
        const QUuid id = stored(completeRecord(NRQ::Cloud::TypeBackBlaze));
        QScopedPointer<Dialog> dialog(AccountDialogFactory().createEditDialog(NRQ::Cloud::TypeBackBlaze, id, nullptr));
        QVERIFY(showActive(dialog.data()));
        // Created before the typing, since a modal box would otherwise hold the test until someone
        // answered it. Any question it closes is also recorded for the check below.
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

    // The stand-in never answers the step (the connection test, or the default-path check
    // after a listing it answers): the dialog answers after the network time-out, naming
    // the address and the seconds, or the user closes it during the step. Either way the
    // step's request has ended at the stand-in and none of it follows: the same step again,
    // answered by the time-out, lets a retry of the first reach the stand-in first.
    void silentStorage_data()
    {
        QTest::addColumn<NRQ::Cloud::Type>("type");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("ok");     // Ok rather than Test Connection
        QTest::addColumn<bool>("listed"); // the stand-in answers the connection test
        QTest::addColumn<bool>("close");  // the user closes the dialog during the step
        QTest::addColumn<QString>("host"); // where the step's request goes: scheme and host
        // The total over both runs of the step. A connection test takes one connection, so two
        // runs make 2; with the listing answered, each run adds the default-path check, so 2 * 2 =
        // 4.
        QTest::addColumn<int>("connections");
        QTest::newRow("S3 Compatible Add, Test: no answer")
            << NRQ::Cloud::TypeS3Compatible << false << false << false << false << "http://127.0.0.1" << 2;
        // Pellox puts "s3." before the host, which curl resolves for "localhost" names.
        QTest::newRow("Pellox Add, Test: no answer")
            << NRQ::Cloud::TypePellox << false << false << false << false << "http://s3.localhost" << 2;
        QTest::newRow("Minio Edit, Test: no answer")
            << NRQ::Cloud::TypeMinio << true << false << false << false << "http://127.0.0.1" << 2;
        QTest::newRow("Backblaze B2 Edit, Test: no answer")
            << NRQ::Cloud::TypeBackBlaze << true << false << false << false << "https://127.0.0.1" << 2;
        QTest::newRow("S3 Compatible Add, Test: closed")
            << NRQ::Cloud::TypeS3Compatible << false << false << false << true << "http://127.0.0.1" << 2;
        QTest::newRow("Backblaze B2 Add, Ok: closed in the connection test")
            << NRQ::Cloud::TypeBackBlaze << false << true << false << true << "https://127.0.0.1" << 2;
        QTest::newRow("S3 Compatible Add, Ok: default path not answered")
            << NRQ::Cloud::TypeS3Compatible << false << true << true << false << "http://127.0.0.1" << 4;
        QTest::newRow("Minio Edit, Ok: closed in the default-path check")
            << NRQ::Cloud::TypeMinio << true << true << true << true << "http://127.0.0.1" << 4;
    }

    void silentStorage()
    {
        QFETCH(NRQ::Cloud::Type, type);
        QFETCH(bool, editing);
        QFETCH(bool, ok);
        QFETCH(bool, listed);
        QFETCH(bool, close);
        QFETCH(QString, host);
        QFETCH(int, connections);
        // Declared before the dialog and the guard, so it is destroyed after them and the server
        // is still there while the dialog is being taken down.
        SilentStorage storage(listed);
        QVERIFY(storage.server.isListening());
        const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(storage.server.port());
        // The 3 is the time-out set below; the two have to be changed together.
        const QString noAnswer = QStringLiteral("The storage at %1:%2 did not answer within 3 seconds.")
                                     .arg(host)
                                     .arg(storage.server.port());
        // When the listing is answered, the connection test passes and Ok goes on to fail at the
        // default path. In the other rows the connection test itself fails, which has a different
        // message.
        const QString message = ok && listed ? QStringLiteral("The default path could not be checked.")
                                             : QStringLiteral("Connection failed. Check your credentials.");
        GlobalConfig& config = GlobalConfig::instance();
        const int timeout = config.timeout();
        const uint retries = config.retryCount();
        const uint pause = config.retryTimeout();
        // Five attempts with short pauses: a request that went on would soon be seen again.
        config.setTimeout(3);
        config.setRetryCount(5);
        config.setRetryTimeout(10);
        // Runs on every way out, including the early return of a failed check. The old numbers are
        // captured by value and the shared configuration by reference, and the empty map takes
        // away the overrides, so later tests do not talk to this server.
        const auto restore = qScopeGuard([=, &config] {
            config.setTimeout(timeout);
            config.setRetryCount(retries);
            config.setRetryTimeout(pause);
            AccountManager::setCheckOverrides(QVariantMap());
        });
        // The providers without an endpoint field are pointed at the stand-in.
        if (type == NRQ::Cloud::TypePellox)
            AccountManager::setCheckOverrides({{"Endpoint", QStringLiteral("http://localhost:%1")
                                                                .arg(storage.server.port())},
                                               {"UseSsl", false}});
        else if (type == NRQ::Cloud::TypeBackBlaze)
            AccountManager::setCheckOverrides({{"Endpoint", QStringLiteral("//127.0.0.1:%1")
                                                                .arg(storage.server.port())}});
        QJsonObject record = completeRecord(type);
        record.insert("Endpoint", endpoint);
        const QUuid id = editing ? stored(record) : QUuid();
        // Gives an equally filled dialog for either run; the caller takes ownership. "box/a" lies
        // in the container that the listing names, so the step gets as far as the default-path
        // check. An Edit dialog brings its path from the record instead.
        const auto open = [&]() {
            Dialog* dialog = editing ? AccountDialogFactory().createEditDialog(type, id, nullptr)
                                     : AccountDialogFactory().createAddDialog(type, nullptr);
            if (!editing)
                fillAdd(dialog, type, storage.server.port(), ok && listed ? "box/a" : "");
            return dialog;
        };

        QScopedPointer<Dialog> dialog(open());
        QVERIFY(showActive(dialog.data()));
        QVERIFY(okButton(dialog.data())->isEnabled());
        QSignalSpy answered(dialog.data(), SIGNAL(checkConnection(bool)));
        QTimer closer;
        if (close) {
            // Once the step's request waits at the stand-in.
            closer.setInterval(20);
            connect(&closer, &QTimer::timeout, [&]() {
                // With the listing answered, the first connection belongs to the connection test,
                // so the count of unanswered requests marks the later step. Otherwise connections
                // are counted, because Backblaze B2 comes by https and may never deliver a
                // readable request.
                if ((listed ? storage.silent->load() : storage.server.connectionCount()) < 1)
                    return;
                // Stopped before closing, because the callback refers to the dialog variable and
                // would otherwise also close the dialog opened for the second run.
                closer.stop();
                dialog->close();
            });
            closer.start();
        }
        Answers answers;
        // The click returns only when the step is over. Timers keep running inside it, which is
        // how the closing timer and the box answers can act; both therefore have to be started
        // beforehand.
        QTest::mouseClick(ok ? okButton(dialog.data()) : testButton(dialog.data()), Qt::LeftButton);
        // A copy, since the same Answers object goes on counting in the second run.
        const Boxes first = answers.boxes();
        QVERIFY(!answered.isEmpty());
        QCOMPARE(answered.last().value(0).toBool(), true);
        QCOMPARE(dialog->isVisible(), !close);
        // The stand-in sees the step's connection closed.
        QTRY_COMPARE_WITH_TIMEOUT(storage.server.endedConnectionCount(), storage.server.connectionCount(), 20000);

        // The probe: the same step again, in a new dialog when the first was closed.
        if (close) {
            // The new dialog is opened before the closed one is deleted. If the dialog was not
            // closed, the second run reuses it.
            dialog.reset(open());
            QVERIFY(showActive(dialog.data()));
        }
        QTest::mouseClick(ok ? okButton(dialog.data()) : testButton(dialog.data()), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(storage.server.endedConnectionCount(), storage.server.connectionCount(), 20000);
        // A retry left over from the first run would reach the server as an extra connection,
        // making 3 instead of 2, for example.
        QCOMPARE(storage.server.connectionCount(), connections);
        // Nobody closes the second run, so it must end in exactly one error box whatever happened
        // in the first. For the closed rows, the message and details compared next come from this
        // run.
        QCOMPARE(answers.boxes().errors - first.errors, 1);
        QCOMPARE(answers.boxes().errorMessage, message);
        QCOMPARE(answers.boxes().errorDetails, noAnswer);

        if (close) {
            // A user who closed the dialog must not get an error box about the step that was given
            // up.
            QCOMPARE(first.errors, 0);
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
        } else {
            QCOMPARE(first.errors, 1);
            QCOMPARE(first.errorMessage, message);
            QCOMPARE(first.errorDetails, noAnswer);
        }
        QCOMPARE(first.success, 0);
        QCOMPARE(answers.boxes().questions, QStringList());
        if (editing)
            QCOMPARE(store().accounts().value(id)->record(), Account::createNew(record)->record());
        else
            QVERIFY(store().accounts().isEmpty());
    }

    // Fills the required fields first, so the empty store at the end is due to cancelling and not
    // to missing input. The line edit does not use Escape itself, and the key passes up to the
    // dialog, which rejects.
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
    // Every required field, the default path, and for S3 Compatible the stand-in's plain
    // http endpoint.
    static void fillAdd(QWidget* dialog, NRQ::Cloud::Type type, quint16 port, const QString& path)
    {
        for (const QString& label : requiredOf(type)) {
            if (label != QLatin1String("Endpoint"))
                typeInto(edit(dialog, label), QStringLiteral("x"));
        }
        typeInto(edit(dialog, "Default path:"), path);
        if (QLineEdit* endpoint = edit(dialog, "Endpoint")) {
            typeInto(endpoint, QStringLiteral("http://127.0.0.1:%1").arg(port));
            leave(endpoint);
            useSsl(dialog)->click();
        }
    }

    static void typeRow(QWidget* dialog, const QString& label, const QString& text)
    {
        QLineEdit* field = edit(dialog, label);
        // On failure QVERIFY2 returns from this helper only: the test is marked as failed, nothing
        // is typed, and the calling test carries on with its next line.
        QVERIFY2(field, qPrintable(label));
        typeInto(field, text);
    }
};

SKOVEL_TEST_MAIN(TestAccountBase)

#include "tst_accountbase.moc"
