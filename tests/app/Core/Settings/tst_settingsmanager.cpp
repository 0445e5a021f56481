// The settings store: the reading rules and the normal form of "settings.json" as one
// table, construction (first start, moved and obsolete window-state entries), the window
// state, writes only on change, a file that is not JSON kept aside, a failed write that
// leaves the former file, and concurrent use from many threads.

#include "Core/Settings/settingsmanager.h"
#include "Core/Settings/tabrecords.h"
#include "Foundation/Utility/bandwidth.h"

#include "../../../nrqCloud/Foundation/Connection/connectionfixtures.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::Core::Settings::TabRecords;

namespace {

// Every check of the stored text goes through this path under the home folder. init() deletes its
// top folder, so the tests must run with a home whose settings may be lost.
QString settingsFile()
{
    return QDir::homePath() + QStringLiteral("/.Pellox/PelloxSkovel/settings.json");
}

// A file that cannot be opened gives empty bytes, so a missing file and an empty one look alike to
// the callers.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that is not a JSON object yields an empty object. A lookup then gives an empty string, and
// the comparison in the test fails instead of stopping the run.
QJsonObject fileObject()
{
    return QJsonDocument::fromJson(fileBytes(settingsFile())).object();
}

// Replaces the settings file behind the manager's back. The file is flushed and closed on return,
// so a manager that reads afterwards sees the full content. A failed check leaves only this
// helper: the test is marked as failed, but its caller goes on.
void writeFile(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(settingsFile()).path());
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

void writeObject(const QJsonObject& object)
{
    writeFile(QJsonDocument(object).toJson());
}

// Lets the table in readingRules_data() choose a getter by its text. The getter's own return type
// goes into the variant, which is why the rows spell out quint64 for chunk sizes. A name not
// listed gives an invalid variant.
QVariant query(SettingsManager& settings, const QString& name)
{
    if (name == "logsRotateTimeOut")
        return settings.logsRotateTimeOut();
    if (name == "logLevel")
        return settings.logLevel();
    if (name == "threadCount")
        return settings.threadCount();
    if (name == "chunkSize")
        return settings.chunkSize();
    if (name == "useCache")
        return settings.useCache();
    if (name == "useCurrentDir")
        return settings.useCurrentDir();
    if (name == "requestSize")
        return settings.requestSize();
    if (name == "startCheckUpdate")
        return settings.startCheckUpdate();
    if (name == "maxSpeed")
        return settings.maxSpeed();
    if (name == "userEmail")
        return settings.userEmail();
    if (name == "endpointUpdate")
        return settings.endpointUpdate();
    if (name == "endpointReportIssue")
        return settings.endpointReportIssue();
    if (name == "localKeyText")
        return settings.localKeyText();
    if (name == "identifierKey")
        return settings.identifierKey();
    return QVariant();
}

// The limiter is one object for the whole process and keeps its value from test to test, so a test
// that expects 0 has to make sure that 0 is not just left over. Its value is 1024 times the number
// in MaxSpeed.
qint64 networkLimit()
{
    return NRQ::Cloud::Utility::Bandwidth::instance()->networkMaxSpeed();
}

// Tells a replaced file from an untouched one: a new file renamed over the old one has another
// inode, even if the text is the same. 0 stands for a failed stat.
ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// A child that writes with a file-size limit below the settings' size: the write fails.
int childMain(const QString& role)
{
    if (role != QLatin1String("write-limited"))
        return 2;
    // Built before the limit is set, so that only the setter below meets it.
    SettingsManager settings;
    // Without this the signal's default action would end the process at the first write past the
    // limit. Ignored, it lets the write return an error that the manager can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    // 64 bytes is less than the nine default entries take up, so the settings cannot be written in
    // full.
    limit.rlim_cur = limit.rlim_max = 64;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    ConnectionFixtures::LogCapture log;
    settings.setUserEmail(QStringLiteral("after@example.org"));
    const bool reported = log.matching(QStringLiteral("User email not saved!")).size() == 1;
    // The captured log goes to stderr so that the parent can show it as the reason for the
    // failure.
    if (!reported)
        std::fprintf(stderr, "%s\n", qPrintable(log.all().join(QLatin1Char('\n'))));
    return reported ? 0 : 4;
}

// Each case builds its own manager on the same file and window state. Several managers may exist
// at once, which the cases use to check that a value was really stored and not just remembered.
class TestSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and before each row of a table, so every case
    // begins as a first start.
    void init()
    {
        QDir(QDir::homePath() + QStringLiteral("/.Pellox")).removeRecursively();
        // removeRecursively() does not remove a plain file, and
        // withoutConfigFolderNothingIsWritten() leaves one under this name. Without this line the
        // cases after it could not create their folder.
        QFile::remove(QDir::homePath() + QStringLiteral("/.Pellox"));
        QSettings().clear();
        QSettings().sync();
    }

