// The account store without a network: loading "accounts.json" (a table of file
// contents), the signals of add, edit and remove, the removal question with the name
// escaped, a file that does not parse kept aside and never edited, a failed save that
// leaves the former file, file modes, and the checks' cases that need no provider.

#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/apppaths.h"

#include "fakeconnection.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;

namespace {

// Fixed identifiers in the braced form of QUuid::toString(), so texts in the file can be compared
// directly.
const QString IdA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
const QString IdB = QStringLiteral("{22222222-2222-4222-8222-222222222222}");

// Lies under the home folder of the process. init() deletes the whole .Pellox folder there before
// each test, so the home folder must be one made for testing.
QString accountsFile()
{
    return QDir::homePath() + QStringLiteral("/.Pellox/PelloxSkovel/accounts.json");
}

// A file that is missing or cannot be opened gives the same empty result as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QByteArray& content)
{
    // init() has removed the folder, so it has to be made before the file can be opened.
    QDir().mkpath(QFileInfo(accountsFile()).path());
    QFile file(accountsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// An element as the store writes it, with the secret already protected. Tests that need a plain
// secret replace the SecretKey entry afterwards.
QJsonObject stored(const QString& id, const QString& name, const QString& type = QStringLiteral("S3Compatible"))
{
    return QJsonObject{{"Name", name}, {"CloudId", id}, {"CloudType", type}, {"DefaultPath", ""},
                       {"AccessKey", "ak"}, {"SecretKey", QString::fromLatin1(Account::encryptPassword("sk"))}};
}

QByteArray arrayText(const QJsonArray& array)
{
    return QJsonDocument(array).toJson();
}

// The mask drops the file type and keeps the permission bits: a regular file with st_mode 0100600
// gives 0600. A path that cannot be examined gives -1, which equals no expected mode.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Names of the damaged account files that the store has put aside, without their folder.
QStringList asideFiles()
{
    return QDir(QFileInfo(accountsFile()).path()).entryList({QStringLiteral("accounts.json.unreadable-*")});
}

// One store serves the whole process, so accounts and connections outlive a test; init() clears
// the accounts, and each test has to end its own connections.
AccountManager& store()
{
    return *AccountManager::instance();
}

} // namespace

// Runs in a process of its own, since the file size limit set here would hit every later write of
// the test program. The result tells where it stopped: 2 for an unknown role, 3 when the parent's
// account was not loaded, 4 when the limit was refused, 5 when the failed save had a wrong
// outcome, 0 when all is as expected.
int childMain(const QString& role)
{
    if (role != QLatin1String("save-limited"))
        return 2;
    store().load();
    if (store().accounts().size() != 1)
        return 3;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the store can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    // 64 bytes are less than a single account record takes, so saving two accounts cannot succeed.
    limit.rlim_cur = limit.rlim_max = 64;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 4;
    QSignalSpy added(&store(), &AccountManager::add);
    const bool saved = store().addAccount(Account::fromStored(stored(IdB, QStringLiteral("New"))));
    // A failed save must undo the addition: the list is back to one account and nobody is told of
    // a new one.
    return !saved && store().accounts().size() == 1 && added.isEmpty() ? 0 : 5;
}

class TestAccountManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(FakeConnection::registerOnce()); }

    // Clearing the list alone would leave the file for the next load(), and removing the file
    // alone would leave the accounts in memory, so both are done.
    void init()
    {
        store().accounts().clear();
        QDir(QDir::homePath() + QStringLiteral("/.Pellox")).removeRecursively();
    }

    // The column adds counts signals, not accounts, and the two can differ. An empty logLine means
    // that nothing at all may be logged.
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("adds");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("keptAside");

