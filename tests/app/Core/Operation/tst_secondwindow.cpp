// test-peers: swift moto
// test-labels: slow
//
// Two windows of one user on one settings folder: a child process (the first window)
// uploads to Swift's s3api and holds its upload after a part, or cancels it there and
// stays up with the resume data in the journal. This process (the second window) starts,
// opens its queue and declines the question after a copy window: it offers nothing and
// aborts nothing, and the provider still lists the first window's upload. Once the first
// window is killed, this one offers the upload and continues it: no stored part is sent
// again and the object equals the file.
// Clear in the history, in either window, keeps a cancelled upload that can be continued:
// it is offered and continued to the file's bytes, and no longer shown in the history.
// A first window that cannot take its session lock (a file stands where the sessions
// folder belongs) uploads all the same; once it cancelled the upload after a stored part
// it leaves the second nothing of it to offer, and aborts that upload itself.

#include "crashtestsupport.h"

#include "Core/processsession.h"
#include "GUI/Report/reportdialog.h"

#include <QLabel>

using namespace CrashTest;
using NRQ::Skovel::Core::ProcessSession;

namespace {

// Role "clear": Clear in another window's history. The other roles: the first window.
int secondWindowChild(const QString& role)
{
    if (role == QLatin1String("clear"))
        return EventManager::instance().clearHistory() ? 0 : 1;
    return childMain(role);
}

QString lastStatusOf(const QString& file)
{
    QString status;
    for (const QJsonValue& value : EventManager::instance().load()) {
        if (value.toObject().value(EventRecord::Path).toString() == file)
            status = value.toObject().value(EventRecord::Status).toString();
    }
    return status;
}

// Whether the child printed the line before it ended or the time ran out.
bool waitForLine(QProcess& child, const QByteArray& line)
{
    QByteArray output;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 180000 && child.state() == QProcess::Running) {
        output += child.readAllStandardOutput();
        if (output.contains(line))
            return true;
        child.waitForReadyRead(200);
    }
    qWarning() << "the child never said" << line << output << child.readAllStandardError().right(3000);
    return false;
}

} // namespace

