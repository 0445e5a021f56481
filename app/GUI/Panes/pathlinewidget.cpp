/*
 * Draws a location as a row of clickable segments and keeps the back and forward stacks behind it.
 * A location enters through setPath, which puts the one being left on the back stack, rebuilds the
 * row and ends in updateNavigation, where vanished entries are dropped and the possible steps are
 * signalled. Clicks and history steps travel the other way: they adjust the stacks and emit
 * pressed(), and the row follows only when the receiver calls setPath again. The current path and
 * id link the two halves, so the order in which they are read, cleared and replaced matters.
 */
#include "GUI/Panes/pathlinewidget.h"

#include "Core/accountmanager.h"
#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "GUI/Panes/plaintooltip.h"
#include "GUI/iconmanager.h"
#include "Models/comboboxmodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// Also the initial value of m_type, so a path line counts as local until the first setPath.
constexpr int LocalType = -1;
// Both directions are part of the signal and slot interface: isNavigation() sends them and
// onNavigation() accepts them.
constexpr int Back = 0;
constexpr int Forward = 1;
constexpr int KindRole = Qt::UserRole;

// Provider type numbers and their logos.
constexpr int AmazonS3Type = 2;
constexpr int AzureBlobType = 3;
constexpr int S3CompatibleType = 11;
constexpr int MinioType = 21;
constexpr int PelloxType = 29;
constexpr int BackBlazeType = 31;

// One value shared by all path lines in the process, handed out by reference so that
// buildVolumeRow can assign it. It is empty until a first volume row is built.
QString& lastVolumeRootValue()
{
    static QString root;
    return root;
}

/// The folder a volume is mounted on; empty when the watcher does not know it.
QString mountPathOf(const QUuid& id)
{
    const QPointer<Core::MountPointManager> watcher = Core::MountPointManager::instance();
    // An empty result makes setPath fall back to a row that starts at "/".
    if (!watcher) {
        return QString();
    }
    const QSharedPointer<Core::MountPoint> mountPoint = watcher->mountPoint(id);
    if (!mountPoint) {
        return QString();
    }
    QString path = mountPoint->path();
    // Trailing slashes would break the comparison in isBelowMount, so "/Volumes/Data/" becomes
    // "/Volumes/Data". The size check keeps a bare "/" from being cut to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

/// Whether the path is the mount path or below it, by whole components.
bool isBelowMount(const QString& path, const QString& mountPath)
{
    // Every absolute path lies below "/", so a volume mounted there is refused and gets the plain
    // row from "/" instead.
    if (mountPath.isEmpty() || mountPath == QLatin1String("/")) {
        return false;
    }
    // The added slash keeps siblings apart: "/Volumes/Data2/x" starts with "/Volumes/Data" but not
    // with "/Volumes/Data/".
    return path == mountPath || path.startsWith(mountPath + QLatin1Char('/'));
}

/// The mount folders of the network volumes the watcher knows.
QStringList networkMountPaths()
{
    QStringList paths;
    const QPointer<Core::MountPointManager> watcher = Core::MountPointManager::instance();
    if (!watcher) {
        return paths;
    }
    const QMap<QUuid, QSharedPointer<Core::MountPoint>> mountPoints = watcher->mountPoints();
    for (const QSharedPointer<Core::MountPoint>& mountPoint : mountPoints) {
        if (mountPoint && mountPoint->isNetwork()) {
            paths << mountPoint->path();
        }
    }
    return paths;
}

} // namespace

// ---------------------------------------------------------------------------- Item

