// The start-up clean-up of old log files: ages count calendar days (midnights passed), so
// the time of day never matters; file dates are set with touch -d.

#include "Core/Log/logsrotatemanager.h"
#include "Core/Settings/settingsmanager.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Log::LogsRotateManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

// Returns true only when touch ran and accepted the date: execute waits for the process and gives
// a negative value if it cannot start or crashes. The date is one list argument, so its spaces
// need no quoting.
bool touch(const QString& path, const QString& when)
{
    return QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), when, path}) == 0;
}

} // namespace

// The retention lives in the SettingsManager singleton and carries over between tests, so a test
// that depends on it sets it before calling rotate.
class TestLogsRotateManager : public QObject
{
    Q_OBJECT

private slots:
    void rotate_data()
    {
        QTest::addColumn<int>("retention");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("survives");

        // A file goes once its age in days reaches the retention. Run at noon, the 23:59 file of
        // three days ago is only about 60 hours old, yet it counts as 3 and is removed; 23:59 two
        // days ago counts as 2 and stays.
        QTest::newRow("3: three days ago, just after midnight") << 3 << "a.log" << "00:01 3 days ago" << false;
        QTest::newRow("3: three days ago, just before midnight") << 3 << "a.log" << "23:59 3 days ago" << false;
        QTest::newRow("3: two days ago, late") << 3 << "a.log" << "23:59 2 days ago" << true;
        QTest::newRow("3: yesterday evening") << 3 << "a.log" << "21:00 yesterday" << true;
        QTest::newRow("1: yesterday, just before midnight") << 1 << "a.log" << "23:59 yesterday" << false;
        // With retention 0, a file from today has age 0 and already goes, while one dated tomorrow
        // has age -1 and stays.
        QTest::newRow("0: minutes ago") << 0 << "a.log" << "now" << false;
        QTest::newRow("0: in the future") << 0 << "a.log" << "12:00 tomorrow" << true;
        QTest::newRow("3: far future") << 3 << "a.log" << "12:00 next year" << true;
        // A year is past any retention used here, so only the name can save this file and the
        // hidden one below.
        QTest::newRow("old, not a log") << 0 << "notes.txt" << "1 year ago" << true;
        QTest::newRow("old, hidden") << 0 << ".hidden.log" << "1 year ago" << true;
        QTest::newRow("rolled-out log") << 2 << "log_PelloxSkovel.log20240101120000.log" << "1 year ago" << false;
    }

    void rotate()
    {
        QFETCH(int, retention);
        QFETCH(QString, name);
        QFETCH(QString, when);
        QFETCH(bool, survives);

        SettingsManager::instance().setLogsRotateTimeOut(retention);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Closed before touch, so nothing done through this handle can move the file date
        // afterwards.
        file.close();
        QVERIFY(touch(path, when));

        LogsRotateManager::instance().rotate(folder.path());
        QCOMPARE(QFileInfo::exists(path), survives);
    }

    void folderNamedLikeALogStays()
    {
        // Name and age both qualify for removal, so the entry survives only because it is a
        // folder.
        SettingsManager::instance().setLogsRotateTimeOut(0);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("archive.log")));
        QVERIFY(touch(folder.filePath(QStringLiteral("archive.log")), QStringLiteral("1 year ago")));
        LogsRotateManager::instance().rotate(folder.path());
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("archive.log"))).isDir());
    }

    void missingFolderIsNoError()
    {
        // Nothing is compared: the test passes when rotate returns normally for a path that does
        // not exist.
        LogsRotateManager::instance().rotate(QStringLiteral("/nonexistent/folder/for/logs"));
    }
};

SKOVEL_TEST_MAIN(TestLogsRotateManager)

#include "tst_logsrotatemanager.moc"
