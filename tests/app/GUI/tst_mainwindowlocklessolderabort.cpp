// test-peers: swift
// test-labels: slow
//
// Closing a window that holds no session lock while an older kept abort runs in its retry
// pauses: a record that another window left in the kept aborts names an account whose endpoint
// closes every connection (a relay), so each pass over the kept aborts spends 2 + 4 + 6 + 8 +
// 10 s on it, as long as the close's wait for aborts. The window copies a file of four parts
// into a bucket of Swift's s3api through a relay that holds the upload in its second part,
// and is closed (Yes to the question) once the peer holds the first part while such a pass
// runs. The close aborts this window's upload within its wait: the log says so before the
// background work has stopped, and the peer lists no unfinished upload of the bucket; the
// older abort stays kept.

#include "Config/globalconfig.h"
#include "Core/Operation/abandoneduploads.h"

#include "Core/apppaths.h"

#include "faultrelay.h"
#include "locklesscopy.h"
#include "peers.h"

#include <QFile>

using namespace MainWindowDriver;
using NRQ::Skovel::Core::Operation::AbandonedUploads;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

const QString OlderId = QStringLiteral("{6e2f8b41-9c3d-4f7a-b2e1-4d5c6b7a8f01}");
const QString OlderUploadId = QStringLiteral("older-upload-id");

// The lines the window wrote to its log files.
QStringList logLines()
{
    const QDir logs(NRQ::Skovel::Core::AppPaths().logPath());
    QStringList lines;
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    return lines;
}

} // namespace

class TestMainWindowLocklessOlderAbort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        QString failure;
        QVERIFY2(m_copy.prepare(peer, 0, &failure), qPrintable(failure));
        // The engine's own retries: a failed attempt pauses 2 s more than the one before.
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(2000);

        QVERIFY(m_gone.start(peer.port));
        m_gone.closeEveryConnection();
        using namespace NRQ::Cloud;
        const QJsonObject older{{Config::CloudType, TypeName::S3Compatible},
                                {Config::CloudId, OlderId},
                                {QStringLiteral("Name"), QStringLiteral("Gone")},
                                {Config::Endpoint, QStringLiteral("http://") + m_gone.endpoint() + QLatin1Char('/')},
                                {Config::UseSsl, false},
                                {Config::S3::AccessKey, peer.accessKey},
                                {Config::S3::SecretKey, peer.secretKey},
                                {Config::S3::Region, peer.region},
                                {Config::S3::Signature, QStringLiteral("V4")},
                                {QStringLiteral("DefaultPath"), QStringLiteral("older/")}};
        QVERIFY(NRQ::Skovel::Core::AccountManager::instance()->addAccount(
            NRQ::Skovel::Core::Account::createNew(older)));
    }

    void closeAbortsThisWindowsUploadFirst()
    {
        StartedWindow window;
        QString failure;
        QVERIFY2(m_copy.untilPartStored(*window, &failure), qPrintable(failure));
        const QStringList begun = m_copy.unfinishedUploads();
        QCOMPARE(begun.size(), 1);

        // Another window keeps an abort it could not end, once this window's start has run
        // its pass over the kept aborts; a pass over them, as each start runs one, is in its
        // pauses between attempts at that older record when the close comes.
        AbandonedUploads::waitForAborts();
        const QJsonArray older{QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                                          {EventRecord::Path, QStringLiteral("/home/me/older.bin")},
                                          {EventRecord::Type, EventRecord::TypeCopy},
                                          {EventRecord::CloudId, OlderId},
                                          {EventRecord::CloudPath, QStringLiteral("older/older.bin")},
                                          {EventRecord::UploadInfo, OlderUploadId}}};
        {
            QFile file(AbandonedUploads::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QJsonDocument(older).toJson()) > 0);
        }
        const int connections = m_gone.connections();
        AbandonedUploads::abortPendingLater();
        QTRY_VERIFY_WITH_TIMEOUT(m_gone.connections() >= connections + 2, 60000);

        QVERIFY2(closeWithYes(*window, &failure), qPrintable(failure));

        // Aborted within the close's wait, before the engine stopped under it.
        // The peer's listing may lag behind the abort; a failing wait ends once, at its bound.
        (void)QTest::qWaitFor([this] { return m_copy.unfinishedUploads().isEmpty(); }, 60000);
        QCOMPARE(m_copy.unfinishedUploads(), QStringList());
        const QStringList lines = logLines();
        const QStringList aborted = UploadTest::abortLines(lines, m_copy.cloudPath(), begun.first(),
                                                           QStringLiteral("aborted at the storage"));
        const QStringList stopped = lines.filter(QStringLiteral("Background work stopped"));
        QVERIFY2(!aborted.isEmpty() && !stopped.isEmpty()
                     && lines.indexOf(aborted.first()) < lines.indexOf(stopped.first()),
                 qPrintable(lines.filter(begun.first()).join(QLatin1Char('\n'))));

        // The older abort is tried again at the next start.
        AbandonedUploads::waitForAborts();
        const QJsonArray kept = UploadTest::keptAborts();
        QVERIFY2(kept.size() == 1 && kept.first().toObject().value(EventRecord::UploadInfo).toString() == OlderUploadId,
                 qPrintable(QJsonDocument(kept).toJson()));
    }

private:
    NrqTest::FaultRelay m_gone;
    LocklessCopy m_copy;
};

SKOVEL_TEST_MAIN(TestMainWindowLocklessOlderAbort)
#include "tst_mainwindowlocklessolderabort.moc"