PathLineWidget::Item::Item(const QString& path, const QString& name, int type, bool network, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_name(name)
    , m_icon(segmentIcon(path, type, network))
{
    // The layout takes the labels in order: icon, text, arrow. The item itself is made without a
    // parent by addSegment and gets one when it is inserted into the row.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 0, 0);
    layout->setSpacing(3);
    setToolTip(plainToolTip(path));

    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(m_icon.pixmap(16, 16));
    layout->addWidget(iconLabel);

    auto* textLabel = new QLabel(this);
    textLabel->setTextFormat(Qt::RichText);
    // Names are the user's: escaped, so a folder called "<b>" shows as such.
    textLabel->setText(QStringLiteral("<span style = 'font-size: 10px'>%1</span>")
                           .arg((QLatin1Char(' ') + displayText(name, type)).toHtmlEscaped()));
    textLabel->setObjectName(QStringLiteral("segmentText"));
    layout->addWidget(textLabel);

    auto* arrowLabel = new QLabel(this);
    arrowLabel->setPixmap(QIcon(TKV::GUI::IconManager::path(TKV::GUI::IconManager::RightArrow)).pixmap(10, 10));
    layout->addWidget(arrowLabel);

    adjustSize();
}

PathLineWidget::Item::~Item() = default;

const QString& PathLineWidget::Item::path() const
{
    return m_path;
}

const QString& PathLineWidget::Item::name() const
{
    return m_name;
}

const QIcon& PathLineWidget::Item::icon() const
{
    return m_icon;
}

// For a BackBlaze name such as "photos|42" the segment shows "photos". The full name stays
// available through name(), and for other types a "|" is left alone.
QString PathLineWidget::Item::displayText(const QString& name, int type)
{
    if (type == BackBlazeType && name.contains(QLatin1Char('|'))) {
        return name.section(QLatin1Char('|'), 0, 0);
    }
    return name;
}

QIcon PathLineWidget::Item::segmentIcon(const QString& path, int type, bool network)
{
    QFileIconProvider provider;
    if (type != LocalType) {
        // Inside an account the provider no longer matters; the logo is only for an empty path or
        // "/".
        if (!path.isEmpty() && path != QLatin1String("/")) {
            return provider.icon(QFileIconProvider::Folder);
        }
        switch (type) {
        case AmazonS3Type:
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Amazon, 0);
        case AzureBlobType:
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Azure, 0);
        case S3CompatibleType:
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::S3Compatible, 0);
        case MinioType:
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Minio, 0);
        case PelloxType:
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Pellox, 0);
        case BackBlazeType:
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Backblaze, 0);
        default:
            // An unlisted provider type gives a null icon, so its root segment shows the name
            // without a picture.
            return QIcon();
        }
    }
    if (network) {
        // Compares with the shared root, so this works only if that value was set before the
        // segment is made.
        if (path == lastVolumeRootValue()) {
            return TKV::GUI::IconManager::cachedIcon(TKV::GUI::IconManager::NetworkVolume);
        }
        // The system icon of a path stats it, which can hang on an unreachable share.
        return provider.icon(QFileIconProvider::Folder);
    }
    // Reached only for local paths not flagged as network, where asking the file system for the
    // icon is acceptable.
    return provider.icon(QFileInfo(path));
}

void PathLineWidget::Item::mousePressEvent(QMouseEvent* event)
{
    // Other buttons emit nothing. The base handler is not called, so the press stays accepted and
    // does not travel on to the line edit below.
    if (event->button() == Qt::LeftButton) {
        emit clicked();
    }
}

// ---------------------------------------------------------------------- PathLineWidget

