// test-peers: swift
// test-labels: slow
//
// Closing the window during an upload and the next start: a child run of the application
// copies a 30 MiB file into a bucket in parts under a speed limit and is closed while it
// runs (a relay in front of the peer holds the second part, so the peer keeps the first
// for as long as the child looks); the question's Yes stops it in order and the journal
// keeps the upload's resume data. The next start (this process, same home) offers the interrupted upload after the
// next accepted copy window; Yes continues it and the object reads back whole.

#include "../Core/Operation/uploadtestsupport.h"

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"

#include "faultrelay.h"
#include "mainwindowdriver.h"
#include "peers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cstdio>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::EventRecord::StatusCancel;
using NRQ::Skovel::Core::EventRecord::StatusSuccess;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

constexpr qint64 FileSize = 30 * 1024 * 1024;
constexpr quint64 PartSize = 8 * 1024 * 1024;
// Where the relay holds the upload: past the first part and the few requests before it,
// early in the second, whose rest is more than the socket buffers take in.
constexpr qint64 HeldAt = PartSize + 64 * 1024;

QString root()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/../work"));
}

QString bucketFile()
{
    return root() + QStringLiteral("/bucket.txt");
}

QString accountIdFile()
{
    return root() + QStringLiteral("/account.txt");
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? QString::fromLatin1(hash.result().toHex())
                                                                   : QString();
}

// Role "interrupt": the first run. Copies big.bin into the bucket and closes the window,
// answering Yes, once the peer holds a part of the upload.
int interruptedRun(const QString& role)
{
    if (role != QLatin1String("interrupt"))
        return 2;
    SettingsManager::instance().setChunkSize(PartSize);
    // Kept in the settings across the close (checked by the parent).
    SettingsManager::instance().setMaxSpeed(QStringLiteral("512"));
    NrqTestPeers::S3Peer peer;
    QString peerError;
    if (!NrqTestPeers::s3(&peer, &peerError)) {
        std::fprintf(stderr, "child: no peer: %s\n", qPrintable(peerError));
        return 3;
    }
    const UploadTest::S3Reader reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), readText(bucketFile()));
    std::unique_ptr<MainWindow> window = start();
    // The volume watcher must stop on every way out, or the application cannot end.
    const auto stop = qScopeGuard([&window] {
        if (window)
            finish(window);
    });
    const QUuid volume = rootVolume(*window);
    const QUuid account(readText(accountIdFile()));
    if (volume.isNull() || account.isNull())
        return 3;
    std::fprintf(stderr, "child: window up\n");
    // Nothing else should ask anything; what does is told and closed.
    SkovelTest::ModalAnswer unexpected(
        [](QWidget* widget) {
            if (qobject_cast<NRQ::Skovel::GUI::Operation::CopyWindow*>(widget))
                return false;
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->text().contains(QStringLiteral("terminate all operations")))
                return false;
            std::fprintf(stderr, "child: unexpected %s: %s\n", widget->metaObject()->className(),
                         box ? qPrintable(box->text()) : "");
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            return false;
        },
        600000);
    QString failure;
    if (!showBoth(*window, volume, root() + QStringLiteral("/source"), account, readText(bucketFile()) + "/",
                  &failure)) {
        std::fprintf(stderr, "child: the panes: %s\n", qPrintable(failure));
        return 4;
    }
    if (!clickRow(pane(*window, 0), QStringLiteral("big.bin"), 60000, &failure) || !copyWithF5(*window, &failure)) {
        std::fprintf(stderr, "child: no copy: %s\n", qPrintable(failure));
        return 4;
    }
    std::fprintf(stderr, "child: copy started\n");
    // Progress counts bytes sent, not stored: only the peer tells that the upload has its
    // id and a part to resume from.
    if (!UploadTest::waitForStoredPart(reader, 180000)) {
        std::fprintf(stderr, "child: the peer lists no stored part of the upload\n");
        return 5;
    }
    std::fprintf(stderr, "child: the peer holds a part, closing\n");
    QString question;
    SkovelTest::ModalAnswer yes(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes, &question));
    const bool closed = window->close();
    std::printf("question: %s\n", qPrintable(question));
    finish(window);
    return closed && question.contains(QStringLiteral("terminate all operations")) ? 0 : 6;
}

} // namespace

