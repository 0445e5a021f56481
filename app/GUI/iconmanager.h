#pragma once

#include <QIcon>
#include <QMap>
#include <QString>

namespace TKV {
namespace GUI {

/// The single source of interface pictures and provider logos: static tables from a key
/// to a path in the compiled-in resources under ":/images", and the one cached system
/// picture (network volumes). Never instantiated. Table lookups run on the GUI thread;
/// the cache may be filled from any thread.
class IconManager
{
public:
    enum Type {
        CompanyLogo = 0,
        PartnerLogo = 1,
        AboutBanner = 3,
        PartnerBanner = 4,
        ToFirst = 5,
        ToPrevious = 6,
        ToNext = 7,
        ToLast = 8,
        HistoryByPlan = 9,
        HistoryByFile = 10,
        AddButton = 11,
        Settings = 12,
        Add = 13,
        Remove = 14,
        Eject = 15,
        NetworkVolume = 16,
        Smile = 17,
        Back = 18,
        Forward = 19,
        RightArrow = 20,
        IconView = 21,
        ListView = 22,
        ColumnView = 23,
        Copy = 24,
        Transfer = 25,
        TransferLeft = 26,
        DownArrow = 27,
        CancelButton = 28,
        QueueDownArrow = 29,
        ArrowCircleDown = 30,
        TimesCircle = 31,
        NewFolder = 32,
        Delete = 33,
        Properties = 34,
        Bucket = 35,
        File = 36,
        File2 = 37,
        Folder = 38,
        SharedFolder = 39,
        Flash = 40,
        // Two rows without a picture.
        NoPicture41 = 41,
        NoPicture42 = 42,
        Backup = 43,
        BackupFailed = 44,
        BackupRun = 45,
        BackupWarning = 46,
        BackupOk = 47,
        Restore = 48,
        RestoreFailed = 49,
        RestoreRun = 50,
        RestoreWarning = 51,
        RestoreOk = 52,
        Garbage = 53,
        PlanStateStart = 54,
        PlanStateNo = 55,
        ActionSuccess = 56,
        ActionWarning = 57,
        ActionFailed = 58,
        Shield = 59,
        Lock = 60,
        RestoreGuiRestore = 67,
        RestoreGuiBackup = 68,
        RestoreGuiTools = 69,
        RestoreGuiSettings = 70,
        RestoreGuiFeedback = 71,
        StartPlan = 72,
        StartPlanHover = 73,
        StopPlan = 74,
        StopPlanHover = 75,
        EditPlan = 76,
        EditPlanHover = 77,
        Ok = 78
    };

    /// Provider logos.
    enum Storage {
        Amazon = 0,
        Azure = 1,
        Google = 2,
        OpenStack = 3,
        Oracle = 4,
        Rackspace = 5,
        SoftLayer = 6,
        HPCloud = 7,
        HPHelion = 8,
        LocalStorage = 9,
        Cloud = 10,
        Cloud2 = 11,
        S3Compatible = 12,
        AmazonChina = 13,
        CenturyLink = 14,
        Cloudian = 15,
        DreamObjects = 16,
        Scality = 17,
        ThinkOn = 18,
        Verizon = 19,
        Pellox = 20,
        Backblaze = 21,
        Glacier = 22,
        Minio = 23,
        Alibaba = 24
    };

    /// The table `icon` reads; any other value gives empty icons.
    enum Size {
        Size16 = 0,
        ToolBar19 = 2,
        Size32 = 4,
        ToolBar38 = 5,
        Size64 = 6
    };

    /// The icon of the type's row in the table the size chooses; empty without a row.
    static QIcon icon(Type type, int size);
    /// The provider logo for variants 0 and 4 (as storageIcon with Size16 and Size32).
    static QIcon icon(Storage storage, int variant);
    static QIcon toolBarIcon(Type type);
    /// The path table's text; empty without a row.
    static QString path(Type type);
    static QIcon svgIcon(Type type);
    static QIcon restoreGuiIcon(Type type);
    /// The logo from the vector table for Size16 and Size32; empty for other sizes.
    static QIcon storageIcon(Storage storage, int size);

    /// Keeps the system icon of the path as PNG bytes under NetworkVolume, once per run.
    /// Rendering needs the GUI thread: from any other thread the work is handed to it.
    static void cacheFileIcon(const QString& path);
    /// The cached network-volume picture; empty for other types and while none is cached.
    static QIcon cachedIcon(Type type);

    /// The logo table (CompanyLogo and PartnerLogo to SVG paths).
    static const QMap<int, QString>& logoTable();

    IconManager() = delete;
};

} // namespace GUI
} // namespace TKV
