#pragma once

// A window that holds no session lock copies a file of four parts into a bucket of Swift's
// s3api through a relay that holds the upload early in its second part: the peer keeps the
// first part and the upload unfinished for as long as the test looks, until the close's
// cancel ends the held request.

#include "../Core/Operation/uploadtestsupport.h"

#include "Config/globalconfig.h"
#include "Core/Settings/settingsmanager.h"
#include "Operation/Engine/operationmanager.h"

#include "faultrelay.h"
#include "mainwindowdriver.h"
#include "peers.h"

#include <QTemporaryDir>

class LocklessCopy
{
public:
    static constexpr quint64 PartSize = 8 * 1024 * 1024;
    static constexpr qint64 FileSize = 3 * PartSize + PartSize / 2;

    /// Before the window's start asks for its session: no session lock, the file in the
    /// source folder, the bucket and its account, which reaches the peer through the relay
    /// that holds the upload (and behind it through the one at port next, unless that is
    /// 0), and one part at a time. False with the cause in failure.
    bool prepare(const NrqTestPeers::S3Peer& peer, quint16 next, QString* failure)
    {
        if (!m_relay.start(next != 0 ? next : peer.port)) {
            *failure = QStringLiteral("the relay in front of port %1 does not start").arg(next != 0 ? next : peer.port);
            return false;
        }
        m_source = m_root.path() + QStringLiteral("/source");
        if (!UploadTest::withoutSessionLock()) {
            *failure = QStringLiteral("the process holds its session lock");
            return false;
        }
        if (!UploadTest::writeFile(m_source + QLatin1Char('/') + FileName, UploadTest::randomBytes(FileSize))) {
            *failure = QStringLiteral("%1 cannot be written in %2").arg(FileName, m_source);
            return false;
        }
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvlockless"));
        m_account = QUuid::createUuid();
        if (!UploadTest::addBucketAccount(UploadTest::s3Account(peer, m_bucket, m_account.toString()),
                                          QStringLiteral("http://") + m_relay.endpoint() + QLatin1Char('/'))) {
            *failure = QStringLiteral("no bucket %1 at %2 and its account").arg(m_bucket, peer.endpoint);
            return false;
        }
        m_reader = UploadTest::S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);

        using NRQ::Skovel::Core::Settings::SettingsManager;
        SettingsManager::instance().setChunkSize(PartSize);
        SettingsManager::instance().setThreadCount(1);
        NRQ::Cloud::OperationManager::setThreadCount(1);
        // The held request is not given up as idle while the test looks; only the cancel ends it.
        NRQ::Core::GlobalConfig::instance().setTimeout(HeldRequestTimeoutS);
        return true;
    }

    /// Copies the file with F5 into the bucket; true once the upload is begun at the
    /// provider with a part stored, else false with what went wrong in failure.
    bool untilPartStored(MainWindowDriver::MainWindow& window, QString* failure)
    {
        using namespace MainWindowDriver;
        const QUuid volume = rootVolume(window);
        if (volume.isNull()) {
            *failure = QStringLiteral("no volume holds %1").arg(m_source);
            return false;
        }
        if (!showBoth(window, volume, m_source, m_account, m_bucket + QLatin1Char('/'))) {
            *failure = QStringLiteral("the panes do not show %1 and the bucket %2").arg(m_source, m_bucket);
            return false;
        }
        if (!clickRow(pane(window, 0), FileName, 60000, failure))
            return false;
        m_relay.holdAfter(HeldAt, NrqTest::FaultRelay::ToServer);
        if (!copyWithF5(window, failure))
            return false;
        if (!QTest::qWaitFor([this] { return m_relay.holdReached(); }, 180000)) {
            *failure = QStringLiteral("the relay holds no upload: %1 of the %2 bytes it holds at went toward the peer")
                           .arg(m_relay.passedSinceHold())
                           .arg(HeldAt);
            return false;
        }
        QJsonObject seen;
        if (!UploadTest::waitForStoredPart(m_reader, 180000, &seen)) {
            *failure = QStringLiteral("the upload of %1 is held in its second part, but the peer lists no stored part: %2")
                           .arg(FileName, QString::fromUtf8(QJsonDocument(seen).toJson(QJsonDocument::Compact)));
            return false;
        }
        return true;
    }

    /// The ids of the bucket's unfinished uploads as the peer itself lists them, past any relay.
    QStringList unfinishedUploads() const { return m_reader.unfinishedUploads(QString()); }
    /// Where the file goes, as the window's records and log name it.
    QString cloudPath() const { return m_bucket + QLatin1Char('/') + FileName; }

private:
    inline static const QString FileName = QStringLiteral("big.bin");
    // Past the first part and the few requests before it, early in the second, whose rest
    // is more than the socket buffers take in: the engine's count of bytes sent stays short
    // of the part, so the cancel ends the request.
    static constexpr qint64 HeldAt = PartSize + 256 * 1024;
    static constexpr int HeldRequestTimeoutS = 3600;

    NrqTest::FaultRelay m_relay;
    QTemporaryDir m_root;
    QString m_source;
    QString m_bucket;
    QUuid m_account;
    UploadTest::S3Reader m_reader;
};
