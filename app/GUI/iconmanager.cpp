/*
 * Turns icon keys into QIcons or resource paths through constant tables, and holds one picture
 * taken from the system. The tables are function-local statics, built on first use and unchanged
 * afterwards. Table lookups for icons end in fromTable, where a missing row yields an empty icon
 * rather than an error, and no table falls back on another. The system picture takes a different
 * path: cacheFileIcon renders it on the GUI thread and stores it as PNG bytes under a mutex, and
 * cachedIcon decodes those bytes into a new icon.
 */
#include "GUI/iconmanager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QThread>

namespace TKV {
namespace GUI {

namespace {

using Table = QMap<int, QString>;

// Builds a table by putting the folder in front of each file name. The folder must end in a slash,
// as nothing is added between the two: "://images/Icons/16/" and "ok.png" give
// "://images/Icons/16/ok.png". A key listed twice keeps its last row, because QMap::insert
// replaces the value.
Table prefixed(const QString& folder, const QList<QPair<int, QString>>& rows)
{
    Table table;
    for (const auto& row : rows)
        table.insert(row.first, folder + row.second);
    return table;
}

// Read by path() alone. The two NoPicture rows hold an empty string, which is also what path()
// returns for a key without a row, so a caller cannot tell the two cases apart.
const Table& pathTable()
{
    static const Table table{
        {IconManager::AboutBanner, QStringLiteral("://images/aboutBanner.svg")},
        {IconManager::PartnerBanner, QStringLiteral("://images/vantix_pellox.svg")},
        {IconManager::RightArrow, QStringLiteral("://images/keyboard-right-arrow-button.svg")},
        {IconManager::File, QStringLiteral("://images/file.png")},
        {IconManager::File2, QStringLiteral("://images/file.png")},
        {IconManager::Folder, QStringLiteral("://images/folder.png")},
        {IconManager::SharedFolder, QStringLiteral("://images/shared_folder_32.png")},
        {IconManager::Flash, QStringLiteral("://images/flash32.png")},
        {IconManager::NoPicture41, QString()},
        {IconManager::NoPicture42, QString()},
        {IconManager::PlanStateStart, QStringLiteral("://images/plan_state_start.png")},
        {IconManager::PlanStateNo, QStringLiteral("://images/plan_state_no.png")},
        {IconManager::Shield, QStringLiteral("://images/shield.png")},
    };
    return table;
}

// Read by svgIcon. Not every row is an SVG: the two plan states point to the same PNG files as in
// pathTable. RightArrow and the banners have no row, so svgIcon gives an empty icon for them
// although path() names an SVG.
const Table& vectorTable()
{
    static const Table table{
        {IconManager::File, QStringLiteral("://images/file.svg")},
        {IconManager::File2, QStringLiteral("://images/file.svg")},
        {IconManager::Folder, QStringLiteral("://images/folder.svg")},
        {IconManager::SharedFolder, QStringLiteral("://images/shared_folder.svg")},
        {IconManager::Flash, QStringLiteral("://images/flash.svg")},
        {IconManager::NoPicture41, QString()},
        {IconManager::NoPicture42, QString()},
        {IconManager::PlanStateStart, QStringLiteral("://images/plan_state_start.png")},
        {IconManager::PlanStateNo, QStringLiteral("://images/plan_state_no.png")},
        {IconManager::Shield, QStringLiteral("://images/shield.svg")},
    };
    return table;
}

// File names shared by the 16- and 32-pixel tables.
QList<QPair<int, QString>> smallNames()
{
    // A row added here enters both tables, so its file has to exist in the 16 and in the 32
    // folder. A picture that has only a 16-pixel file belongs with the inserts in table16.
    return {{IconManager::ToFirst, QStringLiteral("to_first.png")},
            {IconManager::ToPrevious, QStringLiteral("to_previous.png")},
            {IconManager::ToNext, QStringLiteral("to_next.png")},
            {IconManager::ToLast, QStringLiteral("to_last.png")},
            {IconManager::HistoryByPlan, QStringLiteral("historyByPlan.png")},
            {IconManager::HistoryByFile, QStringLiteral("historyByFile.png")},
            {IconManager::AddButton, QStringLiteral("add-button.png")},
            {IconManager::Settings, QStringLiteral("settings.png")},
            {IconManager::Add, QStringLiteral("add.png")},
            {IconManager::Remove, QStringLiteral("remove.png")},
            {IconManager::Backup, QStringLiteral("backup.png")},
            {IconManager::BackupFailed, QStringLiteral("backup-failed.png")},
            {IconManager::BackupRun, QStringLiteral("backup-run.png")},
            {IconManager::BackupWarning, QStringLiteral("backup-warning.png")},
            {IconManager::BackupOk, QStringLiteral("backup-ok.png")},
            {IconManager::Restore, QStringLiteral("restore.png")},
            {IconManager::RestoreFailed, QStringLiteral("restore-failed.png")},
            {IconManager::RestoreRun, QStringLiteral("restore-run.png")},
            {IconManager::RestoreWarning, QStringLiteral("restore-warning.png")},
            {IconManager::RestoreOk, QStringLiteral("restore-ok.png")},
            {IconManager::Garbage, QStringLiteral("garbage.png")},
            {IconManager::Ok, QStringLiteral("ok.png")}};
}

// Being a function-local static, the string is ready whenever the initializer of another table
// asks for it. table32 and toolBar19Table borrow files from this folder too.
const QString& icons16()
{
    static const QString folder = QStringLiteral("://images/Icons/16/");
    return folder;
}

const Table& table16()
{
    // The lambda runs once, at the first call. C++ makes the initialization of a local static
    // thread-safe, and later calls only return the reference.
    static const Table table = [] {
        Table t = prefixed(icons16(), smallNames());
        t.insert(IconManager::DownArrow, icons16() + QStringLiteral("down_arrow.png"));
        t.insert(IconManager::CancelButton, icons16() + QStringLiteral("cancel_button.png"));
        t.insert(IconManager::Bucket, icons16() + QStringLiteral("bucket.png"));
        t.insert(IconManager::ActionSuccess, icons16() + QStringLiteral("action-success.png"));
        t.insert(IconManager::ActionWarning, icons16() + QStringLiteral("action-warning.png"));
        t.insert(IconManager::ActionFailed, icons16() + QStringLiteral("action-failed.png"));
        // This file lies directly under images, so its path is written in full. Eject has no row
        // in table32, so icon(Eject, Size32) is empty.
        t.insert(IconManager::Eject, QStringLiteral("://images/eject.png"));
        return t;
    }();
    return table;
}

const Table& table32()
{
    static const Table table = [] {
        Table t = prefixed(QStringLiteral("://images/Icons/32/"), smallNames());
        // The action pictures have no 32-pixel files of their own.
        t.insert(IconManager::ActionSuccess, icons16() + QStringLiteral("action-success.png"));
        t.insert(IconManager::ActionWarning, icons16() + QStringLiteral("action-warning.png"));
        t.insert(IconManager::ActionFailed, icons16() + QStringLiteral("action-failed.png"));
        return t;
    }();
    return table;
}

// Only these two keys have a picture at Size64. Lock has no row in the other tables, so icon(Lock,
// Size16) is empty.
const Table& table64()
{
    static const Table table{{IconManager::Lock, QStringLiteral("://images/Icons/64/lock.svg")},
                             {IconManager::Ok, QStringLiteral("://images/Icons/64/ok.png")}};
    return table;
}

// Shared by the 19- and 38-pixel tool bar tables, so each name is needed in both folders. ListView
// and ColumnView use the same picture.
QList<QPair<int, QString>> toolBarNames()
{
    return {{IconManager::Smile, QStringLiteral("smile.png")},
            {IconManager::IconView, QStringLiteral("icon-view.png")},
            {IconManager::ListView, QStringLiteral("list-view.png")},
            {IconManager::ColumnView, QStringLiteral("list-view.png")},
            {IconManager::Copy, QStringLiteral("copy.png")},
            {IconManager::Transfer, QStringLiteral("transfer.png")},
            {IconManager::TransferLeft, QStringLiteral("transfer_left.png")},
            {IconManager::QueueDownArrow, QStringLiteral("queue_down_arrow.png")},
            {IconManager::NewFolder, QStringLiteral("new-folder.png")},
            {IconManager::Delete, QStringLiteral("delete.png")},
            {IconManager::Properties, QStringLiteral("properties.png")}};
}

const Table& toolBar19Table()
{
    static const Table table = [] {
        Table t = prefixed(QStringLiteral("://images/ToolBar/19/"), toolBarNames());
        // Back and Forward are missing from toolBarNames and take 16-pixel files here; the one for
        // Forward is called next.png.
        t.insert(IconManager::Back, icons16() + QStringLiteral("back.png"));
        t.insert(IconManager::Forward, icons16() + QStringLiteral("next.png"));
        return t;
    }();
    return table;
}

const Table& toolBar38Table()
{
    static const Table table = [] {
        Table t = prefixed(QStringLiteral("://images/ToolBar/38/"), toolBarNames());
        t.insert(IconManager::Back, QStringLiteral("://images/Icons/32/settings.png"));
        t.insert(IconManager::Forward, QStringLiteral("://images/Icons/32/settings.png"));
        return t;
    }();
    return table;
}

// Read by restoreGuiIcon alone. The hover pictures are keys of their own: the caller has to switch
// between StartPlan and StartPlanHover itself, as the icon holds just one of them.
const Table& restoreGuiTable()
{
    static const Table table = [] {
        Table t = prefixed(QStringLiteral("://images/RestoreGui/"),
                           {{IconManager::RestoreGuiRestore, QStringLiteral("restore.svg")},
                            {IconManager::RestoreGuiBackup, QStringLiteral("backup.svg")},
                            {IconManager::RestoreGuiTools, QStringLiteral("tools.svg")},
                            {IconManager::RestoreGuiSettings, QStringLiteral("settings.svg")},
                            {IconManager::RestoreGuiFeedback, QStringLiteral("feedback.svg")},
                            {IconManager::StartPlan, QStringLiteral("start_plan.svg")},
                            {IconManager::StartPlanHover, QStringLiteral("start_plan_hover.svg")},
                            {IconManager::StopPlan, QStringLiteral("stop_plan.svg")},
                            {IconManager::StopPlanHover, QStringLiteral("stop_plan_hover.svg")},
                            {IconManager::EditPlan, QStringLiteral("edit_plan.svg")},
                            {IconManager::EditPlanHover, QStringLiteral("edit_plan_hover.svg")}});
        // These two lie outside the RestoreGui folder, hence the full paths added after the
        // prefixed rows.
        t.insert(IconManager::ArrowCircleDown, QStringLiteral("://images/arrow-circle-down.svg"));
        t.insert(IconManager::TimesCircle, QStringLiteral("://images/times-circle.svg"));
        return t;
    }();
    return table;
}

// Keyed by Storage, while the tables above are keyed by Type. Both enums turn into plain ints here
// and their numbers overlap: 15 is Cloudian in this table but Eject in table16, so a key must not
// be looked up in a table of the other enum. Every Storage value has a row; a new value needs one
// too, or its logo is empty.
const Table& storageVectorTable()
{
    static const Table table = [] {
        Table t = prefixed(QStringLiteral("://images/Storages/vector/"),
                           {{IconManager::Amazon, QStringLiteral("amazon.svg")},
                            {IconManager::Azure, QStringLiteral("azure.svg")},
                            {IconManager::Google, QStringLiteral("google.svg")},
                            {IconManager::OpenStack, QStringLiteral("openstack.svg")},
                            {IconManager::Oracle, QStringLiteral("oracle.svg")},
                            {IconManager::Rackspace, QStringLiteral("rackspace.svg")},
                            {IconManager::SoftLayer, QStringLiteral("softlayer.svg")},
                            {IconManager::HPCloud, QStringLiteral("hp.svg")},
                            {IconManager::HPHelion, QStringLiteral("hp.svg")},
                            {IconManager::LocalStorage, QStringLiteral("local-storage.svg")},
                            {IconManager::Cloud, QStringLiteral("cloud.svg")},
                            {IconManager::Cloud2, QStringLiteral("cloud.svg")},
                            {IconManager::S3Compatible, QStringLiteral("s3compatible.svg")},
                            {IconManager::AmazonChina, QStringLiteral("amazon_china.svg")},
                            {IconManager::CenturyLink, QStringLiteral("century.svg")},
                            {IconManager::DreamObjects, QStringLiteral("dream.svg")},
                            {IconManager::Scality, QStringLiteral("scality.svg")},
                            {IconManager::ThinkOn, QStringLiteral("thinkon.svg")},
                            {IconManager::Verizon, QStringLiteral("verizone.svg")},
                            {IconManager::Pellox, QStringLiteral("pellox.svg")},
                            {IconManager::Backblaze, QStringLiteral("backblaze.svg")},
                            {IconManager::Glacier, QStringLiteral("glazier.svg")},
                            {IconManager::Minio, QStringLiteral("minio.svg")},
                            {IconManager::Alibaba, QStringLiteral("alibaba.svg")}});
        // The one logo here that is a PNG from the 32-pixel folder. It is inserted separately
        // because prefixed would put the vector folder in front of its name.
        t.insert(IconManager::Cloudian, QStringLiteral("://images/Storages/32/cloudian.png"));
        return t;
    }();
    return table;
}

// Read by no operation; kept with the kit's other tables.
[[maybe_unused]] const Table& storage32Table()
{
    static const Table table = prefixed(
        QStringLiteral("://images/Storages/32/"),
        {{IconManager::Amazon, QStringLiteral("amazon.png")}, {IconManager::Azure, QStringLiteral("azure.png")},
         {IconManager::Google, QStringLiteral("google.png")}, {IconManager::OpenStack, QStringLiteral("openstack.png")},
         {IconManager::Oracle, QStringLiteral("oracle.png")}, {IconManager::Rackspace, QStringLiteral("rack.png")},
         {IconManager::SoftLayer, QStringLiteral("SoftLayer.png")}, {IconManager::HPCloud, QStringLiteral("hpcloud.png")},
         {IconManager::HPHelion, QStringLiteral("hpcloud.png")},
         {IconManager::LocalStorage, QStringLiteral("local-storage.png")},
         {IconManager::Cloud, QStringLiteral("cloud.png")}, {IconManager::Cloud2, QStringLiteral("cloud.png")},
         {IconManager::S3Compatible, QStringLiteral("s3compatible.png")},
         {IconManager::AmazonChina, QStringLiteral("amazon_china.png")},
         {IconManager::CenturyLink, QStringLiteral("centurylink.png")},
         {IconManager::Cloudian, QStringLiteral("cloudian.png")},
         {IconManager::DreamObjects, QStringLiteral("dreamhost.png")},
         {IconManager::Scality, QStringLiteral("scality.png")}, {IconManager::ThinkOn, QStringLiteral("thinkon.png")},
         {IconManager::Verizon, QStringLiteral("verizone.png")}, {IconManager::Pellox, QStringLiteral("pellox.png")},
         {IconManager::Backblaze, QStringLiteral("backblaze.png")},
         {IconManager::Glacier, QStringLiteral("glacier.png")}, {IconManager::Minio, QStringLiteral("minio.png")},
         {IconManager::Alibaba, QStringLiteral("alibaba.png")}});
    return table;
}

// An empty path, as in the NoPicture rows, gives an empty icon just like a missing key, since
// QIcon ignores an empty file name.
QIcon fromTable(const Table& table, int key)
{
    const auto it = table.constFind(key);
    return it == table.constEnd() ? QIcon() : QIcon(it.value());
}

// The system icon cache: written once (on the GUI thread), read by the GUI thread.
QMutex& cacheMutex()
{
    static QMutex mutex;
    return mutex;
}

// Holds at most one entry, under NetworkVolume. The hash has no protection of its own: take
// cacheMutex before calling and keep it for as long as the reference is used.
QHash<int, QByteArray>& systemCache()
{
    static QHash<int, QByteArray> cache;
    return cache;
}

// Also false while no application object exists. In that case cacheFileIcon has nothing to hand
// the work to and returns without caching.
bool onGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

// These two keys have no row in pathTable, so path(CompanyLogo) returns an empty string. The
// returned reference stays valid until static objects are destroyed at exit.
const QMap<int, QString>& IconManager::logoTable()
{
    static const Table table{{CompanyLogo, QStringLiteral("://images/quillmarshlab-logo.svg")},
                             {PartnerLogo, QStringLiteral("://images/pellox_header.svg")}};
    return table;
}

// The size selects a table and is not a pixel count: the 32-pixel table is Size32, whose value is
// 4. Passing 32 itself reaches the default branch and gives an empty icon. A key that the chosen
// table lacks gives an empty icon too; no other size is tried.
QIcon IconManager::icon(Type type, int size)
{
    switch (size) {
    case Size16:
        return fromTable(table16(), type);
    case ToolBar19:
        return fromTable(toolBar19Table(), type);
    case Size32:
        return fromTable(table32(), type);
    case ToolBar38:
        return fromTable(toolBar38Table(), type);
    case Size64:
        return fromTable(table64(), type);
    default:
        return QIcon();
    }
}

QIcon IconManager::icon(Storage storage, int variant)
{
    return storageIcon(storage, variant);
}

// Gives the same result as icon(type, ToolBar19).
QIcon IconManager::toolBarIcon(Type type)
{
    return fromTable(toolBar19Table(), type);
}

QString IconManager::path(Type type)
{
    return pathTable().value(type);
}

QIcon IconManager::svgIcon(Type type)
{
    return fromTable(vectorTable(), type);
}

QIcon IconManager::restoreGuiIcon(Type type)
{
    return fromTable(restoreGuiTable(), type);
}

// The size only decides whether there is a logo at all: 0 and 4 give the same icon from the vector
// table, while 6 (Size64) gives an empty one.
QIcon IconManager::storageIcon(Storage storage, int size)
{
    if (size != Size16 && size != Size32)
        return QIcon();
    return fromTable(storageVectorTable(), storage);
}

// The first picture stored wins: once the entry exists, a call with any other path returns at
// once. A call from another thread returns before the picture is ready, because the queued lambda
// runs this method again later, from the event loop of the GUI thread.
void IconManager::cacheFileIcon(const QString& path)
{
    {
        // The lock is confined to this block. The mutex is not recursive, so holding it down to
        // the second lock below would deadlock.
        QMutexLocker lock(&cacheMutex());
        if (systemCache().contains(NetworkVolume))
            return;
    }
    if (!onGuiThread()) {
        // The platform's icon provider may only be used on the GUI thread.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(application, [path]() { cacheFileIcon(path); }, Qt::QueuedConnection);
        return;
    }
    const QIcon systemIcon = QFileIconProvider().icon(QFileInfo(path));
    // The first listed size is taken, whatever the others are: with 16 and 32 listed in that
    // order, 16 is asked for.
    const QList<QSize> sizes = systemIcon.availableSizes(QIcon::Normal, QIcon::Off);
    // Without a listed size the icon is drawn at the size of the pane rows.
    const QSize size = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
    const QPixmap pixmap = systemIcon.pixmap(size, QIcon::Normal, QIcon::Off);
    // Unlike a QPixmap, a PNG byte array may be held and copied outside the GUI thread.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (buffer.open(QIODevice::WriteOnly))
        pixmap.save(&buffer, "PNG", -1);
    // The entry is looked for again because the lock was free during rendering. The bytes are
    // stored even if encoding left them empty; that entry ends further attempts, and cachedIcon
    // then gives an empty icon.
    QMutexLocker lock(&cacheMutex());
    if (!systemCache().contains(NetworkVolume))
        systemCache().insert(NetworkVolume, bytes);
}

// Decodes the PNG into a QPixmap anew on each call, so it has to run on the GUI thread.
QIcon IconManager::cachedIcon(Type type)
{
    if (type != NetworkVolume)
        return QIcon();
    QByteArray bytes;
    {
        // Only the implicitly shared byte array is taken under the lock; decoding works on this
        // copy after the lock is released. With nothing cached the copy is empty and loadFromData
        // fails below.
        QMutexLocker lock(&cacheMutex());
        bytes = systemCache().value(NetworkVolume);
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(bytes))
        return QIcon();
    QIcon result;
    result.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    // Without a pixmap of its own for Selected, Qt would derive a tinted one from the normal
    // picture when the row is selected.
    result.addPixmap(pixmap, QIcon::Selected, QIcon::Off);
    return result;
}

} // namespace GUI
} // namespace TKV