PathLineWidget::PathLineWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setReadOnly(true);
    // Right clicks go to the path line's own action.
    m_lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
    // Ignored horizontally, the line edit's own size hint has no say and it takes whatever width
    // the pane leaves.
    m_lineEdit->setSizePolicy(QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    m_lineEdit->setStyleSheet(QObject::tr("QLineEdit {border: none; border-bottom-color: transparent;}"));

    m_homeButton = new QToolButton(this);
    m_homeButton->setToolTip(QObject::tr("Go to home"));
    m_homeButton->setStyleSheet(QObject::tr("QToolButton {background-color: white; border: none; }"));
    m_homeButton->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed, QSizePolicy::ToolButton));
    m_homeButton->setIcon(QFileIconProvider().icon(QFileInfo(QDir::homePath())));
    // The button is a square as high as the line edit's size hint, so both line up in the strip.
    const int side = m_lineEdit->sizeHint().height();
    m_homeButton->setFixedSize(side, side);
    connect(m_homeButton, &QToolButton::clicked, this, &PathLineWidget::defaultActivated);

    layout->addWidget(m_homeButton);
    layout->addWidget(m_lineEdit);

    // The segments are laid out inside the read-only line edit, which serves as their background
    // and becomes their parent.
    m_itemsLayout = new QHBoxLayout(m_lineEdit);
    m_itemsLayout->setContentsMargins(0, 0, 0, 0);
    m_itemsLayout->setSpacing(3);
    // The expanding spacer takes the spare width and so pushes the segments to the left. It has to
    // remain the last entry, as addSegment and removeSegmentsFrom count on it.
    m_spacer = new QWidget(m_lineEdit);
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_itemsLayout->addWidget(m_spacer);

    m_copyPathAction = new QAction(QObject::tr("Copy path"), this);
    addAction(m_copyPathAction);
    connect(m_copyPathAction, &QAction::triggered, this, &PathLineWidget::onCopyPathToClipboard);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Without an account manager the path line still works; it just is not told about removed
    // accounts.
    if (Core::AccountManager* accounts = Core::AccountManager::instance()) {
        connect(accounts, &Core::AccountManager::remove, this, &PathLineWidget::removeData);
    }
}

PathLineWidget::~PathLineWidget() = default;

void PathLineWidget::setPath(const QString& path, const QString& rootName, int type, const QUuid& id, bool network)
{
    m_type = type;
    m_lastPath = path;
    if (type == LocalType) {
        // The id is noted before anything checks for existence. Otherwise the pruning later in
        // this call could stat a path on an unreachable share.
        if (network && !m_networkIds.contains(id)) {
            m_networkIds.append(id);
        }
        // Only local locations are watched, so pruneHistory never drops an account's entries.
        watch(Location(id, path));
    }
    // The current members still hold the location being left, since updateNavigation replaces them
    // later. Showing the same location again pushes nothing, and on the first call, or after a
    // back step, pushHistory rejects the empty values.
    if (!(id == m_currentId && path == m_currentPath)) {
        pushHistory(m_currentPath, m_currentId, Back);
    }

    removeSegmentsFrom(0);

    // A volume's row starts at its mount folder, found by whole path components.
    const QString mountPath = type == LocalType ? mountPathOf(id) : QString();
    if (type == LocalType && isBelowMount(path, mountPath)) {
        buildVolumeRow(path, rootName, mountPath, id, network);
    } else {
        buildAccountRow(path, rootName, id, network);
    }
}

// Serves accounts and also local paths whose volume has no usable mount folder, such as the
// startup disk at "/".
void PathLineWidget::buildAccountRow(const QString& path, const QString& rootName, const QUuid& id, bool network)
{
    addSegment(QStringLiteral("/"), rootName, network);
    m_volumeRoot.clear();
    updateNavigation(path, rootName, id);
    const QStringList folders = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < folders.size(); ++i) {
        // Section 0 is the empty text before the leading slash, hence i + 1. For "/box/photos", i
        // = 0 gives "/box" and i = 1 gives "/box/photos".
        addSegment(path.section(QLatin1Char('/'), 0, i + 1), folders.at(i), network);
    }
}

void PathLineWidget::buildVolumeRow(const QString& path, const QString& rootName, const QString& mountPath,
                                    const QUuid& id, bool network)
{
    m_volumeRoot = mountPath;
    // Must come before the first addSegment, because segmentIcon compares the segment's path with
    // this value to choose the network volume icon.
    lastVolumeRootValue() = mountPath;
    addSegment(mountPath, rootName, network);
    QString prefix = mountPath;
    // With the mount "/Volumes/Data" and the path "/Volumes/Data/a/b", mid(13) leaves "/a/b". The
    // segments then lead to "/Volumes/Data", "/Volumes/Data/a" and "/Volumes/Data/a/b".
    const QStringList parts = path.mid(mountPath.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        addSegment(prefix, part, network);
    }
    // History compares the mount folder's name, not the display name shown in the first segment.
    updateNavigation(path, QFileInfo(m_volumeRoot).fileName(), id);
}