class SecondWindowTest : public Fixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpPeers(); }
    void init() { startCase(); }
    void cleanupTestCase() { stopManager(); }

    void runningWindowsUploadIsLeftAlone_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("held upload, written ahead") << "upload";
        QTest::newRow("cancelled row, in the journal") << "cancel";
    }

    void runningWindowsUploadIsLeftAlone()
    {
        QFETCH(QString, role);
        const QString kind = QStringLiteral("swift");
        const QString file = m_source + QStringLiteral("/shared.big");
        // More parts than the child keeps in flight when it cancels.
        const int parts = Parts + 2;
        const QByteArray content = randomBytes((parts - 1) * Chunk + Chunk / 3);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/shared.big").arg(m_case);
        QProcess first;
        QString uploadId;
        QVERIFY(startHolding(first, role, kind, file, 1, &uploadId));
        QVERIFY(!uploadId.isEmpty());

        // The second window: its start, its queue window, and No to the question after a copy.
        EventManager& journal = EventManager::instance();
        QCOMPARE(journal.interruptedUploads().size(), 0);
        journal.restoreInterruptedUploads();
        QVERIFY(QueueOperationManager::instance()->interruptedItems().isEmpty());
        journal.abandonAllResumeData();
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QCOMPARE(keptAborts(), QJsonArray());
        QCOMPARE(unfinishedUploads(kind, key), QStringList{uploadId});
        QCOMPARE(uploadIdOf(file), uploadId);

        // The first window ends.
        bool killed = false;
        const QList<int> before = kill(first, kind, file, uploadId, &killed);
        QVERIFY(killed);
        QVERIFY(!before.isEmpty());
        CountingConnection::reset();
        const QJsonArray offered = journal.interruptedUploads();
        QCOMPARE(offered.size(), 1);
        journal.restoreInterruptedUploads();
        QueueOperationManager::instance()->continueInterrupted(
            QUuid(offered.first().toObject().value(EventRecord::Id).toString()));
        QVERIFY(waitForRecords(2));
        const QJsonObject last = journal.load().last().toObject();
        QCOMPARE(last.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));

        QList<int> all = before;
        for (quint64 part : CountingConnection::snapshot().partsSent) {
            QVERIFY2(!before.contains(int(part)), qPrintable(QStringLiteral("part %1 sent twice").arg(part)));
            all.append(int(part));
        }
        std::sort(all.begin(), all.end());
        QList<int> expected;
        for (int i = 1; i <= parts; ++i)
            expected.append(i);
        QCOMPARE(all, expected);
        QCOMPARE(objectDigest(kind, key), sha256(content));
        QCOMPARE(settledUploads(kind, key, {}), QStringList());
    }

    void clearKeepsCancelledUploads_data()
    {
        QTest::addColumn<QString>("clearing");
        QTest::newRow("another window clears this one's") << "other";
        QTest::newRow("this window clears its own") << "own";
        QTest::newRow("this window clears while the other holds it") << "held";
    }

    void clearKeepsCancelledUploads()
    {
        QFETCH(QString, clearing);
        const QString kind = QStringLiteral("swift");
        const QString file = m_source + QStringLiteral("/kept.big");
        const QByteArray content = randomBytes((Parts + 1) * Chunk + Chunk / 3);
        QVERIFY(writeFile(file, content));
        const QString key = QStringLiteral("case%1/kept.big").arg(m_case);
        QProcess first;
        QString uploadId;
        QVERIFY(startHolding(first, QStringLiteral("cancel"), kind, file, 1, &uploadId));
        QVERIFY(!uploadId.isEmpty());
        EventManager& journal = EventManager::instance();
        if (clearing == QLatin1String("held")) {
            QVERIFY(journal.clearHistory());
            QCOMPARE(uploadIdOf(file), uploadId);
            QCOMPARE(journal.interruptedUploads().size(), 0);
        }
        bool killed = false;
        QVERIFY(!kill(first, kind, file, uploadId, &killed).isEmpty());
        QVERIFY(killed);
        // Offered here from now on: the upload is this window's.
        QCOMPARE(journal.interruptedUploads().size(), 1);
        if (clearing == QLatin1String("other"))
            QCOMPARE(SkovelTest::runChild(QStringLiteral("clear")), 0);
        else if (clearing == QLatin1String("own"))
            QVERIFY(journal.clearHistory());
        {
            NRQ::Skovel::GUI::Report::ReportDialog history(true, nullptr);
            QVERIFY(history.findChild<QLabel*>(QStringLiteral("emptyLabel")));
        }

        const QJsonArray offered = journal.interruptedUploads();
        QCOMPARE(offered.size(), 1);
        journal.restoreInterruptedUploads();
        QueueOperationManager::instance()->continueInterrupted(
            QUuid(offered.first().toObject().value(EventRecord::Id).toString()));
        QTRY_VERIFY2_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty()
                                      && !lastStatusOf(file).isEmpty()
                                      && lastStatusOf(file) != QLatin1String(EventRecord::StatusCancel),
                                  qPrintable(QStringLiteral("queue rows %1, the file's last status \"%2\"")
                                                 .arg(QueueOperationManager::instance()->items().size())
                                                 .arg(lastStatusOf(file))),
                                  300000);
        QCOMPARE(lastStatusOf(file), QString(EventRecord::StatusSuccess));
        QCOMPARE(objectDigest(kind, key), sha256(content));
        QCOMPARE(settledUploads(kind, key, {}), QStringList());
        QVERIFY(journal.interruptedUploads().isEmpty());
    }

    void windowWithoutSessionLockLeavesNothingToOffer()
    {
        const QString kind = QStringLiteral("swift");
        const QString file = m_source + QStringLiteral("/lockless.big");
        QVERIFY(writeFile(file, randomBytes((Parts + 1) * Chunk + Chunk / 3)));
        const QString key = QStringLiteral("case%1/lockless.big").arg(m_case);
        // This window's lock stays held in the folder moved aside.
        QVERIFY(ProcessSession::isHeld());
        const QString sessions = ProcessSession::folderPath();
        const QString aside = sessions + QStringLiteral(".aside");
        QVERIFY(QDir().rename(sessions, aside));
        {
            QFile blocker(sessions);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QProcess first;
        const bool started = startChild(first, QStringLiteral("cancel"), kind, file, 1);
        const bool cancelled = started && waitForLine(first, "cancelled");
        QVERIFY(QFile::remove(sessions));
        QVERIFY(QDir().rename(aside, sessions));
        QVERIFY(cancelled);
        // The first window began the upload and cancelled it after its stored part, and its
        // history says what became of it.
        const QJsonObject record = recordOf(file);
        QVERIFY2(record.value(EventRecord::Status).toString() == QLatin1String(EventRecord::StatusCancel)
                     && record.value(EventRecord::Message).toString().contains(
                         QStringLiteral("cannot be continued after a crash")),
                 qPrintable(QJsonDocument(record).toJson()));

        EventManager& journal = EventManager::instance();
        QCOMPARE(journal.interruptedUploads().size(), 0);
        journal.restoreInterruptedUploads();
        QVERIFY(QueueOperationManager::instance()->interruptedItems().isEmpty());
        QCOMPARE(storedResumeRecords(), QJsonArray());
        QCOMPARE(uploadIdOf(file), QString());
        // Nothing stays billed: the first window aborted what it could not keep.
        QTRY_COMPARE_WITH_TIMEOUT(unfinishedUploads(kind, key), QStringList(), 120000);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(journal.interruptedUploads().size(), 0);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(SecondWindowTest, secondWindowChild)
#include "tst_secondwindow.moc"
