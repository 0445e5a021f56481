// test-peers: swift
// test-labels: slow
//
// The question that offers interrupted uploads after an accepted copy window, in the real
// window, against Swift's s3api. No abandons exactly what the question offered: another
// window's cancelled upload (a child process) that ends while the question is open keeps
// its resume data, and its upload stays at the peer, while the offered one is aborted. Yes
// on an upload whose resume data left the journal while the question was open names, in
// the message that follows, the reason it cannot be continued: its file changed, or its
// queue row was removed. Each case begins its upload at the peer with its first part stored.

#include "../Core/Operation/uploadtestsupport.h"

#include "Core/Operation/queueoperationmanager.h"

#include "mainwindowdriver.h"
#include "peers.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

QString workFolder()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/../work"));
}

// Role "other": another window of the user, which cancelled an upload (the record in the
// file its argument names) and runs until it is killed.
int otherWindow(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("other") || arguments.size() < 2)
        return 2;
    QJsonObject record = QJsonDocument::fromJson(UploadTest::fileBytes(arguments.at(1))).object();
    // As its upload's cancel writes it: offered by this process alone while it runs.
    record.insert(EventRecord::Session, NRQ::Skovel::Core::ProcessSession::currentId());
    if (!NRQ::Skovel::Core::ProcessSession::isHeld())
        return 3;
    EventManager::instance().appendEvent(record);
    std::printf("ready\n");
    std::fflush(stdout);
    const pid_t parent = getppid();
    QTimer orphanCheck;
    QObject::connect(&orphanCheck, &QTimer::timeout, [parent] {
        if (getppid() != parent)
            QCoreApplication::exit(4);
    });
    orphanCheck.start(1000);
    return QCoreApplication::exec();
}

// The journal's record of the file.
QJsonObject recordOf(const QString& file)
{
    for (const QJsonValue& value : EventManager::instance().load()) {
        if (value.toObject().value(EventRecord::Path).toString() == file)
            return value.toObject();
    }
    return QJsonObject();
}

} // namespace

