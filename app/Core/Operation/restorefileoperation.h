#pragma once

#include "Core/Operation/operation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QVector>

#include <atomic>

class QIODevice;

namespace NRQ {
namespace Cloud {
class IOperation;
}

namespace Skovel {
namespace Core {
namespace Streams {
class PlacementFile;
}
namespace Operation {

/// Brings one cloud object to one local path, or recreates one cloud folder item as a
/// local folder. The storage's answer to a first one-byte read gives the object's size and
/// stored version (the listing's may be out of date); the object is then fetched through
/// the engine in at most threadCount() ranged parts of at least 10 MiB, each at its offset
/// into one new file beside the destination and each reading that version only. A plain
/// object is checked for size and put in place from there by one rename; a stored
/// container, or an object encrypted or compressed by its metadata, is unpacked from that
/// file into a second one beside the destination, which is checked and renamed instead.
/// Nothing of an unfinished or failed download, nor of an object that changed at the
/// storage meanwhile, reaches the destination.
class RestoreFileOperation : public Operation
{
    Q_OBJECT

public:
    /// Smallest part of a download in several parts.
    static constexpr quint64 MinPartSize = 10485760;
    /// Block size of the engine's copy into the target file.
    static constexpr qint64 TransformationBlock = 1048576;

    struct Part {
        quint64 position = 0;
        quint64 size = 0;
        bool operator==(const Part& other) const { return position == other.position && size == other.size; }
    };
    /// The byte ranges of an object of the size with the engine's thread count.
    static QVector<Part> planParts(quint64 size, int threadCount);
    /// The smallest part for every later plan, MinPartSize by default (a test's seam: small
    /// objects in several parts); 0 restores the default.
    static void setSmallestPart(quint64 size);

    RestoreFileOperation(const QVariantMap& settings, const QUuid& id, const QString& cloudPath,
                         const QString& destinationPath, qint64 fileSize, const QJsonObject& cloudObject,
                         QObject* parent = nullptr);
    ~RestoreFileOperation() override;

    /// The password the container readers and the key derivation get: the setting's at
    /// construction, empty by default.
    void setPassword(const QByteArray& password);
    const QString& destinationPath() const;

public slots:
    bool startOperation() override;

private slots:
    void onProbeFinished();
    void onOperationFinished() override;
    void onOperationTransformationFinished();
    void onRemoveTemporaryFiles();

private:
    struct OperationInfo {
        QSharedPointer<NRQ::Cloud::IOperation> operation;
        // The file the part is written into, for the log.
        QString path;
        quint64 position = 0;
        quint64 size = 0;
    };

    /// Fetches the object as one part, whatever its size now is.
    bool startWhole();
    /// Asks the storage for the object's size and version, then starts the parts.
    bool startProbe();
    /// After a whole download that may hold two versions: the same again in parts.
    void againInParts(const QUuid& whole);
    /// Plans the parts of an object of the size and starts them, each reading the version.
    void startParts(qint64 size, const QString& version);
    /// The name the download's progress is registered under.
    QString progressName() const;
    /// Why the parts, all finished, do not make the object whole; empty when they do.
    QString wholeObjectFault() const;
    void startTransformation();
    bool buildChain(const QSharedPointer<QIODevice>& joined);
    void failWith(const QString& message, int code);
    /// The history text of a failure: names the file and the cause.
    QString failureText(const QString& message, int code) const;
    void failChain(const QString& message);
    void failToCreate(const QString& reason, int code = 14);
    void checkAndFinish();
    void finishDownload();
    void removePartFiles();
    /// The reason a part's file gave for a failed write, or empty.
    QString partWriteCause();
    void applyTimes();
    void addTargetVolume();

    QString m_key;
    QString m_destinationPath;
    QVariantMap m_metaData;
    QByteArray m_password;
    QJsonObject m_cloudObject;
    qint64 m_fileSize = 0;
    // The object's size and stored version as the storage told them.
    qint64 m_objectSize = 0;
    QString m_version;
    // The one-byte read that asks the storage for both.
    QSharedPointer<NRQ::Cloud::IOperation> m_probe;
    // The object comes as one part, whose answer tells its size.
    bool m_whole = false;
    // The manager's stop came while the parts were not made yet.
    std::atomic<bool> m_stopRequested{false};
    qint64 m_expectedSize = 0;
    bool m_failed = false;
    int m_errorCode = 0;
    QString m_errorMessage;
    // Why a part's write into the file failed, as the file said when it failed.
    QString m_writeCause;
    QList<QSharedPointer<QIODevice>> m_partStreams;
    QMap<QUuid, OperationInfo> m_parts;
    QSharedPointer<QIODevice> m_sourceStream;
    // The file the parts are written into, beside the destination; the target file is
    // that same file for a plain object, else the unpacked content's own.
    QSharedPointer<Streams::PlacementFile> m_downloadFile;
    QSharedPointer<Streams::PlacementFile> m_targetFile;
    QSharedPointer<NRQ::Cloud::IOperation> m_transformation;
    int m_interruptedCode = 0;
    int m_sizeCheckKind = 0;
    // Streams of the chain below the source stream, kept alive while it is read.
    QList<QSharedPointer<QIODevice>> m_chain;
    bool m_finishedSent = false;
    // The part list is also read by the manager's stop, on the thread that stops it.
    QMutex m_streamsMutex;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
