// Every provider's Add and Edit dialog filled with the keyboard alone, as a user does:
// from the Display Name the dialog opens with, a text typed after each Tab lands in the
// next row down (the endpoint's check box and signature list included), and after the
// last row Tab walks the buttons and comes back to the Display Name. Typing starts no
// connection test, so no peer is needed.

#include "GUI/Accounts/accountdialogfactory.h"

#include "../keyboardwalk.h"
#include "accountdialogdriver.h"

#include <QScopedPointer>

using namespace AccountDialogDriver;
using KeyboardWalk::Field;
using KeyboardWalk::Maker;
using KeyboardWalk::Walk;
using NRQ::Skovel::Core::Account;
using NRQ::Skovel::GUI::Settings::AccountDialogFactory;

namespace {

const QString UseSslRow = QStringLiteral("Use SSL");

// What is stored before an Edit dialog opens: every field differs from what is typed.
QJsonObject storedRecord(NRQ::Cloud::Type type)
{
    QJsonObject record{{"Name", "Stored"}, {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", NRQ::Cloud::CloudTypeNames.value(type)}, {"DefaultPath", "stored/"}};
    for (const char* key : {"AccessKey", "SecretKey", "Username", "Password", "AccountId", "ApplicationKey"})
        record.insert(QLatin1String(key), QStringLiteral("stored-") + QLatin1String(key));
    record.insert("Endpoint", "http://127.0.0.1:1");
    record.insert("UseSsl", false);
    return record;
}

// The rows below the Display Name with the texts of the walk: "one" in the first
// row, "two" in the second, and so on.
QList<Field> rowsOf(NRQ::Cloud::Type type, bool edit)
{
    QStringList keyRows{"Access Key:", "Secret Key:"};
    if (type == NRQ::Cloud::TypeAzureBlob)
        keyRows = QStringList{"Account Name:", "Shared Key:"};
    else if (type == NRQ::Cloud::TypeBackBlaze)
        keyRows = QStringList{"Key ID:", "Application Key:"};

    QList<Field> fields{{"Display Name:", nullptr, "one", {}, "one"},
                        {keyRows.at(0), nullptr, "two", {}, "two"},
                        {keyRows.at(1), nullptr, "three", {}, "three"},
                        {"Default path:", nullptr, "four", {}, "four"}};
    if (type != NRQ::Cloud::TypeS3Compatible && type != NRQ::Cloud::TypeMinio)
        return fields;

    // Leaving the endpoint gives it "https://" and Use SSL on; Space on Use SSL turns both
    // off. Add starts with AWS4, the stored account has no signature and shows AWS2.
    fields << Field{"Endpoint", nullptr, "127.0.0.1:9000", {}, "http://127.0.0.1:9000"};
    if (type == NRQ::Cloud::TypeS3Compatible)
        fields << Field{"Signature version:", nullptr, QString(), {edit ? Qt::Key_Down : Qt::Key_Up},
                        edit ? "AWS4" : "AWS2"};
    fields << Field{UseSslRow, nullptr, QString(), {Qt::Key_Space}, "unchecked"};
    return fields;
}

Walk walkOf(Dialog* dialog, QList<Field> fields)
{
    for (Field& field : fields)
        field.widget = field.name == UseSslRow ? useSsl(dialog) : row(dialog, field.name);
    return Walk{dialog, fields};
}

Maker addDialog(NRQ::Cloud::Type type)
{
    return [type]() { return walkOf(AccountDialogFactory().createAddDialog(type, nullptr), rowsOf(type, false)); };
}

Maker editDialog(NRQ::Cloud::Type type)
{
    return [type]() {
        const auto account = Account::createNew(storedRecord(type));
        if (!account || !store().addAccount(account))
            return Walk();
        return walkOf(AccountDialogFactory().createEditDialog(type, account->id(), nullptr), rowsOf(type, true));
    };
}

} // namespace

class TestAccountKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearStore(); }

    void tabWalksRowsThenButtons_data()
    {
        QTest::addColumn<Maker>("make");
        const QList<QPair<const char*, NRQ::Cloud::Type>> providers{
            {"Amazon S3", NRQ::Cloud::TypeAmazonS3}, {"Azure", NRQ::Cloud::TypeAzureBlob},
            {"S3 Compatible", NRQ::Cloud::TypeS3Compatible}, {"Minio", NRQ::Cloud::TypeMinio},
            {"Pellox", NRQ::Cloud::TypePellox}, {"Backblaze B2", NRQ::Cloud::TypeBackBlaze}};
        for (const auto& provider : providers) {
            QTest::addRow("%s add", provider.first) << addDialog(provider.second);
            QTest::addRow("%s edit", provider.first) << editDialog(provider.second);
        }
    }

    void tabWalksRowsThenButtons()
    {
        QFETCH(Maker, make);
        const Walk walk = make();
        QScopedPointer<QWidget> window(walk.window);
        const QList<QJsonObject> before = storedRecords();
        KeyboardWalk::run(walk);
        if (QTest::currentTestFailed())
            return;
        // Typing and Tab alone press no button: the dialog is open and nothing was stored.
        QVERIFY(window->isVisible());
        QCOMPARE(storedRecords(), before);
    }
};

SKOVEL_TEST_MAIN(TestAccountKeyboard)

#include "tst_accountkeyboard.moc"