class TestMainWindowOffer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        UploadTest::useChunks();
        m_source = workFolder() + QStringLiteral("/source");
        QVERIFY(QDir().mkpath(m_source));
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvoffer"));
        m_account = QUuid::createUuid();
        m_config = UploadTest::s3Account(peer, m_bucket, m_account.toString());
        QVERIFY(UploadTest::addBucketAccount(m_config));
        m_connection.reset(NRQ::Cloud::Api::CloudFactory::create(m_config));
        QVERIFY(m_connection);
        m_reader = UploadTest::S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
        QVERIFY(EventManager::instance().save(QJsonArray()));

        m_window = start();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), 60000));
        QString failure;
        m_volume = rootVolume(*m_window, &failure);
        QVERIFY2(!m_volume.isNull(), qPrintable(failure));
    }

    void init()
    {
        ++m_case;
        QVERIFY(EventManager::instance().save(QJsonArray()));
    }

    void cleanup()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty(), 120000);
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        if (m_other) {
            m_other->kill();
            m_other->waitForFinished(30000);
            m_other.reset();
        }
    }

    void cleanupTestCase() { finish(m_window); }

    void declineLeavesWhatItDidNotOffer()
    {
        const QJsonObject offered = cancelledUpload(QStringLiteral("offered.big"));
        const QJsonObject others = cancelledUpload(QStringLiteral("others.big"));
        QVERIFY(!offered.isEmpty() && !others.isEmpty());
        QVERIFY(EventManager::instance().save(QJsonArray{offered}));
        // The other window cancels its upload and stays up.
        const QString recordFile = workFolder() + QStringLiteral("/others.json");
        QVERIFY(UploadTest::writeFile(recordFile, QJsonDocument(others).toJson()));
        m_other = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), QStringLiteral("other"));
        m_other->setProcessEnvironment(environment);
        m_other->start(QCoreApplication::applicationFilePath(), {recordFile});
        QVERIFY(m_other->waitForStarted(10000));
        QByteArray output;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         output += m_other->readAllStandardOutput();
                         return output.contains("ready") || m_other->state() != QProcess::Running;
                     },
                     60000)
                     && output.contains("ready"),
                 output.constData());
        QVERIFY(recordOf(others.value(EventRecord::Path).toString()).contains(EventRecord::UploadInfo));

        // The other window ends while the question is open; the user answers No.
        QString asked;
        QProcess* other = m_other.get();
        SkovelTest::ModalAnswer no(
            [&asked, other](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->text().contains(QStringLiteral("Unfinished uploads found")))
                    return false;
                asked = box->text();
                other->kill();
                other->waitForFinished(30000);
                box->button(QMessageBox::No)->click();
                return true;
            },
            300000);
        copySmallFile();
        QTRY_VERIFY_WITH_TIMEOUT(no.answered() == 1, 240000);
        QCOMPARE(m_other->exitStatus(), QProcess::CrashExit);
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();

        // The offered upload was declined and aborted.
        const QString offeredId = offered.value(EventRecord::UploadInfo).toString();
        QCOMPARE(UploadTest::settledListing([&] { return unfinished(offered); }, {}), QStringList());
        const QJsonObject declined = recordOf(offered.value(EventRecord::Path).toString());
        const QString description = declined.value(EventRecord::Message).toString();
        QVERIFY2(!declined.contains(EventRecord::UploadInfo)
                     && description.contains(QStringLiteral("It was not continued."))
                     && description.contains(QStringLiteral("was removed from the storage")),
                 qPrintable(QJsonDocument(declined).toJson()));
        // The other window's was not asked about: it keeps its resume data and its upload.
        const QString othersId = others.value(EventRecord::UploadInfo).toString();
        QCOMPARE(recordOf(others.value(EventRecord::Path).toString()).value(EventRecord::UploadInfo).toString(),
                 othersId);
        QCOMPARE(UploadTest::settledListing([&] { return unfinished(others); }, {othersId}), QStringList{othersId});
        QVERIFY(UploadTest::keptAborts().isEmpty());
        abortAtThePeer(others);
    }

    void goneUploadSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::newRow("its file changed")
            << "changed" << "its file changed or is gone since the upload was interrupted";
        QTest::newRow("its queue row was removed") << "row removed" << "its queue row was removed";
    }

    void goneUploadSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const QJsonObject offered = cancelledUpload(QStringLiteral("gone.big"));
        QVERIFY(!offered.isEmpty());
        QVERIFY(EventManager::instance().save(QJsonArray{offered}));
        const QString file = offered.value(EventRecord::Path).toString();

        // While the question is open, the upload leaves the journal's offer as the window
        // would let it go: the toolbar reads the offer again after the file changed, or the
        // queue window's row is removed. Then the user answers Yes.
        SkovelTest::ModalAnswer yes(
            [how, offered, file](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->text().contains(QStringLiteral("Unfinished uploads found")))
                    return false;
                if (how == QLatin1String("changed")) {
                    UploadTest::writeFile(file, UploadTest::randomBytes(2 * UploadTest::Chunk + 11));
                    EventManager::instance().interruptedUploads();
                } else {
                    EventManager::instance().restoreInterruptedUploads();
                    QueueOperationManager::instance()->removeInterruptedItem(
                        QUuid(offered.value(EventRecord::Id).toString()));
                }
                box->button(QMessageBox::Yes)->click();
                return true;
            },
            300000);
        QString told;
        SkovelTest::ModalAnswer ok(
            [&told](QWidget* widget) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->text().contains(QStringLiteral("can no longer be continued")))
                    return false;
                told = box->text();
                box->button(QMessageBox::Ok)->click();
                return true;
            },
            300000);
        copySmallFile();
        QTRY_VERIFY_WITH_TIMEOUT(yes.answered() == 1, 240000);
        QTRY_VERIFY_WITH_TIMEOUT(ok.answered() == 1, 240000);
        QVERIFY2(told.contains(file + QStringLiteral(": ") + reason) && !told.contains(QStringLiteral("dropped")),
                 qPrintable(told));
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
        QCOMPARE(UploadTest::settledListing([&] { return unfinished(offered); }, {}), QStringList());
    }

