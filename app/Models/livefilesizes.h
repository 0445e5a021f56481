#pragma once

#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <memory>

class QFileSystemWatcher;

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
    ~LiveFileSizes() override;

    /// Follows these files (of the shown folder): their watches are taken over the next turns
    /// of the event loop, a few hundred a turn.
    void watch(const QStringList& files);
    /// Forgets every file and size: the pane shows another folder.
    void clear();
    /// The size last measured for the file; false when it was not measured again.
    bool size(const QString& path, qint64* bytes) const;

signals:
    /// The files whose measured sizes differ from what was known of them, one signal for
    /// each measurement.
    void changed(QStringList paths);

private:
    using Sizes = QHash<QString, qint64>;

    void startWatcher();
    void addQueued();
    void onFileChanged(const QString& path);
    void measurePending();
    void measured();

    // Made anew for each folder: the old one takes its watches with it, where removing
    // them one by one compares each with all the others.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    // Files still to follow, in the folder's order, added a few hundred at a time.
    QStringList m_queued;
    QSet<QString> m_queuedSet;
    QTimer m_adding;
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
