// The application folders: where they are, that they are made private (0700) on first
// use, and that the temporary-files folder under the shared temporary folder is refused
// when any of its levels is a symbolic link or belongs to someone else.

#include "Core/apppaths.h"
#include "Core/editioninfo.h"

#include "../../nrqCloud/Foundation/Connection/connectionfixtures.h"
#include "skoveltest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using NRQ::Skovel::Core::AppPaths;

namespace {

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString companyTemp()
{
    return QDir::tempPath() + QStringLiteral("/Pellox-%1").arg(::geteuid());
}

bool writeFile(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

class TestAppPaths : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir(QDir::homePath() + QStringLiteral("/.Pellox")).removeRecursively();
        QFile::remove(QDir::homePath() + QStringLiteral("/.Pellox"));
        QDir(companyTemp()).removeRecursively();
        QFile::remove(companyTemp());
    }

    void folders_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");

        const QString config = QDir::homePath() + QStringLiteral("/.Pellox/PelloxSkovel");
        QTest::newRow("config") << "config" << config;
        QTest::newRow("logs") << "logs" << config + QStringLiteral("/Logs/");
        QTest::newRow("certs") << "certs" << config + QStringLiteral("/Certs");
        QTest::newRow("cache") << "cache" << config + QStringLiteral("/Cache/");
        QTest::newRow("temporary") << "temporary" << companyTemp() + QStringLiteral("/PelloxSkovel/TemporaryFiles/");
    }

    void folders()
    {
        QFETCH(QString, query);
        QFETCH(QString, expected);

        const AppPaths paths;
        const QString path = query == "config"  ? paths.configPath()
                             : query == "logs"  ? paths.logPath()
                             : query == "certs" ? paths.certsPath()
                             : query == "cache" ? paths.cachePath()
                                                : paths.temporaryFilesPath();
        QCOMPARE(path, expected);
        QVERIFY(QFileInfo(path).isDir());
        // Every level the query made is the user's alone.
        QString level = path;
        if (level.endsWith(QLatin1Char('/')))
            level.chop(1);
        const QString base = query == "temporary" ? QDir::tempPath() : QDir::homePath();
        while (level != base) {
            QCOMPARE(modeOf(level), 0700);
            level = QFileInfo(level).path();
        }
    }

    void certificateFiles()
    {
        const AppPaths paths;
        QCOMPARE(paths.trustedCertificatesFile(), paths.certsPath() + QStringLiteral("/trustedCerts.pem"));
        QCOMPARE(paths.caCertificatesFile(), paths.certsPath() + QStringLiteral("/.cacerts.pem"));
        QCOMPARE(paths.pluginPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/"));
    }

    void existingFolderKeepsItsContent()
    {
        const AppPaths paths;
        QVERIFY(writeFile(paths.logPath() + QStringLiteral("old.log"), "kept"));
        QVERIFY(paths.logPath().endsWith(QStringLiteral("/Logs/")));
        QFile file(paths.logPath() + QStringLiteral("old.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }

    void looseModesAreTightened()
    {
        const AppPaths paths;
        const QString config = paths.configPath();
        QVERIFY(QFile::setPermissions(config, QFileDevice::Permissions(0x7755)));
        QCOMPARE(paths.configPath(), config);
        QCOMPARE(modeOf(config), 0700);
    }

    void plainFileInPlaceOfFolder()
    {
        QVERIFY(writeFile(QDir::homePath() + QStringLiteral("/.Pellox/PelloxSkovel/Certs")));
        ConnectionFixtures::LogCapture log;
        const AppPaths paths;
        QCOMPARE(paths.certsPath(), QString());
        QCOMPARE(log.matching(QStringLiteral("Error on create certs folder path:")).size(), 1);
        QCOMPARE(paths.trustedCertificatesFile(), QString());
        QCOMPARE(paths.caCertificatesFile(), QString());
    }

    void refusedTemporaryLevels_data()
    {
        QTest::addColumn<QString>("level");

        QTest::newRow("company folder") << QString();
        QTest::newRow("application folder") << QStringLiteral("/PelloxSkovel");
        QTest::newRow("TemporaryFiles") << QStringLiteral("/PelloxSkovel/TemporaryFiles");
    }

    // Someone who prepared a link in the shared temporary folder must not get our files, nor
    // have their target emptied by the start-up clean-up.
    void refusedTemporaryLevels()
    {
        QFETCH(QString, level);

        QTemporaryDir target;
        QVERIFY(writeFile(target.path() + QStringLiteral("/precious.txt")));
        const QString link = companyTemp() + level;
        QDir().mkpath(QFileInfo(link).path());
        if (!level.isEmpty())
            QVERIFY(QFile::setPermissions(companyTemp(), QFileDevice::Permissions(0x7700)));
        QVERIFY(QFile::link(target.path(), link));

        ConnectionFixtures::LogCapture log;
        const AppPaths paths;
        QCOMPARE(paths.temporaryFilesPath(), QString());
        QCOMPARE(log.matching(QStringLiteral("Error on create TemporaryFiles folder path:")).size(), 1);
        paths.clearTemporaryFiles();
        QVERIFY(QFileInfo::exists(target.path() + QStringLiteral("/precious.txt")));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void foreignCompanyFolderIsRefused()
    {
        QVERIFY(QDir().mkpath(companyTemp()));
        // Only root can hand a folder to another user.
        // CI runs as root: there the case must run, never skip.
        if (::geteuid() != 0 && qgetenv("CI") == "true")
            QFAIL("needs root to give the folder to another user");
        if (::geteuid() != 0)
            QSKIP("needs root to give the folder to another user");
        QCOMPARE(::chown(QFile::encodeName(companyTemp()).constData(), 65534, 65534), 0);
        const AppPaths paths;
        QCOMPARE(paths.temporaryFilesPath(), QString());
    }

    void clearTemporaryFiles()
    {
        const AppPaths paths;
        const QString folder = paths.temporaryFilesPath();
        QVERIFY(writeFile(folder + QStringLiteral("a.part_1")));
        QVERIFY(writeFile(folder + QStringLiteral("sub/deeper/b.part_2")));
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.path() + QStringLiteral("/kept.txt")));
        QVERIFY(QFile::link(outside.path(), folder + QStringLiteral("link")));

        paths.clearTemporaryFiles();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(outside.path() + QStringLiteral("/kept.txt")));
        // The next query makes it again.
        QCOMPARE(paths.temporaryFilesPath(), folder);
        QVERIFY(QDir(folder).isEmpty());
    }

    void clearWithoutFolderLeavesNothing()
    {
        const AppPaths paths;
        paths.clearTemporaryFiles();
        QVERIFY(!QFileInfo::exists(companyTemp() + QStringLiteral("/PelloxSkovel/TemporaryFiles")));
    }

    void concurrentQueriesAllSucceed()
    {
        QList<QString> results;
        std::mutex mutex;
        QThreadPool pool;
        for (int i = 0; i < 16; ++i) {
            pool.start(QRunnable::create([&]() {
                const QString path = AppPaths().logPath();
                std::lock_guard<std::mutex> locker(mutex);
                results.append(path);
            }));
        }
        pool.waitForDone();
        QCOMPARE(results.size(), 16);
        QCOMPARE(results.count(QDir::homePath() + QStringLiteral("/.Pellox/PelloxSkovel/Logs/")), 16);
    }
};

SKOVEL_TEST_MAIN(TestAppPaths)

#include "tst_apppaths.moc"