    void containerPasswordStoredProtected()
    {
        SettingsManager settings;
        QCOMPARE(settings.containerPassword(), QByteArray());
        settings.setContainerPassword("container secret");
        QCOMPARE(settings.containerPassword(), QByteArray("container secret"));
        // The setter has written by now, so the plain text would show up here if it were stored as
        // given. The next check makes sure that something was stored at all.
        QVERIFY(!fileBytes(settingsFile()).contains("container secret"));
        QVERIFY(!fileObject().value("ContainerPassword").toString().isEmpty());
        // Kept when the file is read again.
        SettingsManager again;
        QCOMPARE(again.containerPassword(), QByteArray("container secret"));
        // An empty password is a valid value that clears the stored one.
        settings.setContainerPassword(QByteArray());
        QCOMPARE(settings.containerPassword(), QByteArray());
    }

    void firstStart()
    {
        // A value that no default produces: the 0 expected below can then only come from the
        // construction.
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(777);
        SettingsManager settings;
        // Compared as a whole object, so an additional key fails too. UserEmail, the endpoints and
        // the keys are not written at first start, and numbers and switches are stored as texts.
        const QJsonObject expected{{"ChunkSize", "10485760"},  {"LogLevel", "High"},   {"LogsRotateTimeOut", "3"},
                                   {"MaxSpeed", ""},           {"RequestSize", "true"}, {"StartCheckUpdate", "true"},
                                   {"ThreadCount", "5"},       {"UseCache", "true"},   {"UseCurrentDir", "true"}};
        QCOMPARE(fileObject(), expected);
        QCOMPARE(networkLimit(), qint64(0));
        QCOMPARE(settings.currentThreadCount(), 5);
        QCOMPARE(settings.currentChunkSize(), quint64(10485760));
        QFileInfo info(settingsFile());
        // Qt's permission flags are hexadecimal digits: 0x0070 is the group and 0x0007 is others.
        // Neither may have access, as the file holds the container password.
        QCOMPARE(int(info.permissions() & 0x0077), 0);
    }

    void readingRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("queryName");
        QTest::addColumn<QVariant>("result");
        // The key's text in the file after construction; a null text: the key is gone.
        QTest::addColumn<QString>("after");