private:
    // A file of three parts in the case's folder, its multipart upload begun at the bucket
    // with the first part stored, and the record a cancel in a window leaves of it; empty
    // when it could not be made so.
    QJsonObject cancelledUpload(const QString& name)
    {
        const QString folder = m_source + QStringLiteral("/case%1").arg(m_case);
        const QString file = folder + QLatin1Char('/') + name;
        const QString key = QStringLiteral("case%1/").arg(m_case) + name;
        const QByteArray content = UploadTest::randomBytes(2 * UploadTest::Chunk + 10);
        if (!QDir().mkpath(folder) || !UploadTest::writeFile(file, content))
            return {};
        QByteArray uploadId;
        try {
            uploadId = m_connection->beginMultipartUpload(m_bucket, QLatin1Char('/') + key, {});
            if (m_connection
                    ->uploadMultipart(m_bucket, QLatin1Char('/') + key, uploadId, 1,
                                      content.left(int(UploadTest::Chunk)), QUuid())
                    .isEmpty())
                return {};
        } catch (const std::exception&) {
            return {};
        }
        const QFileInfo info(file);
        return {{EventRecord::Id, QUuid::createUuid().toString()},
                {EventRecord::Path, file},
                {EventRecord::Type, EventRecord::TypeCopy},
                {EventRecord::IsFile, true},
                {EventRecord::Status, EventRecord::StatusCancel},
                {EventRecord::Message, QString()},
                {EventRecord::UploadInfo, QString::fromUtf8(uploadId)},
                {EventRecord::UploadSize, QString::number(UploadTest::Chunk)},
                {EventRecord::CloudId, m_account.toString()},
                {EventRecord::CloudPath, m_bucket + QLatin1Char('/') + key},
                {EventRecord::DateModified, info.lastModified().toString(EventRecord::DateFormat)},
                {EventRecord::FileSize, QString::number(info.size())},
                {EventRecord::TimeModified, QString::number(info.lastModified().toSecsSinceEpoch())}};
    }

    // Copies a small file of its own with the window (F5 and Ok), which asks the question.
    void copySmallFile()
    {
        const QString name = QStringLiteral("small%1.txt").arg(m_case);
        QVERIFY(UploadTest::writeFile(m_source + QLatin1Char('/') + name, "small"));
        QString failure;
        QVERIFY2(showBoth(*m_window, m_volume, m_source, m_account, m_bucket + "/", &failure), qPrintable(failure));
        QVERIFY2(clickRow(pane(*m_window, 0), name, 60000, &failure), qPrintable(failure));
        QVERIFY2(copyWithF5(*m_window, &failure), qPrintable(failure));
    }

    QString key(const QJsonObject& record) const
    {
        return record.value(EventRecord::CloudPath).toString().mid(m_bucket.size() + 1);
    }

    QStringList unfinished(const QJsonObject& record) const { return m_reader.unfinishedUploads(key(record)); }

    void abortAtThePeer(const QJsonObject& record)
    {
        try {
            m_connection->abortMultipartUpload(m_bucket, QLatin1Char('/') + key(record),
                                               record.value(EventRecord::UploadInfo).toString().toUtf8());
        } catch (const std::exception&) {
            // A failed tidy-up leaves the upload in the test's own bucket.
        }
    }

    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QProcess> m_other;
    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_connection;
    UploadTest::S3Reader m_reader;
    QVariantMap m_config;
    QString m_source;
    QString m_bucket;
    QUuid m_account;
    QUuid m_volume;
    int m_case = 0;
};

SKOVEL_TEST_MAIN_WITH_CHILD(TestMainWindowOffer, otherWindow)
#include "tst_mainwindowoffer.moc"