void PathLineWidget::addSegment(const QString& path, const QString& name, bool network)
{
    auto* item = new Item(path, name, m_type, network);
    // The index count() - 1 is the spacer's, so the new segment lands just before it. Inserting
    // also hands the item to the line edit as its child.
    m_itemsLayout->insertWidget(m_itemsLayout->count() - 1, item);
    connect(item, &Item::clicked, this, &PathLineWidget::deleteItem);
}

// Removes the segment at the position and all to its right. The position stays fixed while later
// entries move down into it: with four segments and position 1, three rounds leave one segment and
// the spacer.
void PathLineWidget::removeSegmentsFrom(int position)
{
    // The spacer stays last; segments go later, as one of them may be sending clicked().
    while (m_itemsLayout->count() - 1 > position) {
        QLayoutItem* entry = m_itemsLayout->takeAt(position);
        if (QWidget* widget = entry->widget()) {
            // Deletion waits for the event loop, so hiding takes the segment off the screen at
            // once. takeAt has already removed it from what segments() finds.
            widget->hide();
            widget->deleteLater();
        }
        delete entry;
    }
}

QList<PathLineWidget::Item*> PathLineWidget::segments() const
{
    QList<Item*> items;
    for (int i = 0; i < m_itemsLayout->count(); ++i) {
        // The cast is what skips the spacer, which is a plain QWidget.
        if (auto* item = qobject_cast<Item*>(m_itemsLayout->itemAt(i)->widget())) {
            items.append(item);
        }
    }
    return items;
}

PathLineWidget::Item* PathLineWidget::itemForPath(const QString& path) const
{
    const QList<Item*> items = segments();
    for (Item* item : items) {
        if (item->path() == path) {
            return item;
        }
    }
    return nullptr;
}

void PathLineWidget::watch(const Location& location)
{
    // One entry per location, the newest last, so the list cannot grow without end.
    m_watchList.removeAll(location);
    m_watchList.append(location);
    while (m_watchList.size() > WatchListLimit) {
        m_watchList.removeFirst();
    }
}

bool PathLineWidget::locationExists(const Location& location, const QStringList& networkMounts) const
{
    if (m_networkIds.contains(location.first)) {
        return true;
    }
    // Also catches locations recorded under an id that was never flagged as network but whose path
    // lies on a network mount.
    for (const QString& mount : networkMounts) {
        if (isBelowMount(location.second, mount)) {
            return true;
        }
    }
    return QFileInfo::exists(location.second);
}

void PathLineWidget::pushHistory(const QString& path, const QUuid& id, int direction)
{
    // Dropping empty locations here lets callers push the current one without checking whether
    // there is any.
    if (path.isEmpty() || id.isNull()) {
        return;
    }
    const Location location(id, path);
    if (direction == Forward) {
        // A location already on the forward stack keeps its place, whereas the back stack below
        // moves a repeated one to the top. Either way a location is pushed at most once per stack.
        if (!m_forwardHistory.contains(location)) {
            m_forwardHistory.push(location);
        }
        return;
    }
    m_backHistory.removeAll(location);
    m_backHistory.push(location);
}

// Walks the watch list rather than the stacks, so each watched location is checked once even if it
// is in both. A location that has fallen off the full watch list is no longer removed here.
void PathLineWidget::pruneHistory()
{
    const QStringList networkMounts = networkMountPaths();
    QVector<Location> kept;
    kept.reserve(m_watchList.size());
    for (const Location& location : qAsConst(m_watchList)) {
        if (locationExists(location, networkMounts)) {
            kept.append(location);
            continue;
        }
        m_backHistory.removeAll(location);
        m_forwardHistory.removeAll(location);
    }
    m_watchList = kept;
}

