#pragma once

#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/operation.h"

#include <QDir>
#include <QMultiMap>
#include <QString>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Removes one selected local item and everything below it on a thread of the operations'
/// pool: files first, then the folders that were empty when walked, then links, each
/// removal followed by pruning the folders it left empty below the selection's folder.
/// Links are removed as links and never followed. One event record goes out per entry.
class SimpleDeleteOperation : public Operation
{
    Q_OBJECT

public:
    using Entries = QMultiMap<FileSystemListing::Type, QString>;

    /// rootPath: the folder that holds the selection; never removed, put back if gone.
    SimpleDeleteOperation(const Entries& entries, const QString& rootPath, const QUuid& id,
                          QObject* parent = nullptr);
    ~SimpleDeleteOperation() override;

public slots:
    bool startOperation() override;

signals:
    void completed();

protected:
    void run() override;

private slots:
    void onOperationFinished() override;

private:
    void removeEntry();
    void pruneEmptyFolders(QString folder) const;
    void addVolume();

    int m_currentType = FileSystemListing::Unknown;
    QDir m_dir;
    Entries m_entries;
    QString m_currentPath;
    QString m_rootPath;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
