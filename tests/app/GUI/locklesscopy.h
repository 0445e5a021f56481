#pragma once

// A window that holds no session lock copies a file of four parts into a bucket of Swift's
// s3api, slowly enough that the peer holds a part of it long before the upload could end.

#include "../Core/Operation/uploadtestsupport.h"

#include "Core/Settings/settingsmanager.h"
#include "Operation/Engine/operationmanager.h"

#include "mainwindowdriver.h"
#include "peers.h"

#include <QTemporaryDir>

class LocklessCopy
{
public:
    static constexpr quint64 PartSize = 5 * 1024 * 1024;
    static constexpr qint64 FileSize = 3 * PartSize + PartSize / 2;

    /// Before the window's start asks for its session: no session lock, the file in the
    /// source folder, the bucket and its account, which reaches the peer at endpoint (a
    /// relay in front of it) or directly when that is empty, and one part at a time under a
    /// speed limit. False with the cause in failure.
    bool prepare(const NrqTestPeers::S3Peer& peer, const QString& endpoint, QString* failure)
    {
        m_source = m_root.path() + QStringLiteral("/source");
        if (!UploadTest::withoutSessionLock()) {
            *failure = QStringLiteral("the process holds its session lock");
            return false;
        }
        if (!UploadTest::writeFile(m_source + QLatin1Char('/') + FileName, UploadTest::randomBytes(FileSize))) {
            *failure = QStringLiteral("%1 cannot be written in %2").arg(FileName, m_source);
            return false;
        }
        NrqTestPeers::S3Peer reached = peer;
        if (!endpoint.isEmpty())
            reached.endpoint = endpoint;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvlockless"));
        m_account = QUuid::createUuid();
        if (!UploadTest::addBucketAccount(UploadTest::s3Account(reached, m_bucket, m_account.toString()))) {
            *failure = QStringLiteral("no bucket %1 and its account at %2").arg(m_bucket, reached.endpoint);
            return false;
        }
        m_reader = UploadTest::S3Reader(peer, NrqTestPeers::pythonWith(QStringLiteral("boto3")), m_bucket);

        using NRQ::Skovel::Core::Settings::SettingsManager;
        SettingsManager::instance().setChunkSize(PartSize);
        // The first part is stored after ten seconds.
        SettingsManager::instance().setMaxSpeed(QStringLiteral("512"));
        SettingsManager::instance().setThreadCount(1);
        NRQ::Cloud::OperationManager::setThreadCount(1);
        return true;
    }

    /// Copies the file with F5 into the bucket; true once the upload is begun at the
    /// provider with a part stored, else false with what went wrong in failure.
    bool untilPartStored(MainWindowDriver::MainWindow& window, QString* failure) const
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
        if (!clickRow(pane(window, 0), FileName, 60000, failure) || !copyWithF5(window, failure))
            return false;
        if (!UploadTest::waitForStoredPart(m_reader, 180000)) {
            *failure = QStringLiteral("the peer holds no part of %1").arg(FileName);
            return false;
        }
        return true;
    }

    /// Reads the peer directly, past any relay.
    const UploadTest::S3Reader& reader() const { return m_reader; }

private:
    inline static const QString FileName = QStringLiteral("big.bin");

    QTemporaryDir m_root;
    QString m_source;
    QString m_bucket;
    QUuid m_account;
    UploadTest::S3Reader m_reader;
};
