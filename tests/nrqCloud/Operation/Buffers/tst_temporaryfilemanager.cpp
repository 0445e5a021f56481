#include "Operation/Buffers/fakestream.h"
#include "Operation/Buffers/temporaryfilemanager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using NRQ::Cloud::FakeStream;
using NRQ::Cloud::TemporaryFileManager;

namespace {

int modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QBuffer* source(const QByteArray& bytes, QObject* parent)
{
    auto* buffer = new QBuffer(parent);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

QString partFileOf(const TemporaryFileManager& store, const QUuid& id)
{
    const auto entry = store.get(id);
    auto* file = entry ? qobject_cast<QFile*>(entry->file().data()) : nullptr;
    return file ? file->fileName() : QString();
}

} // namespace

class TestTemporaryFileManager : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;

    QString fresh(const QString& name) const { return m_root.filePath(name); }

private slots:
    void folderAndPartFilesArePrivate()
    {
        const QString folder = fresh(QStringLiteral("parts"));
        TemporaryFileManager store(folder, [] { return 4; });
        const auto added = store.tryAdd(5, *source("12345", this));
        QVERIFY2(!added.first.isNull(), qPrintable(added.second));
        QCOMPARE(modeOf(folder), 0700);
        const QString part = partFileOf(store, added.first);
        QVERIFY(part.startsWith(folder + QLatin1Char('/')));
        QCOMPARE(modeOf(part), 0600);
    }

    void ownFolderIsTightened()
    {
        const QString folder = fresh(QStringLiteral("open"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther));
        TemporaryFileManager store(folder, [] { return 1; });
        QVERIFY(store.isReady());
        QCOMPARE(modeOf(folder), 0700);
    }

