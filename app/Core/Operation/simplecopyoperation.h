#pragma once

#include "Core/Operation/operation.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUuid>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Copies one local entry (a file, an empty folder, or what a link leads to) to a local
/// path on a thread of the operations' pool, or moves it: a move is a complete copy
/// followed, in the destructor, by the removal of the source and of the folders that left
/// empty, up to the folder that holds the selection. A file is written to a new temporary
/// file beside the target, which takes the target's place only once every byte was read and
/// written.
class SimpleCopyOperation : public Operation
{
    Q_OBJECT

public:
    /// Largest read and write step, whatever the chunk size in force.
    static constexpr qint64 MaxBufferSize = 8 * 1024 * 1024;

    /// operationType: 0 copy, 1 move. rootPath: the folder that holds the selection. isFile:
    /// whether the source was a file (not a folder) when the copy was planned.
    SimpleCopyOperation(const QString& sourcePath, const QString& targetPath, const QUuid& id, int operationType,
                        const QString& rootPath, bool isFile, QObject* parent = nullptr);
    ~SimpleCopyOperation() override;

    bool isCopied() const;

    /// Called on the copying thread after every chunk written, with the bytes written so
    /// far (tests pause a copy there).
    using ChunkHook = std::function<void(SimpleCopyOperation* operation, qint64 written)>;
    static void setChunkHook(ChunkHook hook);

public slots:
    bool startOperation() override;

signals:
    void completed();

protected:
    void run() override;

private slots:
    void onOperationFinished() override;

private:
    void copy();
    void fail(const QString& message);
    void failWithFileError(const QString& name, int error, const QString& reason);
    bool copyFolder();
    bool copyFile();
    // The source's bytes into the target; false once a failure is recorded.
    bool copyContent(QFile& source, QFile& target, bool& cancelled);
    bool sameEntry() const;
    QString progressName() const;
    void completeMove();
    void pruneEmptyFolders(QString folder) const;
    void addVolume(const QUuid& id, QLatin1String nameKey, QLatin1String kindKey);

    qint64 m_chunkSize;
    bool m_copied = false;
    int m_operationType;
    QFileInfo m_sourceInfo;
    QString m_sourcePath;
    QString m_targetPath;
    QString m_rootPath;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