void PathLineWidget::updateNavigation(const QString& path, const QString& rootName, const QUuid& id)
{
    // Pruning comes first, so that the sizes tested below count no watched entry that has
    // vanished.
    pruneHistory();
    if (rootName != m_rootName) {
        m_rootName = rootName;
        // Moving to another root ends the forward history, unless a history step led there;
        // without this test, stepping back across volumes would lose the way forward.
        if (!m_navigating) {
            m_forwardHistory.clear();
        }
    }
    // From here on the previous location is forgotten, which is why setPath pushes it before
    // building the row.
    m_currentPath = path;
    m_currentId = id;

    const bool localRoot = path == QLatin1String("/") && m_type == LocalType;
    // A single entry is not enough at the local root, as onNavigation keeps "/" at the bottom of
    // the stack. With only "/" stored, back is offered at "/Users" but not at "/" itself.
    const bool back = m_backHistory.size() >= 2 || (m_backHistory.size() == 1 && !localRoot);
    emit isNavigation(back, Back);
    const bool forward = !m_forwardHistory.isEmpty()
                         && (m_type != LocalType || locationExists(m_forwardHistory.top(), networkMountPaths()));
    emit isNavigation(forward, Forward);
}

void PathLineWidget::onNavigation(int direction)
{
    if (direction == Forward) {
        if (m_forwardHistory.isEmpty()) {
            return;
        }
        // The current location is left in place here, so the setPath that follows pushes it onto
        // the back history.
        const Location entry = m_forwardHistory.pop();
        // Set before the signal, since a directly connected receiver may call setPath, and with it
        // updateNavigation, before emit returns.
        m_navigating = true;
        emit pressed(entry.second, entry.first);
        return;
    }
    if (direction != Back || m_backHistory.isEmpty()) {
        return;
    }
    Location entry;
    // The startup disk's root stays at the bottom of a local tab's history.
    if (m_backHistory.size() == 1 && m_backHistory.top().second == QLatin1String("/") && m_type == LocalType) {
        entry = m_backHistory.top();
    } else {
        entry = m_backHistory.pop();
    }
    // Has to run before the current location is cleared. Example: at B with A on the back stack,
    // stepping back pops A and stores B as forward; stepping forward then pops B, and setPath puts
    // A back.
    pushHistory(m_currentPath, m_currentId, Forward);
    // The coming setPath must not push the location just left onto the back history.
    m_currentId = QUuid();
    m_currentPath.clear();
    m_navigating = true;
    emit pressed(entry.second, entry.first);
}

void PathLineWidget::deleteItem()
{
    // The clicked segment is known only through sender(), so a direct call does nothing.
    auto* item = qobject_cast<Item*>(sender());
    if (!item) {
        return;
    }
    const int position = m_itemsLayout->indexOf(item);
    if (position < 0) {
        return;
    }
    const QString path = item->path();
    // The clicked segment goes too; the receiver's setPath rebuilds the row up to it.
    removeSegmentsFrom(position);
    m_navigating = false;
    m_forwardHistory.clear();
    // The current location is passed unchanged, so this reports that forward is gone while setPath
    // can still push the location being left.
    updateNavigation(m_currentPath, m_rootName, m_currentId);
    emit pressed(path, m_currentId);
}

void PathLineWidget::checkCurrentPath()
{
    // Passing the stored values back changes no location; what remains is the pruning and the two
    // signals.
    updateNavigation(m_currentPath, m_rootName, m_currentId);
}

void PathLineWidget::onCopyPathToClipboard()
{
    QString text;
    if (m_type == LocalType) {
        text = m_currentPath;
    } else if (!m_currentPath.isEmpty() && m_currentPath != QLatin1String("/")) {
        // Account paths are copied without the leading slash and with a closing one, "/box/photos"
        // as "box/photos/". At an account's root the text stays empty and replaces what the
        // clipboard held.
        text = m_currentPath.mid(1) + QLatin1Char('/');
    }
    QApplication::clipboard()->setText(text);
}