    void unusableFoldersAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << QStringLiteral("relative");
        QTest::newRow("symbolic link") << QStringLiteral("link");
        QTest::newRow("a file") << QStringLiteral("file");
    }

    void unusableFoldersAreRefused()
    {
        QFETCH(QString, kind);
        QString folder;
        if (kind == QLatin1String("relative")) {
            folder = QStringLiteral("parts/here");
        } else if (kind == QLatin1String("link")) {
            folder = fresh(QStringLiteral("link"));
            QVERIFY(QFile::link(m_root.path(), folder));
        } else if (kind == QLatin1String("file")) {
            folder = fresh(QStringLiteral("plain"));
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        TemporaryFileManager store(folder, [] { return 4; });
        for (int i = 0; i < 2; ++i) {
            const auto added = store.tryAdd(3, *source("abc", this));
            QVERIFY(added.first.isNull());
            QCOMPARE(added.second, QStringLiteral("Error create path for temporary chunks files"));
        }
        QVERIFY(!QDir(QDir::currentPath()).exists(QStringLiteral("parts")));
    }

    void slotsAreLimitedAcrossFilesAndStandIns()
    {
        TemporaryFileManager store(fresh(QStringLiteral("limit")), [] { return 2; });
        const auto first = store.tryAdd(1, *source("a", this));
        QBuffer device;
        device.open(QIODevice::ReadOnly);
        const auto fake = store.tryAddFake(10, &device);
        QVERIFY(!first.first.isNull() && !fake.first.isNull());
        const auto third = store.tryAdd(1, *source("c", this));
        QVERIFY(third.first.isNull());
        QVERIFY(third.second.isEmpty());
        store.remove(fake.first);
        QVERIFY(!store.tryAdd(1, *source("c", this)).first.isNull());
    }

    void shortSourceGivesAShortPositionedFile()
    {
        TemporaryFileManager store(fresh(QStringLiteral("short")), [] { return 4; });
        const auto added = store.tryAdd(10, *source("abcd", this));
        const auto entry = store.get(added.first);
        QVERIFY(entry);
        QCOMPARE(entry->size(), qint64(4));
        QCOMPARE(entry->file()->pos(), qint64(0));
        QCOMPARE(entry->file()->readAll(), QByteArray("abcd"));
        QCOMPARE(QFileInfo(partFileOf(store, added.first)).size(), qint64(4));
    }

    void unknownSizeTakesHeadAndRest()
    {
        TemporaryFileManager store(fresh(QStringLiteral("unknown")), [] { return 4; });
        const auto added = store.tryAdd(-1, *source(QByteArray(70000, 'r'), this), QByteArray("head:"));
        const auto entry = store.get(added.first);
        QVERIFY(entry);
        QCOMPARE(entry->size(), qint64(70005));
        const QByteArray bytes = entry->file()->readAll();
        QVERIFY(bytes.startsWith("head:rrr"));
        QCOMPARE(bytes.size(), 70005);
    }

    void removedEntryTakesItsFileWhenTheLastHolderGoes()
    {
        TemporaryFileManager store(fresh(QStringLiteral("remove")), [] { return 4; });
        const auto added = store.tryAdd(3, *source("abc", this));
        const QString part = partFileOf(store, added.first);
        auto held = store.get(added.first);
        store.remove(added.first);
        QVERIFY(!store.get(added.first));
        QVERIFY(QFile::exists(part));
        held.reset();
        QVERIFY(!QFile::exists(part));
    }

    void cleanUpTakesOnlyWhatTheStoreMade()
    {
        const QString made = fresh(QStringLiteral("made"));
        const QString given = fresh(QStringLiteral("given"));
        QVERIFY(QDir().mkpath(given));
        QFile foreign(given + QStringLiteral("/application-file"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.close();
        {
            TemporaryFileManager ours(made, [] { return 4; });
            TemporaryFileManager theirs(given, [] { return 4; });
            QVERIFY(!ours.tryAdd(1, *source("a", this)).first.isNull());
            QVERIFY(!theirs.tryAdd(1, *source("a", this)).first.isNull());
        }
        QVERIFY(!QFileInfo::exists(made));
        QVERIFY(QFileInfo::exists(given));
        QCOMPARE(QDir(given).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("application-file")});
    }

    void standInOfKnownSizeIsTheDeviceItself()
    {
        TemporaryFileManager store(fresh(QStringLiteral("fake")), [] { return 4; });
        QBuffer device;
        device.setData("12345");
        device.open(QIODevice::ReadOnly);
        const auto added = store.tryAddFake(5000, &device);
        QCOMPARE(store.get(added.first)->size(), qint64(5000));
        QCOMPARE(store.get(added.first)->file().data(), static_cast<QIODevice*>(&device));
        store.remove(added.first);
        QVERIFY(device.isOpen());
    }

    void standInOfUnknownSizeCountsWhatWasRead()
    {
        TemporaryFileManager store(fresh(QStringLiteral("fake0")), [] { return 4; });
        QBuffer device;
        device.setData("0123456789");
        device.open(QIODevice::ReadOnly);
        const auto added = store.tryAddFake(0, &device);
        auto entry = store.get(added.first);
        QCOMPARE(entry->size(), qint64(0));
        QCOMPARE(entry->file()->read(4), QByteArray("0123"));
        QCOMPARE(entry->size(), qint64(4));
        QVERIFY(entry->file()->reset());
        QCOMPARE(entry->size(), qint64(0));
        entry.reset();
        store.remove(added.first);
        // The view closes the caller's device with it, but does not delete it.
        QVERIFY(!device.isOpen());
    }

    void fakeStreamIsReadOnly()
    {
        QBuffer device;
        device.setData("abc");
        FakeStream closedSource(&device);
        QVERIFY(!closedSource.open(QIODevice::WriteOnly));
        QVERIFY(closedSource.open(QIODevice::ReadWrite));
        QVERIFY(device.isOpen());
        QCOMPARE(closedSource.write("xyz", 3), qint64(0));
        QCOMPARE(device.data(), QByteArray("abc"));
        QVERIFY(closedSource.isUnbuffered());
        FakeStream none(nullptr);
        QVERIFY(!none.open(QIODevice::ReadOnly));
    }
};

QTEST_GUILESS_MAIN(TestTemporaryFileManager)
#include "tst_temporaryfilemanager.moc"