        QTest::newRow("no file") << QByteArray() << QStringList() << 0 << "Account file not exist, path:" << false;
        QTest::newRow("empty array") << QByteArray("[]") << QStringList() << 0 << QString() << false;
        QTest::newRow("not JSON") << QByteArray("[{\"Name\":") << QStringList() << 0
                                  << "Error on parce account file, path:" << true;
        // Valid JSON, but not an array: treated like a file that does not parse, and put aside.
        QTest::newRow("object") << QByteArray("{\"Name\": \"x\"}") << QStringList() << 0
                                << "Error on parce account file, path:" << true;
        QJsonObject nameless = stored(IdB, "x");
        nameless.remove("Name");
        // An element without a Name and one that is no object are passed over silently. They do
        // not make the file a damaged one, and the good element beside them is loaded.
        QTest::newRow("element without Name") << arrayText({stored(IdA, "A"), nameless, 5}) << QStringList{"A"} << 1
                                              << QString() << false;
        // The later element replaces the earlier one under the same identifier, yet each is
        // announced: two signals, one account left.
        QTest::newRow("same id twice") << arrayText({stored(IdA, "first"), stored(IdA, "second")})
                                       << QStringList{"second"} << 2 << QString() << false;
        // An account of an unknown kind is loaded like the others, so it stays visible and can be
        // removed.
        QTest::newRow("unknown kind") << arrayText({stored(IdA, "odd", "Nonsense")}) << QStringList{"odd"} << 1
                                      << QString() << false;
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(int, adds);
        QFETCH(QString, logLine);
        QFETCH(bool, keptAside);

        // An empty content in any other row would still be written, as a file of zero bytes.
        if (!content.isEmpty() || QString::fromLatin1(QTest::currentDataTag()) != QLatin1String("no file"))
            writeFile(content);
        // The signals are sent during load(), so the spy and the log capture have to be in place
        // before it.
        QSignalSpy added(&store(), &AccountManager::add);
        ConnectionFixtures::LogCapture log;
        store().load();