void PathLineWidget::clear()
{
    m_navigating = false;
    m_forwardHistory.clear();
    updateNavigation(m_currentPath, m_rootName, m_currentId);
}

void PathLineWidget::clearBackHistory()
{
    m_backHistory.clear();
}

void PathLineWidget::removeData(QUuid id)
{
    const auto ofAccount = [&id](const Location& location) { return location.first == id; };
    // Works on the id alone, whatever the path, and keeps the remaining entries in order.
    m_backHistory.erase(std::remove_if(m_backHistory.begin(), m_backHistory.end(), ofAccount), m_backHistory.end());
    m_forwardHistory.erase(std::remove_if(m_forwardHistory.begin(), m_forwardHistory.end(), ofAccount),
                           m_forwardHistory.end());
    if (!m_backHistory.isEmpty()) {
        m_backHistory.pop();
    } else if (!m_forwardHistory.isEmpty()) {
        m_forwardHistory.pop();
    }
}

void PathLineWidget::onActivated()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action) {
        return;
    }
    // The row was stored on the action by createContextMenu. The model is built anew here, so a
    // row it no longer has gives an invalid index and nothing is emitted.
    const int row = action->property("index").toInt();
    Models::ComboBoxModel model;
    const QModelIndex index = model.index(row, 0);
    if (!index.isValid()) {
        return;
    }
    // Column 0 carries the kind and, as its display value, the id; the menu takes its icon and
    // text from column 1.
    emit activated(index.data(KindRole).toInt(), index.data(Qt::DisplayRole).toUuid());
}

// Depends on the type and id that setPath stored, so an account tab needs setPath first. A
// different id leaves the default path as it was.
void PathLineWidget::setDefaultPath(QString path, QUuid id)
{
    if (m_type == LocalType) {
        m_defaultPath = QDir::homePath();
    } else if (id == m_currentId) {
        m_defaultPath = path;
    }
}

void PathLineWidget::createContextMenu()
{
    Models::ComboBoxModel model;
    QMenu menu;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 1);
        QAction* action = menu.addAction(index.data(Qt::DecorationRole).value<QIcon>(), index.data().toString());
        // Remembering the row on the action lets one slot serve the whole menu.
        action->setProperty("index", row);
        connect(action, &QAction::triggered, this, &PathLineWidget::onActivated);
    }
    // Blocks until the menu closes, which keeps the local menu and its actions alive while a
    // choice is made.
    menu.exec(QCursor::pos());
}

void PathLineWidget::defaultActivated()
{
    // Pairs the default path with the id shown at the moment of the click. Until setDefaultPath
    // has stored something, the path sent is empty.
    emit pressed(m_defaultPath, m_currentId);
}

const QString& PathLineWidget::lastPath() const
{
    return m_lastPath;
}

const QUuid& PathLineWidget::currentId() const
{
    return m_currentId;
}

const QString& PathLineWidget::defaultPath() const
{
    return m_defaultPath;
}

bool PathLineWidget::isNavigating() const
{
    // Set by a history step and reset only by a segment click or clear(); setPath leaves it as it
    // is.
    return m_navigating;
}

int PathLineWidget::type() const
{
    return m_type;
}

const QString& PathLineWidget::lastVolumeRoot()
{
    return lastVolumeRootValue();
}

// Returns the live stack, not a copy, so a held reference changes with the next step or setPath.
const QStack<PathLineWidget::Location>& PathLineWidget::backHistory() const
{
    return m_backHistory;
}

const QStack<PathLineWidget::Location>& PathLineWidget::forwardHistory() const
{
    return m_forwardHistory;
}

const QVector<PathLineWidget::Location>& PathLineWidget::watchList() const
{
    return m_watchList;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
