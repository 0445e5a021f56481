#pragma once

#include "Core/Operation/Panes/panemodels.h"
#include "Models/livefilesizes.h"

#include <QFileSystemModel>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <mutex>

namespace NRQ {
namespace Skovel {
namespace Models {

/// The folder model of a pane tab over a local or mounted volume: Qt's file-system model
/// with the application's column titles, in-place renaming of every entry but "..",
/// entries locked while a download writes into them, folder-size texts computed in the
/// background, file sizes that follow files still being written, the tab's state the operations read, and for a network volume a check
/// that asks the pane to open the volume again when its folder was never read.
class MainFileSystemModel : public QFileSystemModel, public Core::Operation::LocalPaneModel
{
    Q_OBJECT

public:
    using Selection = QList<QPair<quint64, QString>>;
    /// The local paths that downloads in progress write, copied under the queue's lock.
    using DownloadPaths = std::function<QStringList()>;

    /// Where every folder model reads the paths of the downloads in progress.
    static void setDownloadPathsSource(DownloadPaths source);

    explicit MainFileSystemModel(const QUuid& mountPointId, QObject* parent = nullptr);
    ~MainFileSystemModel() override;

    const QUuid& mountPointId() const;
    QUuid& mountPointId() override;
    QString mountPointName() const;
    void setMountPointName(const QString& name);
    bool isNetwork() const;
    void setNetwork(bool network);
    QString host() const;
    void setHost(const QString& host);

    QString currentPath() const override;
    /// A different folder drops the size texts of the former one.
    void setCurrentPath(const QString& path);

    Selection& selectedItems() override;
    void setSelectedItems(const Selection& items);
    void clearSelectedItems();

    /// The size text shown for the entry at the path (a folder being measured); any thread.
    void setSizeText(const QString& path, const QString& text);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    /// The network volume's folder should be opened again: it shows nothing or was never read.
    void reload(QString path, QUuid mountPointId);

private slots:
    void checkReady();

private:
    void hostLookedUp(bool resolved);
    /// Follows the files of the shown folder that the model has listed under parent.
    void followFiles(const QModelIndex& parent, int first, int last);
    void followShownFolder();
    void liveSizesChanged(const QStringList& paths);
    QString sizeText(const QString& path) const;
    const QIcon& lockedIcon() const;

    mutable std::mutex m_sizeTextsMutex;
    QTimer m_readyTimer;
    QString m_currentPath;
    QString m_mountPointName;
    QString m_host;
    Selection m_selectedItems;
    QUuid m_mountPointId;
    bool m_network = false;
    bool m_lookingUp = false;
    // Keyed by path: rows move when the folder changes or is sorted.
    QMap<QString, QString> m_sizeTexts;
    mutable QIcon m_lockedIcon;
    LiveFileSizes m_liveSizes;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