        QStringList loaded;
        for (const QSharedPointer<Account>& account : store().accounts())
            loaded << account->name();
        QCOMPARE(loaded, names);
        QCOMPARE(added.count(), adds);
        if (logLine.isEmpty())
            QVERIFY2(log.all().isEmpty(), qPrintable(log.all().join('\n')));
        else
            QCOMPARE(log.matching(logLine).size(), 1);
        QCOMPARE(asideFiles().size(), keptAside ? 1 : 0);
        // The copy put aside must hold the damaged content byte for byte, so that it can still be
        // repaired by hand.
        if (keptAside)
            QCOMPARE(fileBytes(QFileInfo(accountsFile()).path() + '/' + asideFiles().first()), content);
    }

    void unknownKindHasNoNameOrLogo()
    {
        writeFile(arrayText({stored(IdA, "odd", "Nonsense")}));
        store().load();
        const QSharedPointer<Account> account = store().accounts().value(QUuid(IdA));
        // The number given to a CloudType that is not recognised. The name and the logo have to
        // cope with it, as it comes straight from the file.
        QCOMPARE(int(account->type()), -1);
        QCOMPARE(AccountManager::typeName(account->type()), QStringLiteral("Unknown"));
        QVERIFY(AccountManager::typeIcon(account->type(), 0).isNull());
    }

    void typeNamesAndLogos_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("AmazonS3") << 2 << "Amazon S3";
        QTest::newRow("AzureBlob") << 3 << "Azure";
        QTest::newRow("S3Compatible") << 11 << "S3 Compatible";
        QTest::newRow("Minio") << 21 << "Minio";
        QTest::newRow("Pellox") << 29 << "Pellox";
        QTest::newRow("BackBlaze") << 31 << "Backblaze B2";
        // A number for which the store has neither a name nor a logo.
        QTest::newRow("Swift") << 6 << "Unknown";
    }

    void typeNamesAndLogos()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        const auto kind = NRQ::Cloud::Type(type);
        QCOMPARE(AccountManager::typeName(kind), name);
        const bool known = name != QLatin1String("Unknown");
        // A kind has logos exactly when it has a name: both 0 and 4 must give one for the known
        // kinds and none for the unknown.
        QCOMPARE(!AccountManager::typeIcon(kind, 0).isNull(), known);
        QCOMPARE(!AccountManager::typeIcon(kind, 4).isNull(), known);
        // Any size index without a logo gives a null icon, here 1, for known kinds as well.
        QVERIFY(AccountManager::typeIcon(kind, 1).isNull());
    }

    void addAccount()
    {
        QSignalSpy added(&store(), &AccountManager::add);
        // A null account is refused before anything is written, so not even an empty file appears.
        QVERIFY(!store().addAccount(QSharedPointer<Account>()));
        QVERIFY(!QFileInfo::exists(accountsFile()));

        QJsonObject typed = stored(IdA, "Typed");
        typed.insert("SecretKey", "plain-secret");
        // Goes through createNew() because the secret is plain, as it comes from a form.
        QVERIFY(store().addAccount(Account::createNew(typed)));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.first().first().toUuid(), QUuid(IdA));
        // The file holds secrets, so file and folder are open to their owner alone.
        QCOMPARE(modeOf(accountsFile()), 0600);
        QCOMPARE(modeOf(NRQ::Skovel::Core::AppPaths().configPath()), 0700);
        // The file holds the protected form only.
        QVERIFY(!fileBytes(accountsFile()).contains("plain-secret"));
        const QJsonArray array = QJsonDocument::fromJson(fileBytes(accountsFile())).array();
        QCOMPARE(array.size(), 1);
        // Reading the saved element back shows that the protected text in the file still opens to
        // the typed secret.
        QCOMPARE(Account::fromStored(array.first().toObject())->record().value("SecretKey").toString(),
                 QStringLiteral("plain-secret"));
    }

    void failedSaveKeepsTheFormerFile()
    {
        QVERIFY(store().addAccount(Account::fromStored(stored(IdA, "Only"))));
        // Compared byte for byte after the child's failed save: the former file must not be cut
        // short or replaced by a partial one.
        const QByteArray before = fileBytes(accountsFile());
        QByteArray output;
        // The child loads the account saved above, so that save has to come first. Its output is
        // used as the message if the exit code is not 0.
        const int code = SkovelTest::runChild(QStringLiteral("save-limited"), {}, 60000, &output);
        QVERIFY2(code == 0, output.constData());
        QCOMPARE(fileBytes(accountsFile()), before);
    }

    void editAccount()
    {
        QVERIFY(store().addAccount(Account::fromStored(stored(IdA, "Old"))));
        QSignalSpy edited(&store(), &AccountManager::edit);
        QSignalSpy renamed(&store(), &AccountManager::nameChanged);
        QSignalSpy moved(&store(), &AccountManager::defaultPathChanged);
        QStringList order;
        // Gone before the list: the store's signals of later cases reach none of it.
        QObject watch;
        // The spies count signals but do not show their order across two signals, so these
        // connections write both into one list.
        connect(&store(), &AccountManager::edit, &watch, [&order]() { order << "edit"; });
        connect(&store(), &AccountManager::defaultPathChanged, &watch, [&order]() { order << "path"; });

        // record() gives the secret in plain, and editAccount() expects it that way.
        QJsonObject plain = store().accounts().value(QUuid(IdA))->record();
        plain.insert("DefaultPath", "bucket/folder/");
        store().editAccount(QUuid(IdA), plain);
        // The edit is announced before the new path, and an unchanged name sends no signal of its
        // own.
        QCOMPARE(order, (QStringList{"edit", "path"}));
        QCOMPARE(renamed.count(), 0);
        QCOMPARE(moved.first().at(0).toString(), QStringLiteral("bucket/folder/"));
        QCOMPARE(moved.first().at(1).toUuid(), QUuid(IdA));
        // The plain secret of the edit record is protected again.
        QCOMPARE(store().accounts().value(QUuid(IdA))->record().value("SecretKey").toString(), QStringLiteral("sk"));
        // Searched with its quotes, since the two letters alone could turn up by chance within the
        // protected text.
        QVERIFY(!fileBytes(accountsFile()).contains("\"sk\""));

        plain.insert("Name", "New");
        // The path is still the one from the first edit, so this time the name is the only change.
        store().editAccount(QUuid(IdA), plain);
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.first().at(0).toString(), QStringLiteral("New"));
        disconnect(&store(), nullptr, this, nullptr);
    }

    // The file cannot be replaced (a folder stands in its place, which stops root too):
    // the edit reports it, announces nothing and keeps the former account.
    void editThatCannotBeSavedKeepsTheAccount()
    {
        QVERIFY(store().addAccount(Account::fromStored(stored(IdA, "Kept"))));
        QSignalSpy edited(&store(), &AccountManager::edit);
        QSignalSpy renamed(&store(), &AccountManager::nameChanged);
        QJsonObject plain = store().accounts().value(QUuid(IdA))->record();
        plain.insert("Name", "Lost");
        QVERIFY(QFile::remove(accountsFile()));
        QVERIFY(QDir().mkdir(accountsFile()));
        const bool saved = store().editAccount(QUuid(IdA), plain);
        // The folder is taken away before the checks, so it is gone even if one of them ends the
        // test, and the second edit below finds the way free.
        QVERIFY(QDir().rmdir(accountsFile()));
        QVERIFY(!saved);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(renamed.count(), 0);
        // The account in memory must stay the one in the file, or the program would show a name
        // that is lost at the next start.
        QCOMPARE(store().accounts().value(QUuid(IdA))->name(), QStringLiteral("Kept"));
        // The same edit goes through once the file can be written, so the failed one left nothing
        // behind that blocks it.
        QVERIFY(store().editAccount(QUuid(IdA), plain));
        QCOMPARE(edited.count(), 1);
    }

    void editWithIncompleteRecordChangesNothing()
    {
        QVERIFY(store().addAccount(Account::fromStored(stored(IdA, "Kept"))));
        const QByteArray before = fileBytes(accountsFile());
        QSignalSpy edited(&store(), &AccountManager::edit);
        QJsonObject broken = store().accounts().value(QUuid(IdA))->record();
        // The edited record has to pass the same test for required keys as a new account; if it
        // does not, neither the memory nor the file is touched.
        broken.remove("CloudType");
        QVERIFY(!store().editAccount(QUuid(IdA), broken));
        QCOMPARE(edited.count(), 0);
        QCOMPARE(store().accounts().value(QUuid(IdA))->name(), QStringLiteral("Kept"));
        QCOMPARE(fileBytes(accountsFile()), before);
    }

    void removeUnknownAsksNothing()
    {
        // Set up before the call, because a modal question blocks until it is answered. OK is the
        // answer that would let a removal go ahead.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(!store().removeAccount(QUuid(IdB)));
        // A question would have been shown (and answered) inside the call.
        QCoreApplication::processEvents();
        QCOMPARE(answer.answered(), 0);
    }

    void removeCancelled()
    {
        QVERIFY(store().addAccount(Account::fromStored(stored(IdA, "Stays"))));
        const QByteArray before = fileBytes(accountsFile());
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Cancel));
        QVERIFY(!store().removeAccount(QUuid(IdA)));
        // Shows that the question did appear, so the account was kept because of Cancel and not
        // because the removal failed earlier.
        QCOMPARE(answer.answered(), 1);
        QVERIFY(store().accounts().contains(QUuid(IdA)));
        QCOMPARE(fileBytes(accountsFile()), before);
    }

    void remove_data()
    {
        QTest::addColumn<QString>("idInFile");
        QTest::newRow("canonical") << IdA;
        QTest::newRow("capitals") << IdA.toUpper();
        // The identifier has 38 characters; taking 36 from position 1 leaves out both braces.
        QTest::newRow("without braces") << IdA.mid(1, 36);
    }

    // The element is found by its identifier, however the file writes it; elements the
    // store skipped stay in the file.
    void remove()
    {
        QFETCH(QString, idInFile);
        // Without a Name the store does not load this element, so it knows of it only through the
        // file.
        QJsonObject skipped = stored(IdB, "skipped");
        skipped.remove("Name");
        // The name has markup in it, to show how the question displays a name that would otherwise
        // be read as rich text.
        writeFile(arrayText({stored(idInFile, "<b>x</b> & y"), skipped}));
        store().load();
        QVERIFY(store().accounts().contains(QUuid(IdA)));

        bool presentDuringSignal = false;
        // Gone before the flag, whatever way the case ends.
        QObject watch;
        // Listeners may still look the account up during the signal, for instance to read its
        // name; it leaves the list only afterwards.
        connect(&store(), &AccountManager::remove, &watch,
                [&presentDuringSignal](QUuid id) { presentDuringSignal = store().accounts().contains(id); });
        QString text;
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok, &text));
        QVERIFY(store().removeAccount(QUuid(IdA)));
        disconnect(&store(), nullptr, &watch, nullptr);

        QVERIFY(presentDuringSignal);
        QVERIFY(!store().accounts().contains(QUuid(IdA)));
        // The markup must appear as escaped text, with the ampersand escaped too.
        QVERIFY2(text.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; y")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("<b>")));
        const QJsonArray left = QJsonDocument::fromJson(fileBytes(accountsFile())).array();
        // Writing out the list in memory would have dropped the skipped element, so the removal
        // has to edit the array in the file.
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().toObject().value("CloudId").toString(), IdB);
        // Saving sets the mode itself, whatever mode writeFile() left.
        QCOMPARE(modeOf(accountsFile()), 0600);
    }

    void damagedFileIsNeverEdited()
    {
        QVERIFY(store().addAccount(Account::fromStored(stored(IdA, "InMemory"))));
        // The file is damaged behind the back of the store, which still has its account from
        // before.
        writeFile("[{\"broken\"");
        ConnectionFixtures::LogCapture log;
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(!store().removeAccount(QUuid(IdA)));
        // Writing here would replace content that might still be saved by hand, so the removal is
        // refused even though the question would be answered with OK.
        QCOMPARE(fileBytes(accountsFile()), QByteArray("[{\"broken\""));
        QVERIFY(store().accounts().contains(QUuid(IdA)));
        QCOMPARE(log.matching(QStringLiteral("Account not removed")).size(), 1);
    }

    void plainSecretIsProtectedAtTheNextSave()
    {
        QJsonObject plain = stored(IdA, "Hand written");
        plain.insert("SecretKey", "hand-written-secret");
        writeFile(arrayText({plain}));
        store().load();
        QCOMPARE(store().accounts().value(QUuid(IdA))->record().value("SecretKey").toString(),
                 QStringLiteral("hand-written-secret"));
        // Loading protects the secret in memory; it takes a save to bring that form into the file.
        QVERIFY(store().save());
        QVERIFY(!fileBytes(accountsFile()).contains("hand-written-secret"));
        // Empties the list so that the account checked below can only come from the file.
        store().accounts().clear();
        store().load();
        QCOMPARE(store().accounts().value(QUuid(IdA))->record().value("SecretKey").toString(),
                 QStringLiteral("hand-written-secret"));
    }

    // No log line carries a configuration or a record: nothing of the secrets shows.
    void secretsNeverReachTheLog()
    {
        ConnectionFixtures::LogCapture log;
        QJsonObject plain = stored(IdA, "Logged");
        plain.insert("SecretKey", "log-canary-secret");
        // The secret stands in the damaged file itself, so a message about the failed parse that
        // quoted the content would give it away.
        writeFile("not json at all log-canary-secret");
        store().load();
        QVERIFY(store().addAccount(Account::createNew(plain)));
        FakeConnection::reset();
        // Makes the provider refuse the configuration, which leads both checks below through their
        // error messages.
        FakeConnection::script().checkConfig = [](const QString&, QVariantMap&) {
            throw NRQ::Cloud::Api::Exception::AccessDenied(QByteArray(), QStringLiteral("denied"));
        };
        QVariantMap config = FakeConnection::config();
        config.insert("SecretKey", "log-canary-secret");
        QString error;
        QCOMPARE(store().testConnection(config, error), 1);
        QVERIFY(!store().checkDefaultPath(config, QStringLiteral("bucket/")));
        // The protected form is looked for as well, since it must not be logged either.
        const QString stored = store().accounts().value(QUuid(IdA))->storedRecord().value("SecretKey").toString();
        // With an empty log the loop below would check nothing and pass.
        QVERIFY(!log.all().isEmpty());
        for (const QString& line : log.all()) {
            QVERIFY2(!line.contains(QStringLiteral("log-canary-secret")), qPrintable(line));
            QVERIFY2(!line.contains(stored), qPrintable(line));
        }
    }

    void checksWithoutProvider()
    {
        QString error;
        const QVariantMap unknown{{"CloudType", "Nonsense"}, {"Name", "x"}};
        // testConnection() returns 1 for a failure and 0 for success, the reverse of
        // checkConnection(), which returns true for success.
        QCOMPARE(store().testConnection(unknown, error), 1);
        QVERIFY(!error.isEmpty());
        // A test must leave no settings behind, not even when it fails.
        QVERIFY(store().testSettings().isEmpty());

        QTemporaryDir root;
        // A folder on the disk can be checked with no provider at all, so this covers the
        // successful case too.
        const QVariantMap local{{"CloudType", "FileSystem"}, {"Name", "disk"}, {"Path", root.path()}};
        // Cleared so that the message of the failed test before is not taken for one of this test.
        error.clear();
        QCOMPARE(store().testConnection(local, error), 0);
        QVERIFY(error.isEmpty());
        QVERIFY(store().checkConnection(local, error));
        QVariantMap gone = local;
        gone.insert("Path", root.filePath("gone"));
        QCOMPARE(store().testConnection(gone, error), 1);
        QVERIFY(error.contains(QStringLiteral("does not exist")));
        QVERIFY(!store().checkConnection(gone, error));
    }

    // The path is split at its first slash: the part before it is the container and the rest the
    // prefix, so a container named bucket followed by a/b/ gives the prefix a/b/. With no
    // container there is nothing to ask for, and the provider must not be called.
    void defaultPathNeedsAContainer_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("calls");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("prefix");

        QTest::newRow("empty") << QString() << false << QString() << QString();
        QTest::newRow("leading slash") << "/bucket/" << false << QString() << QString();
        QTest::newRow("container only") << "bucket" << true << "bucket" << QString();
        QTest::newRow("container and slash") << "bucket/" << true << "bucket" << QString();
        QTest::newRow("two folders") << "bucket/a/b/" << true << "bucket" << "a/b/";
    }

    void defaultPathNeedsAContainer()
    {
        QFETCH(QString, path);
        QFETCH(bool, calls);
        QFETCH(QString, container);
        QFETCH(QString, prefix);

        FakeConnection::reset();
        QString seenContainer;
        QString seenPrefix;
        QString seenCheck;
        // These callbacks write into local variables of the test, so they must not run once it has
        // returned.
        FakeConnection::script().checkConfig = [&seenCheck](const QString& c, QVariantMap&) { seenCheck = c; };
        FakeConnection::script().listing = [&](const QString& c, const QString& p, QString&) {
            seenContainer = c;
            seenPrefix = p;
            return QJsonDocument(QJsonArray());
        };
        QCOMPARE(store().checkDefaultPath(FakeConnection::config(), path), calls);
        // A path without a container fails with no request at all; otherwise there is exactly one
        // configuration check and one listing.
        QCOMPARE(FakeConnection::script().checkConfigCalls.load(), calls ? 1 : 0);
        QCOMPARE(FakeConnection::script().listingCalls.load(), calls ? 1 : 0);
        // In the rows without calls nothing is recorded, which matches the empty container and
        // prefix expected there.
        QCOMPARE(seenCheck, container);
        QCOMPARE(seenContainer, container);
        QCOMPARE(seenPrefix, prefix);
        QVERIFY(store().testSettings().isEmpty());
    }

    void failedConfigurationCheckFailsThePath()
    {
        FakeConnection::reset();
        FakeConnection::script().checkConfig = [](const QString&, QVariantMap&) {
            throw NRQ::Cloud::Api::Exception::ContainerDoesNotExist(QByteArray(), QStringLiteral("no bucket"));
        };
        QVERIFY(!store().checkDefaultPath(FakeConnection::config(), QStringLiteral("missing/")));
        // The listing is requested once even though the configuration check throws, and the path
        // still counts as failed.
        QCOMPARE(FakeConnection::script().listingCalls.load(), 1);
    }
};

// Registers childMain() for the second process that failedSaveKeepsTheFormerFile() starts through
// runChild(); the role given there has to match the one childMain() accepts.
SKOVEL_TEST_MAIN_WITH_CHILD(TestAccountManager, childMain)

#include "tst_accountmanager.moc"