        // The typed parameters turn plain literals into the column types, which the << operator
        // would not do by itself: 5 becomes a QVariant and "0" a QJsonValue.
        const auto row = [](const char* name, const QString& key, const QJsonValue& stored, const char* queryName,
                            const QVariant& result, const QString& after) {
            QTest::newRow(name) << key << stored << QString::fromLatin1(queryName) << result << after;
        };
        // 1 to 100 are accepted, both ends included. Anything else becomes the default 5 and is
        // also corrected in the file.
        row("threads 0", "ThreadCount", "0", "threadCount", 5, "5");
        row("threads 101", "ThreadCount", "101", "threadCount", 5, "5");
        row("threads 1", "ThreadCount", "1", "threadCount", 1, "1");
        row("threads 100", "ThreadCount", "100", "threadCount", 100, "100");
        // 8 is within the range, but a JSON number is not accepted in place of a text, so the
        // default applies.
        row("threads as number", "ThreadCount", 8, "threadCount", 5, "5");
        // The range is 5 MiB (5242880) to 5 GiB (5368709120), both included. One byte outside
        // gives the default of 10 MiB. The upper end does not fit in 32 bits.
        row("chunk below", "ChunkSize", "5242879", "chunkSize", quint64(10485760), "10485760");
        row("chunk above", "ChunkSize", "5368709121", "chunkSize", quint64(10485760), "10485760");
        row("chunk lowest", "ChunkSize", "5242880", "chunkSize", quint64(5242880), "5242880");
        row("chunk highest", "ChunkSize", "5368709120", "chunkSize", quint64(5368709120ULL), "5368709120");
        // 0 is a valid rotation and stays, while a negative number or letters fall back to 3.
        row("rotation 0", "LogsRotateTimeOut", "0", "logsRotateTimeOut", 0, "0");
        row("rotation negative", "LogsRotateTimeOut", "-4", "logsRotateTimeOut", 3, "3");
        row("rotation letters", "LogsRotateTimeOut", "abc", "logsRotateTimeOut", 3, "3");
        // Level names are case-sensitive: "debug" is unknown and becomes High, which is level 2.
        row("level lower case", "LogLevel", "debug", "logLevel", 2, "High");
        row("level Debug", "LogLevel", "Debug", "logLevel", 3, "Debug");
        row("level Disable", "LogLevel", "Disable", "logLevel", 0, "Disable");
        // Of the texts tried for a switch, only "false" turns it off. "TRUE" and "yes" read as
        // true and are rewritten as "true".
        row("cache TRUE", "UseCache", "TRUE", "useCache", true, "true");
        row("cache yes", "UseCache", "yes", "useCache", true, "true");
        row("cache false", "UseCache", "false", "useCache", false, "false");
        row("current dir false", "UseCurrentDir", "false", "useCurrentDir", false, "false");
        row("request size yes", "RequestSize", "yes", "requestSize", true, "true");
        row("request size false", "RequestSize", "false", "requestSize", false, "false");
        row("check update false", "StartCheckUpdate", "false", "startCheckUpdate", false, "false");
        // The last column is "" and not QString(): the key stays in the file with an empty text. A
        // null text would demand that the key be gone.
        row("speed 0", "MaxSpeed", "0", "maxSpeed", QString(), "");
        row("speed -5", "MaxSpeed", "-5", "maxSpeed", QString(), "");
        row("speed letters", "MaxSpeed", "fast", "maxSpeed", QString(), "");
        row("speed 200", "MaxSpeed", "200", "maxSpeed", QStringLiteral("200"), "200");
        // This number fits in 64 bits, but multiplied by 1024 for the limiter it would be about
        // 1.02e20, beyond the 9.2e18 of a qint64.
        row("speed overflowing", "MaxSpeed", "99999999999999999", "maxSpeed", QString(), "");
        row("email", "UserEmail", "me@example.org", "userEmail", QStringLiteral("me@example.org"), "me@example.org");
        row("endpoint kept", "EndpointUpdate", "https://updates.example/", "endpointUpdate",
            QStringLiteral("https://updates.example/"), "https://updates.example/");
        // An empty endpoint is answered with the default, yet the file keeps the empty text. The
        // default is therefore not frozen into the user's file.
        row("endpoint empty", "EndpointUpdate", "", "endpointUpdate", SettingsManager::DefaultEndpointUpdate, "");
        row("report endpoint kept", "EndpointReportIssue", "https://report.example/x.asmx", "endpointReportIssue",
            QStringLiteral("https://report.example/x.asmx"), "https://report.example/x.asmx");
        row("report endpoint empty", "EndpointReportIssue", "", "endpointReportIssue",
            SettingsManager::DefaultEndpointReportIssue, "");
        row("local key kept", "LocalKey", "0C0FFEE0-0000-4000-8000-000000000000", "localKeyText",
            QStringLiteral("0C0FFEE0-0000-4000-8000-000000000000"), "0C0FFEE0-0000-4000-8000-000000000000");
        row("local key empty", "LocalKey", "", "localKeyText", SettingsManager::DefaultLocalKey, "");
        // A text that cannot serve as a key is answered with the decoded default and left in the
        // file as it is, unlike a bad number, which is overwritten.
        row("identifier key unusable", "IdentifierKey", "abc", "identifierKey",
            QByteArray::fromBase64(SettingsManager::DefaultIdentifierKey.toLatin1()), "abc");
        // The empty getter name skips the query, and the null text in the last column demands that
        // construction drop the key.
        row("unknown key", "Colour", "blue", "", QVariant(), QString());
    }

    void readingRules()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        QFETCH(QString, queryName);
        QFETCH(QVariant, result);
        QFETCH(QString, after);

        // The file holds just this one key, so the construction also has to cope with all the
        // others missing.
        writeObject(QJsonObject{{key, stored}});
        SettingsManager settings;
        if (!queryName.isEmpty())
            QCOMPARE(query(settings, queryName), result);
        const QJsonObject file = fileObject();
        // isNull() and not isEmpty(): an empty text is an expected value in several rows.
        if (after.isNull())
            QVERIFY(!file.contains(key));
        else
            QCOMPARE(file.value(key), QJsonValue(after));
        // Every value in the file is a text.
        for (const QJsonValue& value : file)
            QVERIFY(value.isString());
    }

    void speedLimitReachesTheLimiter()
    {
        writeObject(QJsonObject{{"MaxSpeed", "200"}});
        SettingsManager settings;
        // 200 * 1024 = 204800, set by the construction alone with no setter called.
        QCOMPARE(networkLimit(), qint64(204800));
        // An unusable text lifts the former limit; it does not leave 204800 in force.
        settings.setMaxSpeed(QStringLiteral("abc"));
        QCOMPARE(networkLimit(), qint64(0));
        settings.setMaxSpeed(QStringLiteral("100"));
        QCOMPARE(networkLimit(), qint64(102400));
        settings.setMaxSpeed(QString());
        QCOMPARE(networkLimit(), qint64(0));
    }

    void setters()
    {
        SettingsManager settings;
        // 7 is no known level and is stored as "Low", whereas an unknown text in the file reads as
        // "High".
        settings.setLogLevel(7);
        QCOMPARE(fileObject().value("LogLevel").toString(), QStringLiteral("Low"));
        settings.setUserEmail(QStringLiteral("a@b.example"));
        // A getter and a full read follow the setter, to show that neither brings back a state
        // from before the email was set.
        settings.useCache();
        settings.readSettings();
        QCOMPARE(settings.userEmail(), QStringLiteral("a@b.example"));
        settings.setStartCheckUpdate(false);
        settings.threadCount();
        QCOMPARE(settings.startCheckUpdate(), false);
        settings.setThreadCount(9);
        QCOMPARE(settings.threadCount(), 9);
        // The thread count in use stays as it was at construction, while the stored one is already
        // 9. The chunk size below differs: its new value is in use at once.
        QCOMPARE(settings.currentThreadCount(), 5);
        settings.setChunkSize(6291456);
        QCOMPARE(settings.currentChunkSize(), quint64(6291456));
        QCOMPARE(settings.chunkSize(), quint64(6291456));
    }

    // After construction a value stays as written by hand until the next setter.
    void handEditsAreReadByTheRules()
    {
        SettingsManager settings;
        QJsonObject edited = fileObject();
        edited.insert("RequestSize", "yes");
        edited.insert("UseCache", "TRUE");
        writeObject(edited);
        // This one query reads "yes" as true and leaves it in the file, but the same pass rewrites
        // the "TRUE" of UseCache as "true". The two checks below hold both halves of that
        // behaviour.
        QCOMPARE(settings.requestSize(), true);
        QCOMPARE(fileObject().value("RequestSize").toString(), QStringLiteral("yes"));
        QCOMPARE(fileObject().value("UseCache").toString(), QStringLiteral("true"));
    }

    void handEditTakesEffectAtNextQuery()
    {
        SettingsManager settings;
        QJsonObject edited = fileObject();
        edited.insert("ThreadCount", "12");
        writeObject(edited);
        // The manager was built before the edit, so 12 can only come from reading the file again
        // in the getter.
        QCOMPARE(settings.threadCount(), 12);
    }

    void windowStateEntriesMoveIntoTheFile()
    {
        // Both keys also exist in the window state below with other values, and those win: 200
        // replaces 50, and the boolean false replaces "true" as the text "false".
        writeObject(QJsonObject{{"MaxSpeed", "50"}, {"RequestSize", "true"}});
        {
            // The inner scope ends this object's life before the manager is built, so the entries
            // are stored by then.
            QSettings state;
            state.setValue("MaxSpeed", "200");
            state.setValue("RequestSize", false);
            for (const char* key : {"LeftPath", "RightPath", "LeftRootPath", "RightRootPath", "IDLeft", "IDRight"})
                state.setValue(key, "old");
            state.setValue("ShowTabs", true);
        }
        SettingsManager settings;
        QCOMPARE(fileObject().value("MaxSpeed").toString(), QStringLiteral("200"));
        QCOMPARE(fileObject().value("RequestSize").toString(), QStringLiteral("false"));
        QSettings state;
        // The moved entries and the six obsolete ones are gone. ShowTabs belongs to the window
        // state and stays there.
        QCOMPARE(state.allKeys(), QStringList{QStringLiteral("ShowTabs")});
        QCOMPARE(settings.showTabs(), true);
    }

    void windowState()
    {
        SettingsManager settings;
        QVERIFY(!settings.rect().isValid());
        // Panel 0 exists but has no stored width, which gives 0. Panel 2 is out of range, which
        // gives -1.
        QCOMPARE(settings.panelWidth(0), 0);
        QCOMPARE(settings.panelWidth(2), -1);
        QVERIFY(settings.tabs(2).isEmpty());
        settings.setTabs(2, QJsonArray{1});
        settings.setPanelWidth(2, 5);
        // The setters for panel 2 must leave no entry. The filter would also match "ShowTabs" and
        // the tabs of panel 1, so this has to come before setTabs(1, ...).
        QVERIFY(QSettings().allKeys().filter(QStringLiteral("Tabs")).isEmpty());

        TabRecords records;
        const QUuid id = QUuid::createUuid();
        records.insert(0, QStringLiteral("/b"), QStringLiteral("/"), id);
        // Inserting at 0 again pushes "/b" to second place, so the order read back is "/a", "/b".
        records.insert(0, QStringLiteral("/a"), QStringLiteral("/"), id);
        settings.setTabs(1, records.array());
        const QJsonArray tabs = settings.tabs(1);
        QCOMPARE(tabs.size(), 2);
        QCOMPARE(tabs.at(0).toObject().value("PATH").toString(), QStringLiteral("/a"));
        QCOMPARE(tabs.at(1).toObject().value("ID").toString(), id.toString());
        // The second entry's INDEX reads as 0, although its place in the array is 1.
        QCOMPARE(tabs.at(1).toObject().value("INDEX").toDouble(), 0.0);

        settings.setRect(QRect(10, 20, 1100, 700));
        settings.setFullScreen(true);
        settings.setPanelWidth(0, 320);
        SettingsManager again;
        QCOMPARE(again.rect(), QRect(10, 20, 1100, 700));
        QCOMPARE(again.fullScreen(), true);
        QCOMPARE(again.panelWidth(0), 320);
    }

    void writesOnlyOnChange()
    {
        SettingsManager settings;
        // Taken after the construction, which has already written the defaults.
        const ino_t written = inodeOf(settingsFile());
        const QByteArray before = fileBytes(settingsFile());
        settings.threadCount();
        settings.readSettings();
        // Cache use is already true by default, so this sets the same value and must not write.
        // The same holds for the log level below.
        settings.setUseCache(true);
        settings.setLogLevel(settings.logLevel());
        QCOMPARE(inodeOf(settingsFile()), written);
        settings.setUseCache(false);
        // The new file is written while the old one still exists, so the two cannot share an inode
        // number.
        QVERIFY(inodeOf(settingsFile()) != written);
        QVERIFY(fileBytes(settingsFile()) != before);
    }

    void unparsableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{\"ThreadCount\": \"7\",");
        // Valid JSON, but not an object at the top, so it is handled like broken text.
        QTest::newRow("array") << QByteArray("[\"ThreadCount\"]");
    }

    void unparsableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        writeFile(content);
        ConnectionFixtures::LogCapture log;
        SettingsManager settings;
        QCOMPARE(log.matching(QStringLiteral("kept aside as:")).size(), 1);
        const QStringList aside =
            QDir(QFileInfo(settingsFile()).path()).entryList({QStringLiteral("settings.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        // The copy has to match byte for byte, so that the user can still repair it by hand.
        QCOMPARE(fileBytes(QFileInfo(settingsFile()).path() + QLatin1Char('/') + aside.first()), content);
        // The 7 in the broken text is not salvaged; the new file begins with the defaults.
        QCOMPARE(fileObject().value("ThreadCount").toString(), QStringLiteral("5"));
        // By now the file is a good one, so a further read must not put anything aside or log
        // again.
        settings.threadCount();
        QCOMPARE(log.matching(QStringLiteral("kept aside as:")).size(), 1);
    }

    void failedWriteKeepsTheFormerFile()
    {
        {
            SettingsManager settings;
            settings.setUserEmail(QStringLiteral("before@example.org"));
        }
        const QByteArray before = fileBytes(settingsFile());
        QByteArray output;
        // The child works on the same settings file, so its failed write would show up in the
        // comparison below.
        const int code = SkovelTest::runChild(QStringLiteral("write-limited"), {}, 60000, &output);
        QVERIFY2(code == 0, output.constData());
        QCOMPARE(fileBytes(settingsFile()), before);
        // No half-written temporary file is left beside it.
        QCOMPARE(QDir(QFileInfo(settingsFile()).path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("settings.json")});
    }

    void withoutConfigFolderNothingIsWritten()
    {
        QDir().mkpath(QDir::homePath());
        // A plain file where the folder should be makes creating the folder fail, whatever rights
        // the user has.
        QFile blocker(QDir::homePath() + QStringLiteral("/.Pellox"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ConnectionFixtures::LogCapture log;
        SettingsManager settings;
        // The getters still answer with the defaults, and only the setter reports that it could
        // not save.
        QCOMPARE(settings.threadCount(), 5);
        QCOMPARE(settings.useCache(), true);
        settings.setUserEmail(QStringLiteral("x@example.org"));
        QCOMPARE(log.matching(QStringLiteral("User email not saved!")).size(), 1);
        QVERIFY(QFileInfo(QDir::homePath() + QStringLiteral("/.Pellox")).isFile());
    }

    // Many threads at once: every cycle and setter works on one whole object, and a reader
    // of the file only ever sees a complete document.
    void concurrentUseKeepsAWholeObject()
    {
        // The threads' own: one that outlives a failed wait below reaches nothing freed, and
        // the reader ends whatever way the case does.
        struct Shared
        {
            SettingsManager settings;
            std::atomic<bool> done{false};
            std::atomic<int> brokenReads{0};
        };
        const auto shared = std::make_shared<Shared>();
        // A failed check returns from the test early. The guard still stops the reader, which
        // would otherwise loop for ever.
        const auto endReader = qScopeGuard([shared] { shared->done.store(true); });
        SettingsManager& settings = shared->settings;
        // Started only after the manager exists: before the first write the missing file would
        // read as empty and count as broken.
        QThread* reader = QThread::create([shared]() {
            while (!shared->done.load()) {
                const QByteArray bytes = fileBytes(settingsFile());
                if (!QJsonDocument::fromJson(bytes).isObject())
                    shared->brokenReads.fetch_add(1);
            }
        });
        reader->start();

        QList<QThread*> workers;
        for (int t = 0; t < 6; ++t) {
            workers.append(QThread::create([shared, t]() {
                SettingsManager& settings = shared->settings;
                for (int i = 0; i < 60; ++i) {
                    // Shifting by the thread's number gives the six threads different work at the
                    // same i, for example the default branch for t = 2, i = 3. In 60 rounds each
                    // thread takes each branch ten times.
                    switch ((t + i) % 6) {
                    case 0:
                        settings.setUserEmail(QStringLiteral("worker%1@example.org").arg(t));
                        break;
                    case 1:
                        // The largest value is 5242880 + 59 * 1024 = 5303296, still within the
                        // permitted range, so none is replaced by the default.
                        settings.setChunkSize(5242880 + quint64(i) * 1024);
                        break;
                    case 2:
                        // A thread reaches this branch with i always even or always odd: even
                        // threads write true and odd ones false, so the value really changes
                        // between threads.
                        settings.setUseCache(i % 2 == 0);
                        break;
                    case 3:
                        settings.readSettings();
                        settings.currentChunkSize();
                        break;
                    case 4:
                        settings.setRect(QRect(t, i, 1000, 600));
                        settings.rect();
                        break;
                    default:
                        settings.showHidden();
                        settings.maxSpeed();
                        settings.userEmail();
                        break;
                    }
                }
            }));
            workers.last()->start();
        }
        for (QThread* worker : workers) {
            // A thread is deleted only once it has ended. If the wait fails, the test returns and
            // leaves it running on the shared object it co-owns.
            QVERIFY(worker->wait(120000));
            delete worker;
        }
        // Set only after the workers have finished, so that the reader watches the file during all
        // of their writes.
        shared->done.store(true);
        QVERIFY(reader->wait(10000));
        delete reader;

        QCOMPARE(shared->brokenReads.load(), 0);
        const QJsonObject file = fileObject();
        // The nine entries of a first start plus UserEmail. The window rectangle is not stored in
        // this file.
        QCOMPARE(file.size(), 10);
        // Which worker wrote last is open, so only the common beginning is checked. The width
        // below is likewise 1000 in every rectangle written.
        QVERIFY(file.value("UserEmail").toString().startsWith(QStringLiteral("worker")));
        QCOMPARE(settings.rect().width(), 1000);
    }
};

// Connects childMain() to the program, so that the role given to runChild() reaches it and its
// return value comes back as the exit code.
SKOVEL_TEST_MAIN_WITH_CHILD(TestSettingsManager, childMain)

#include "tst_settingsmanager.moc"
