#pragma once

#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

namespace NRQ {
namespace Skovel {
namespace Models {

/// The sizes of the files of the folder a pane shows, as the disk has them now: a file that
/// is written to (a copy still running) is measured again in the background after each
/// burst of writes, so its row follows it without the folder being opened again.
class LiveFileSizes : public QObject
{
    Q_OBJECT

public:
    explicit LiveFileSizes(QObject* parent = nullptr);

    /// Follows these files (of the shown folder) from now on.
    void watch(const QStringList& files);
    /// Forgets every file and size: the pane shows another folder.
    void clear();
    /// The size last measured for the file; false when it was not measured again.
    bool size(const QString& path, qint64* bytes) const;

signals:
    /// The file's measured size differs from what was known of it.
    void changed(QString path);

private:
    using Sizes = QHash<QString, qint64>;

    void onFileChanged(const QString& path);
    void measurePending();
    void measured();

    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QFutureWatcher<Sizes> m_measuring;
    QSet<QString> m_pending;
    Sizes m_sizes;
    // A measurement started before clear() belongs to the former folder.
    quint64 m_generation = 0;
    quint64 m_measuringGeneration = 0;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