class TestMainWindowResume : public QObject
{
    Q_OBJECT

private:
    QString m_bucket;
    QUuid m_account;
    UploadTest::S3Reader m_reader;
    // The account's endpoint, in front of the peer: the child's upload is held there.
    NrqTest::FaultRelay m_relay;

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        QVERIFY(m_relay.start(peer.port));
        QDir().mkpath(root() + QStringLiteral("/source"));
        QFile big(root() + QStringLiteral("/source/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write(UploadTest::randomBytes(FileSize)) == FileSize);
        big.close();
        QVERIFY(writeText(root() + QStringLiteral("/source/small.txt"), "small"));

        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvresume"));
        m_account = QUuid::createUuid();
        QVERIFY(UploadTest::addBucketAccount(UploadTest::s3Account(peer, m_bucket, m_account.toString()),
                                             QStringLiteral("http://") + m_relay.endpoint() + QLatin1Char('/')));
        QVERIFY(writeText(bucketFile(), m_bucket.toUtf8()));
        // In force from the child's start: its engine sends one part at a time.
        SettingsManager::instance().setThreadCount(1);
        QVERIFY(writeText(accountIdFile(), m_account.toString().toUtf8()));
        m_reader = UploadTest::S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);
    }

    void closeDuringUploadKeepsItsResumeData()
    {
        QByteArray output;
        // The child may look before the second part reaches the hold; it cannot end first.
        m_relay.holdAfter(HeldAt, NrqTest::FaultRelay::ToServer);
        const int code = SkovelTest::runChild(QStringLiteral("interrupt"), {}, 240000, &output);
        m_relay.releaseHold();
        QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1: %2").arg(code).arg(QString::fromLocal8Bit(output.right(3000)))));
        const QList<QJsonObject> cancelled = journalRecords(StatusCancel);
        QCOMPARE(cancelled.size(), 1);
        const QJsonObject record = cancelled.first();
        QVERIFY2(!record.value(NRQ::Skovel::Core::EventRecord::UploadInfo).toString().isEmpty(),
                 qPrintable(QJsonDocument(record).toJson()));
        QCOMPARE(QUuid(record.value(NRQ::Skovel::Core::EventRecord::CloudId).toString()), m_account);
        QCOMPARE(NRQ::Skovel::Core::EventManager::instance().interruptedUploads().size(), 1);
        // The stored limit was never emptied by the close.
        QCOMPARE(SettingsManager::instance().maxSpeed(), QStringLiteral("512"));
        QVERIFY(m_reader.ask(QStringLiteral("sha256"), QStringLiteral("/big.bin")).value("missing").toBool()
                || m_reader.ask(QStringLiteral("sha256"), QStringLiteral("big.bin")).value("missing").toBool());
    }

    void nextStartOffersAndResumesIt()
    {
        SettingsManager::instance().setMaxSpeed(QString());
        std::unique_ptr<MainWindow> window = start();
        QVERIFY(QTest::qWaitForWindowActive(window.get(), 60000));
        QString failure;
        const QUuid volume = rootVolume(*window, &failure);
        QVERIFY2(!volume.isNull(), qPrintable(failure));
        QVERIFY2(showBoth(*window, volume, root() + QStringLiteral("/source"), m_account, m_bucket + "/", &failure),
                 qPrintable(failure));
        QVERIFY2(clickRow(pane(*window, 0), QStringLiteral("small.txt"), 60000, &failure), qPrintable(failure));

        QString offer;
        SkovelTest::ModalAnswer yes(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes, &offer));
        QVERIFY2(copyWithF5(*window, &failure), qPrintable(failure));
        QTRY_COMPARE_WITH_TIMEOUT(yes.answered(), 1, 120000);
        QVERIFY2(offer.contains(QStringLiteral("Unfinished uploads found")), qPrintable(offer));

        // The copy and the continued upload both end as successes; no resume data is left.
        QTRY_VERIFY2_WITH_TIMEOUT(journalRecords(StatusSuccess).size() == 2
                                      && QueueOperationManager::instance()->items().isEmpty(),
                                  qPrintable(QStringLiteral("successes %1 of 2, queue rows %2, errors %3")
                                                 .arg(journalRecords(StatusSuccess).size())
                                                 .arg(QueueOperationManager::instance()->items().size())
                                                 .arg(journalRecords(NRQ::Skovel::Core::EventRecord::StatusError).size())),
                                  240000);
        QVERIFY(NRQ::Skovel::Core::EventManager::instance().interruptedUploads().isEmpty());
        QJsonObject stored = m_reader.ask(QStringLiteral("sha256"), QStringLiteral("big.bin"));
        if (stored.value("missing").toBool())
            stored = m_reader.ask(QStringLiteral("sha256"), QStringLiteral("/big.bin"));
        QCOMPARE(stored.value("size").toInt(), int(FileSize));
        QCOMPARE(stored.value("sha256").toString(), sha256Of(root() + QStringLiteral("/source/big.bin")));

        QVERIFY(window->close());
        finish(window);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(TestMainWindowResume, interruptedRun)

#include "tst_mainwindowresume.moc"
