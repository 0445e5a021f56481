// The event journal: at most 1000 records, the newest kept; the records that can be
// continued (a cancelled multipart upload of an unchanged file to a known account);
// dropping resume data; appends and drops from two threads that lose nothing; damaged
// content kept aside before it is written over; what another writer put in the file between
// two appends is what the next append builds on; the records still there after a restart;
// the queue's interrupted rows rebuilt from it; Clear keeps what resumes need out of the
// history; a window without its session lock leaves the others nothing to take.

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/processsession.h"
#include "Core/resumestore.h"
#include "Models/queueitem.h"

#include "skoveltest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include <cstdio>
#include <utime.h>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::ProcessSession;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

const QString AccountId = QStringLiteral("{6f1c2a40-1d8e-4a43-9a55-3f4b1f0e7a11}");

QJsonObject makeEvent(int number, const QString& status = QStringLiteral("Success"))
{
    return QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                       {EventRecord::Path, QStringLiteral("/file%1").arg(number)},
                       {EventRecord::Status, status},
                       {EventRecord::Type, QStringLiteral("copy")}};
}

QJsonArray events(int count)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(makeEvent(i));
    return records;
}

bool writeJournal(const QByteArray& content)
{
    QFile file(EventManager::filePath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QString fileDate(const QString& path)
{
    return QFileInfo(path).lastModified().toString(EventRecord::DateFormat);
}

// A cancelled upload record with resume data for the file.
QJsonObject resumable(const QString& path)
{
    QJsonObject record = makeEvent(0, QStringLiteral("Cancel"));
    record.insert(EventRecord::Path, path);
    record.insert(EventRecord::UploadInfo, QStringLiteral("upload-1"));
    record.insert(EventRecord::UploadSize, QStringLiteral("1024"));
    record.insert(EventRecord::CloudId, AccountId);
    record.insert(EventRecord::CloudPath, QStringLiteral("bucket/file"));
    record.insert(EventRecord::DateModified, fileDate(path));
    return record;
}

// Role "count": prints how many records the journal holds. Role "hold": prints its
// session id and holds it until its standard input ends. Role "lockless <file>": writes
// ahead and records a cancelled upload of the file as a window does, prints "ready" and
// whether it holds its session lock, and waits for its standard input to end.
int childMain(const QString& role)
{
    if (role == QLatin1String("count")) {
        std::printf("%d\n", int(EventManager::instance().load().size()));
        return 0;
    }
    if (role == QLatin1String("hold")) {
        std::printf("session %s\n", qPrintable(ProcessSession::currentId()));
    } else if (role == QLatin1String("lockless") && QCoreApplication::arguments().size() > 1) {
        const QString path = QCoreApplication::arguments().at(1);
        QJsonObject ahead = resumable(path);
        ahead.insert(EventRecord::UploadInfo, QStringLiteral("upload-ahead"));
        NRQ::Skovel::Core::ResumeStore::instance().write(ahead);
        EventManager::instance().appendEvent(resumable(path));
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        std::printf("ready %d\n", ProcessSession::isHeld() ? 1 : 0);
    } else {
        return 2;
    }
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Starts a child with the role; its first line of output once it printed it.
QByteArray startChild(QProcess& child, const QString& role, const QStringList& arguments = QStringList())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(SkovelTest::childVariable()), role);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(10000))
        return QByteArray();
    QByteArray output;
    while (!output.contains('\n')) {
        if (!child.waitForReadyRead(60000))
            return QByteArray();
        output += child.readAllStandardOutput();
    }
    return output.left(output.indexOf('\n'));
}

} // namespace

class EventManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(AccountManager::instance());
        QJsonObject stored{{"Name", "Store"},        {"CloudId", AccountId},
                           {"CloudType", "S3Compatible"}, {"DefaultPath", ""},
                           {"AccessKey", "ak"},      {"SecretKey", QString::fromLatin1(Account::encryptPassword("sk"))}};
        QVERIFY(AccountManager::instance()->addAccount(Account::fromStored(stored)));
        QVERIFY(m_files.isValid());
    }

    void init() { QVERIFY(EventManager::instance().save(QJsonArray())); }

    void freshProfile()
    {
        QFile::remove(EventManager::filePath());
        EventManager& journal = EventManager::instance();
        journal.clearLoaded();
        QVERIFY(journal.load().isEmpty());
        QVERIFY(QFileInfo::exists(EventManager::filePath()));
        QVERIFY(journal.errors().isEmpty());
        QVERIFY(journal.interruptedUploads().isEmpty());
    }

    void limit_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("firstKept");
        QTest::newRow("999 records") << 999 << 0;
        QTest::newRow("1000 records") << 1000 << 1;
        QTest::newRow("1500 records") << 1500 << 501;
    }

    void limit()
    {
        QFETCH(int, before);
        QFETCH(int, firstKept);
        EventManager& journal = EventManager::instance();
        QVERIFY(journal.save(events(before)));
        QSignalSpy added(&journal, &EventManager::addEvent);
        const QJsonObject newest = makeEvent(9999);
        journal.appendEvent(newest);
        QCOMPARE(added.size(), 1);
        const QJsonArray records = journal.load();
        QCOMPARE(records.size(), qMin(before + 1, EventManager::Limit));
        QCOMPARE(records.first().toObject().value(EventRecord::Path).toString(), QStringLiteral("/file%1").arg(firstKept));
        QCOMPARE(records.last().toObject(), newest);
    }

    void continuation_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("offered");
        QTest::newRow("unchanged file") << "" << true;
        QTest::newRow("file changed later the same day") << "same day" << true;
        QTest::newRow("file changed on another day") << "other day" << false;
        QTest::newRow("file deleted") << "deleted" << false;
        QTest::newRow("account removed") << "unknown account" << false;
        QTest::newRow("no upload id") << "no upload id" << false;
        QTest::newRow("failed, not cancelled") << "error" << false;
    }

    void continuation()
    {
        QFETCH(QString, change);
        QFETCH(bool, offered);
        const QString path = m_files.path() + QStringLiteral("/upload.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("data");
        file.close();
        const QDateTime noon(QDate::currentDate(), QTime(12, 0));
        struct utimbuf times;
        times.actime = times.modtime = static_cast<time_t>(noon.toSecsSinceEpoch());
        QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
        QJsonObject record = resumable(path);
        if (change == QLatin1String("same day"))
            times.modtime = static_cast<time_t>(noon.addSecs(3600).toSecsSinceEpoch());
        else if (change == QLatin1String("other day"))
            times.modtime = static_cast<time_t>(noon.addDays(-3).toSecsSinceEpoch());
        ::utime(QFile::encodeName(path).constData(), &times);
        if (change == QLatin1String("deleted"))
            QFile::remove(path);
        if (change == QLatin1String("unknown account"))
            record.insert(EventRecord::CloudId, QUuid::createUuid().toString());
        if (change == QLatin1String("no upload id"))
            record.remove(EventRecord::UploadInfo);
        if (change == QLatin1String("error"))
            record.insert(EventRecord::Status, QStringLiteral("Error"));

        EventManager& journal = EventManager::instance();
        journal.appendEvent(record);
        const QJsonArray interrupted = journal.interruptedUploads();
        QCOMPARE(interrupted.size(), offered ? 1 : 0);
        // A changed or deleted file's upload is aborted; a failed abort is reported in its own record.
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        int failures = 0;
        for (const QJsonValue& value : journal.errors())
            failures += value.toObject().value(EventRecord::Id) == record.value(EventRecord::Id) ? 1 : 0;
        QCOMPARE(failures, change == QLatin1String("error") ? 1 : 0);

        // The queue's interrupted rows follow the journal.
        journal.restoreInterruptedUploads();
        QueueOperationManager* queue = QueueOperationManager::instance();
        QCOMPARE(queue->interruptedItems().size(), offered ? 1 : 0);
        if (offered) {
            auto* row = queue->interruptedItems().first();
            QCOMPARE(row->globalId(), QUuid(record.value(EventRecord::Id).toString()));
            QVERIFY(row->isInterrupted());
            // Offered here, the record is this process's from now on.
            QJsonObject claimed = record;
            claimed.insert(EventRecord::Session, ProcessSession::currentId());
            QCOMPARE(row->uploadInfo(), QJsonArray{claimed});
        }
        queue->clearInterruptedItems();
    }

    void dropResumeData()
    {
        const QString path = m_files.path() + QStringLiteral("/drop.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        EventManager& journal = EventManager::instance();
        QJsonObject shared = resumable(path);
        QJsonObject twin = resumable(path);
        twin.insert(EventRecord::Id, shared.value(EventRecord::Id));
        const QJsonObject other = resumable(path);
        QVERIFY(journal.save(QJsonArray{shared, twin, other}));

        journal.dropResumeData(QUuid::createUuid());
        QCOMPARE(journal.load(), (QJsonArray{shared, twin, other}));
        journal.dropResumeData(QUuid(shared.value(EventRecord::Id).toString()));
        QJsonArray records = journal.load();
        QVERIFY(!records.at(0).toObject().contains(EventRecord::UploadInfo));
        QVERIFY(!records.at(1).toObject().contains(EventRecord::CloudPath));
        QCOMPARE(records.at(2).toObject(), other);
        journal.dropAllResumeData();
        records = journal.load();
        for (const QJsonValue& value : records) {
            for (const QLatin1String& key : {EventRecord::UploadInfo, EventRecord::UploadSize, EventRecord::CloudId,
                                             EventRecord::CloudPath, EventRecord::DateModified})
                QVERIFY(!value.toObject().contains(key));
        }
        QCOMPARE(records.size(), 3);
    }

    void clearHistoryKeepsLoadedErrors()
    {
        EventManager& journal = EventManager::instance();
        journal.appendEvent(makeEvent(1, QStringLiteral("Error")));
        QCOMPARE(journal.errors().size(), 1);
        QVERIFY(journal.clearHistory());
        QCOMPARE(journal.errors().size(), 1);
        journal.clearLoaded();
        QCOMPARE(journal.errors().size(), 0);
    }

    // Clear empties the history, yet every record with resume data stays as it was, this
    // window's and one of another window that runs: both can still be continued or aborted.
    void clearKeepsWhatResumesNeed()
    {
        const QString path = m_files.path() + QStringLiteral("/kept.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("data") == 4);
        file.close();
        QProcess other;
        const QByteArray line = startChild(other, QStringLiteral("hold"));
        QVERIFY2(line.startsWith("session "), line.constData());
        QJsonObject othersUpload = resumable(path);
        othersUpload.insert(EventRecord::Session, QString::fromLatin1(line.mid(8)));
        QJsonObject ownUpload = resumable(path);
        ownUpload.insert(EventRecord::Session, ProcessSession::currentId());
        QJsonObject cancelledSmall = makeEvent(3, QStringLiteral("Cancel"));
        EventManager& journal = EventManager::instance();
        QVERIFY(journal.save(QJsonArray{makeEvent(1), ownUpload, makeEvent(2, QStringLiteral("Error")), othersUpload,
                                        cancelledSmall}));

        QVERIFY(journal.clearHistory());
        QCOMPARE(journal.history(), QJsonArray());
        QJsonArray kept;
        for (QJsonObject record : {ownUpload, othersUpload}) {
            record.insert(EventRecord::Cleared, true);
            kept.append(record);
        }
        QCOMPARE(journal.load(), kept);
        journal.clearLoaded();
        QVERIFY(journal.errors().isEmpty());
        // This window's own is still offered; the other window's once it ended.
        QJsonArray offered = journal.interruptedUploads();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().toObject().value(EventRecord::Id), ownUpload.value(EventRecord::Id));
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(journal.interruptedUploads().size(), 2);
        QCOMPARE(journal.history(), QJsonArray());

        // Continued or dropped, a kept record has nothing left to keep it.
        journal.dropResumeData(QUuid(ownUpload.value(EventRecord::Id).toString()));
        const QJsonArray left = journal.load();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().toObject().value(EventRecord::Id), othersUpload.value(EventRecord::Id));
        // A record added after the Clear is in the history.
        const QJsonObject later = makeEvent(4);
        journal.appendEvent(later);
        QCOMPARE(journal.history(), QJsonArray{later});
    }

    // A full journal whose oldest record is the cancelled upload of another window that
    // runs: that window's upload stays its own, and the next oldest record goes instead.
    void fullJournalKeepsAnotherWindowsUpload()
    {
        const QString path = m_files.path() + QStringLiteral("/others.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("data") == 4);
        file.close();
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QFile::remove(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath());
        QProcess other;
        const auto ended = qScopeGuard([&other] {
            other.closeWriteChannel();
            other.waitForFinished(30000);
        });
        const QByteArray line = startChild(other, QStringLiteral("hold"));
        QVERIFY2(line.startsWith("session "), line.constData());
        QJsonObject othersUpload = resumable(path);
        othersUpload.insert(EventRecord::Session, QString::fromLatin1(line.mid(8)));
        QJsonArray records{othersUpload};
        const QJsonArray rest = events(EventManager::Limit - 1);
        for (const QJsonValue& value : rest)
            records.append(value);
        EventManager& journal = EventManager::instance();
        QVERIFY(journal.save(records));

        const QJsonObject added = makeEvent(EventManager::Limit);
        journal.appendEvent(added);
        const QJsonArray after = journal.load();
        QCOMPARE(after.size(), EventManager::Limit);
        QCOMPARE(after.first().toObject(), othersUpload);
        QCOMPARE(after.at(1).toObject(), rest.at(1).toObject());
        QCOMPARE(after.last().toObject(), added);
        // Nothing of it was handed to an abort.
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QFile kept(NRQ::Skovel::Core::Operation::AbandonedUploads::filePath());
        QVERIFY(!kept.exists());
    }

    // A window whose session lock cannot be taken (a file where the sessions folder
    // belongs) while another runs: the other finds nothing of its uploads to adopt or
    // offer, since nothing of them names a session it could take for an ended one.
    void windowWithoutSessionLockLeavesNothingToTake()
    {
        const QString path = m_files.path() + QStringLiteral("/lockless.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("data") == 4);
        file.close();
        EventManager& journal = EventManager::instance();
        QVERIFY(journal.interruptedUploads().isEmpty());
        // This process's lock stays held in the folder moved aside.
        const QString sessions = ProcessSession::folderPath();
        const QString aside = sessions + QStringLiteral(".aside");
        QVERIFY(ProcessSession::isHeld());
        QVERIFY(QDir().rename(sessions, aside));
        {
            QFile blocker(sessions);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcess lockless;
        const QByteArray line = startChild(lockless, QStringLiteral("lockless"), {path});
        QVERIFY(QFile::remove(sessions));
        QVERIFY(QDir().rename(aside, sessions));
        QCOMPARE(line, QByteArray("ready 0"));

        QCOMPARE(journal.interruptedUploads(), QJsonArray());
        journal.restoreInterruptedUploads();
        QVERIFY(QueueOperationManager::instance()->interruptedItems().isEmpty());
        QVERIFY(NRQ::Skovel::Core::ResumeStore::instance().all().isEmpty());
        for (const QJsonValue& value : journal.load())
            QVERIFY(value.toObject().value(EventRecord::UploadInfo).toString().isEmpty());
        lockless.closeWriteChannel();
        QVERIFY(lockless.waitForFinished(30000));
        QCOMPARE(lockless.exitCode(), 0);
    }

    void twoThreadsLoseNothing()
    {
        EventManager& journal = EventManager::instance();
        const QString path = m_files.path() + QStringLiteral("/both.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QJsonArray start;
        for (int i = 0; i < 50; ++i)
            start.append(resumable(path));
        QVERIFY(journal.save(start));
        // One thread appends while the other drops resume data record by record.
        QFuture<void> appends = QtConcurrent::run([&journal] {
            for (int i = 0; i < 200; ++i)
                journal.appendEvent(makeEvent(i));
        });
        QFuture<void> drops = QtConcurrent::run([&journal, start] {
            for (const QJsonValue& value : start)
                journal.dropResumeData(QUuid(value.toObject().value(EventRecord::Id).toString()));
        });
        appends.waitForFinished();
        drops.waitForFinished();
        const QJsonArray records = journal.load();
        QCOMPARE(records.size(), 250);
        for (const QJsonValue& value : records)
            QVERIFY(!value.toObject().contains(EventRecord::UploadInfo));
    }

    void damagedJournalIsKeptAside()
    {
        const QByteArray damaged("[{\"ID\": broken");
        QVERIFY(writeJournal(damaged));
        EventManager& journal = EventManager::instance();
        QVERIFY(journal.load().isEmpty());
        journal.appendEvent(makeEvent(1));
        QCOMPARE(journal.load().size(), 1);
        bool kept = false;
        const QFileInfo info(EventManager::filePath());
        for (const QFileInfo& entry : QDir(info.path()).entryInfoList(QDir::Files)) {
            if (entry.fileName() != info.fileName() && entry.fileName().startsWith(info.fileName())) {
                QFile copy(entry.filePath());
                QVERIFY(copy.open(QIODevice::ReadOnly));
                kept = kept || copy.readAll() == damaged;
            }
        }
        QVERIFY(kept);
    }

    void anotherWritersJournalIsBuiltOn_data()
    {
        QTest::addColumn<bool>("sameSize");
        QTest::newRow("other size") << false;
        // Rewritten in place at once: the file's size and time may tell nothing.
        QTest::newRow("same size") << true;
    }

    void anotherWritersJournalIsBuiltOn()
    {
        QFETCH(bool, sameSize);
        EventManager& journal = EventManager::instance();
        journal.appendEvent(makeEvent(1));
        journal.appendEvent(makeEvent(2));
        QFile file(EventManager::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QJsonArray other = QJsonDocument::fromJson(written).array();
        QJsonObject changed = other.at(0).toObject();
        // One path of as many characters, or a record more.
        changed.insert(EventRecord::Path, QStringLiteral("/fileX"));
        other.replace(0, changed);
        if (!sameSize)
            other.append(makeEvent(7));
        const QByteArray replaced = QJsonDocument(other).toJson(QJsonDocument::Indented);
        QCOMPARE(replaced.size() == written.size(), sameSize);
        QVERIFY(writeJournal(replaced));

        journal.appendEvent(makeEvent(3));
        const QJsonArray records = journal.load();
        QCOMPARE(records.size(), other.size() + 1);
        QCOMPARE(records.at(0).toObject().value(EventRecord::Path).toString(), QStringLiteral("/fileX"));
        QCOMPARE(records.last().toObject().value(EventRecord::Path).toString(), QStringLiteral("/file3"));
    }

    void recordsSurviveARestart()
    {
        EventManager& journal = EventManager::instance();
        for (int i = 0; i < 3; ++i)
            journal.appendEvent(makeEvent(i));
        QByteArray output;
        QCOMPARE(SkovelTest::runChild(QStringLiteral("count"), {}, 60000, &output), 0);
        QCOMPARE(output.trimmed().split('\n').last(), QByteArray("3"));
    }

private:
    QTemporaryDir m_files;
};

SKOVEL_TEST_MAIN_WITH_CHILD(EventManagerTest, childMain)
#include "tst_eventmanager.moc"
