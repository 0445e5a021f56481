// Moving to the trash in a temporary XDG_DATA_HOME: every selected file and folder lands
// in Trash/files with its .trashinfo record, the call returns before the work is done, and
// a path that is gone does not stop the others; a data folder not made yet is made first
// instead of the trash landing in the working folder.

#include "Core/Operation/movetotrash.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Operation::MoveToTrash;

// Both tests point XDG_DATA_HOME at a folder of their own before they build a MoveToTrash, then
// look for the result under that folder's Trash. The files to trash are made under the home folder
// too, normally on the same file system as that trash. Each test waits for the returned future
// before it checks anything, as the move may still be running until then.
class MoveToTrashTest : public QObject
{
    Q_OBJECT

private slots:
    void trashesTheSelection()
    {
        QTemporaryDir data(QDir::homePath() + QStringLiteral("/data-XXXXXX"));
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        QTemporaryDir work(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(work.isValid());
        const QString file = work.path() + QStringLiteral("/a file.txt");
        const QString folder = work.path() + QStringLiteral("/folder");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("content");
        out.close();

        // The path that was never made comes first, so the file and the folder are only trashed if
        // its failure does not end the run. Each pair is a size and a path: "content" has 7 bytes,
        // and the folder is given 0.
        MoveToTrash trash({{7, work.path() + QStringLiteral("/gone")}, {7, file}, {0, folder}});
        QFuture<void> done = trash.run();
        done.waitForFinished();

        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!QFileInfo::exists(folder));
        const QString trashFolder = data.path() + QStringLiteral("/Trash");
        QFile kept(trashFolder + QStringLiteral("/files/a file.txt"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("content"));
        QVERIFY(QFileInfo(trashFolder + QStringLiteral("/files/folder/inner")).isDir());
        // The record is read as an INI file: "Trash Info/Path" is the key Path in the section
        // [Trash Info].
        QSettings info(trashFolder + QStringLiteral("/info/a file.txt.trashinfo"), QSettings::IniFormat);
        QVERIFY(info.value(QStringLiteral("Trash Info/Path")).toString().endsWith(QStringLiteral("a file.txt")));
        QVERIFY(QFileInfo::exists(trashFolder + QStringLiteral("/info/folder.trashinfo")));
    }

    void dataFolderNotMadeYet()
    {
        QTemporaryDir base(QDir::homePath() + QStringLiteral("/fresh-XXXXXX"));
        QVERIFY(base.isValid());
        // Only the base exists; three levels below it are missing, so setting up the trash has to
        // create them all.
        const QString data = base.path() + QStringLiteral("/not/made/yet");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QTemporaryDir work(QDir::homePath() + QStringLiteral("/work-XXXXXX"));
        QVERIFY(work.isValid());
        const QString previous = QDir::currentPath();
        // The working folder is an otherwise known place, so a trash built from a relative path
        // would show up in it as "files" and "info".
        QVERIFY(QDir::setCurrent(work.path()));
        const QString file = work.path() + QStringLiteral("/note.txt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();

        MoveToTrash trash({{0, file}});
        trash.run().waitForFinished();
        // Set back only after the move has finished, and before the checks below, since a failing
        // QVERIFY returns from the test at once.
        QDir::setCurrent(previous);

        QVERIFY(QFileInfo::exists(data + QStringLiteral("/Trash/files/note.txt")));
        QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("/files")));
        QVERIFY(!QFileInfo::exists(work.path() + QStringLiteral("/info")));
    }
};

SKOVEL_TEST_MAIN(MoveToTrashTest)
#include "tst_movetotrash.moc"
