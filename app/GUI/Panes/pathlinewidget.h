#pragma once

#include <QIcon>
#include <QList>
#include <QPair>
#include <QStack>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLineEdit;
class QMouseEvent;
class QToolButton;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The breadcrumb strip at the top of a pane tab: a home button and one clickable segment
/// per level of the location shown, with the tab's back and forward history. It opens
/// nothing itself; every click or history step becomes pressed() or activated() for the
/// pane, which opens the location and calls setPath. GUI thread only.
class PathLineWidget : public QWidget
{
    Q_OBJECT

public:
    /// A location: the volume or account id and a path in setPath form.
    using Location = QPair<QUuid, QString>;

    class Item;

    /// Most entries the watch list keeps; the oldest go first.
    static constexpr int WatchListLimit = 256;

    explicit PathLineWidget(QWidget* parent = nullptr);
    ~PathLineWidget() override;

    /// Shows a location. Type -1 is a local volume (path absolute, no trailing "/", root
    /// name the volume's display name); otherwise the account's provider type (path "/" or
    /// "/container/prefix", root name the account name).
    void setPath(const QString& path, const QString& rootName, int type, const QUuid& id, bool network);

    /// The path argument of the latest setPath.
    const QString& lastPath() const;
    const QString& path() const { return lastPath(); }
    /// The id of the location shown; null after a back step until the next setPath.
    const QUuid& currentId() const;
    const QUuid& id() const { return currentId(); }
    const QString& defaultPath() const;
    bool isNavigating() const;
    int type() const;
    /// The mount prefix of the last row any path line built for a volume below its mount.
    static const QString& lastVolumeRoot();

    /// The first segment whose path is the text; null when none is.
    Item* itemForPath(const QString& path) const;
    Item* item(const QString& path) const { return itemForPath(path); }
    /// The segments of the row, left to right.
    QList<Item*> segments() const;

    /// Empties the back history and nothing else.
    void clearBackHistory();

    const QStack<Location>& backHistory() const;
    const QStack<Location>& forwardHistory() const;
    const QVector<Location>& watchList() const;

signals:
    /// The pane is to open this location.
    void pressed(QString path, QUuid id);
    /// Whether a step is possible: direction 0 back, 1 forward; always back, then forward.
    void isNavigation(bool possible, int direction);
    /// A pick of the location menu: kind 1 volume, 2 account.
    void activated(int kind, QUuid id);

private slots:
    void deleteItem();

public slots:
    /// 0 steps back, 1 forward; anything else does nothing.
    void onNavigation(int direction);
    /// Reports the back and forward states again (the pane became active).
    void checkCurrentPath();
    void onCopyPathToClipboard();
    /// Ends a history step: empties the forward history and reports the states.
    void clear();
    /// The account is gone: its entries leave both histories.
    void removeData(QUuid id);
    void onActivated();
    /// Where the home button leads: the home folder on a local tab, the path on an account
    /// tab when the id is the one shown.
    void setDefaultPath(QString path, QUuid id);
    /// Shows every volume and account as a menu at the pointer.
    void createContextMenu();
    void defaultActivated();

private:
    void buildAccountRow(const QString& path, const QString& rootName, const QUuid& id, bool network);
    void buildVolumeRow(const QString& path, const QString& rootName, const QString& mountPath, const QUuid& id,
                        bool network);
    void addSegment(const QString& path, const QString& name, bool network);
    void removeSegmentsFrom(int position);
    void pushHistory(const QString& path, const QUuid& id, int direction);
    void pruneHistory();
    void updateNavigation(const QString& path, const QString& rootName, const QUuid& id);
    void watch(const Location& location);
    /// Whether a history entry still exists; entries on network volumes are not probed,
    /// as a stat of an unreachable share can hang the GUI thread.
    bool locationExists(const Location& location, const QStringList& networkMounts) const;

    QHBoxLayout* m_itemsLayout = nullptr;
    QLineEdit* m_lineEdit = nullptr;
    QToolButton* m_homeButton = nullptr;
    QWidget* m_spacer = nullptr;
    QString m_defaultPath;
    QString m_currentPath;
    QString m_rootName;
    QString m_volumeRoot;
    bool m_navigating = false;
    QUuid m_currentId;
    QStack<Location> m_backHistory;
    QStack<Location> m_forwardHistory;
    QVector<Location> m_watchList;
    // Volumes seen as network volumes: their paths may hang when probed.
    QVector<QUuid> m_networkIds;
    QString m_lastPath;
    int m_type = -1;
    QAction* m_copyPathAction = nullptr;
};

/// One segment of the row: a picture, the name and an arrow; a left press is a click.
class PathLineWidget::Item : public QWidget
{
    Q_OBJECT

public:
    Item(const QString& path, const QString& name, int type, bool network, QWidget* parent = nullptr);
    ~Item() override;

    /// The location this segment stands for.
    const QString& path() const;
    /// The name it was made with (the display text may be shorter).
    const QString& name() const;
    const QIcon& icon() const;

    /// The picture of a segment: provider logo at an account root, folder icon inside an
    /// account, the cached network-volume icon on a network volume's root, else the
    /// system icon of the local path.
    static QIcon segmentIcon(const QString& path, int type, bool network);
    /// The text a segment shows for a name: BackBlaze names end at their first "|".
    static QString displayText(const QString& name, int type);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_path;
    QString m_name;
    QIcon m_icon;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
