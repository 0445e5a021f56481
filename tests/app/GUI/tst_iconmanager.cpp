// The icon tables: every delivered picture is in the resources at its size with the
// "@2x" twins the tables promise; the lookups of the tables' examples; the one cached
// system picture, rendered on the GUI thread even when a worker asks for it.

#include "GUI/iconmanager.h"

#include "skoveltest.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

using TKV::GUI::IconManager;

namespace {

// Qt's == on images also compares their formats, so both sides of a comparison go through this one
// conversion to ARGB32. An icon with nothing to paint gives a null image, and two null images are
// equal: check for null before trusting a match.
QImage rendered(const QIcon& icon, int side)
{
    return icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Loads the expected file through QIcon rather than QImage, so that it gets the same scaling and
// the same choice of an "@2x" twin as the icon it is compared with.
QImage fileImage(const QString& path, int side)
{
    return rendered(QIcon(path), side);
}

} // namespace

// QtTest runs the private slots in the order they are declared. The last one, systemIconCache(),
// needs a cache nobody has filled yet, so a slot placed before it must not call cacheFileIcon().
class TestIconManager : public QObject
{
    Q_OBJECT

private slots:
    // Picture path, its size, and its twin's size (empty: no twin).
    void deliveredPictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("twin");
        // The path doubles as the row's name, so a failure names its picture. The values must
        // follow the order and types of the three columns above.
        const auto row = [](const QString& path, QSize size, QSize twin) {
            QTest::newRow(qPrintable(path)) << path << size << twin;
        };
        const QStringList small{"to_first", "to_previous", "to_next", "to_last", "historyByPlan", "historyByFile",
                                "add-button", "settings", "add", "remove", "backup", "backup-failed", "backup-run",
                                "backup-warning", "backup-ok", "restore", "restore-failed", "restore-run",
                                "restore-warning", "restore-ok", "garbage"};
        for (const QString& name : small) {
            row(":/images/Icons/16/" + name + ".png", QSize(16, 16), QSize(32, 32));
            row(":/images/Icons/32/" + name + ".png", QSize(32, 32), QSize(64, 64));
        }
        for (const QString name : {"action-success", "action-warning", "action-failed", "cancel_button"})
            row(QStringLiteral(":/images/Icons/16/%1.png").arg(name), QSize(16, 16), QSize(32, 32));
        // A default QSize is invalid, which deliveredPictures() takes as "no twin": for a .png it
        // then demands that the @2x file is absent. Adding a twin to the resources therefore means
        // changing its row here too.
        row(":/images/Icons/16/ok.png", QSize(16, 16), QSize());
        row(":/images/Icons/32/ok.png", QSize(32, 32), QSize(64, 64));
        // The folder's number is not a promise about the pixels: these two are 18 x 18 in the
        // folder 16.
        row(":/images/Icons/16/back.png", QSize(18, 18), QSize());
        row(":/images/Icons/16/next.png", QSize(18, 18), QSize());
        row(":/images/Icons/16/down_arrow.png", QSize(8, 8), QSize(16, 16));
        // Twin sizes are written out, not computed, because they need not be exact doubles: 16 x
        // 17 goes with 32 x 32 here.
        row(":/images/Icons/16/bucket.png", QSize(16, 17), QSize(32, 32));
        row(":/images/Icons/64/ok.png", QSize(64, 64), QSize());
        row(":/images/eject.png", QSize(16, 16), QSize(32, 32));
        for (const QString name : {"smile", "copy", "transfer", "transfer_left", "new-folder", "delete", "properties"}) {
            row(QStringLiteral(":/images/ToolBar/19/%1.png").arg(name), QSize(19, 19), QSize(38, 38));
            row(QStringLiteral(":/images/ToolBar/38/%1.png").arg(name), QSize(38, 38), QSize());
        }
        for (const QString name : {"icon-view", "list-view"}) {
            row(QStringLiteral(":/images/ToolBar/19/%1.png").arg(name), QSize(19, 19), QSize());
            row(QStringLiteral(":/images/ToolBar/38/%1.png").arg(name), QSize(38, 38), QSize());
        }
        row(":/images/ToolBar/19/queue_down_arrow.png", QSize(16, 16), QSize(32, 32));
        row(":/images/ToolBar/38/queue_down_arrow.png", QSize(32, 32), QSize());
        for (const QString name : {"amazon", "azure", "google", "openstack", "oracle", "rack", "SoftLayer", "hpcloud",
                                   "local-storage", "cloud", "s3compatible", "amazon_china", "centurylink", "cloudian",
                                   "dreamhost", "scality", "thinkon", "verizone", "pellox", "backblaze", "glacier",
                                   "minio"})
            row(QStringLiteral(":/images/Storages/32/%1.png").arg(name), QSize(32, 32), QSize(64, 64));
        row(":/images/Storages/32/alibaba.png", QSize(32, 32), QSize());
        // These names are not those of the 32 pixel list: rack is rackspace here, hpcloud is hp,
        // glacier is glazier. Resource names are case-sensitive as well (SoftLayer, softlayer), so
        // the two lists cannot be merged.
        for (const QString name : {"amazon", "azure", "google", "openstack", "oracle", "rackspace", "softlayer", "hp",
                                   "local-storage", "cloud", "s3compatible", "amazon_china", "century", "dream",
                                   "scality", "thinkon", "verizone", "pellox", "backblaze", "glazier", "minio",
                                   "alibaba"})
            row(QStringLiteral(":/images/Storages/vector/%1.svg").arg(name), QSize(64, 64), QSize());
        for (const QString name : {"restore", "backup", "tools", "settings", "feedback", "start_plan",
                                   "start_plan_hover", "stop_plan", "stop_plan_hover", "edit_plan", "edit_plan_hover"})
            row(QStringLiteral(":/images/RestoreGui/%1.svg").arg(name), QSize(64, 64), QSize());
        // For an SVG the size is the one QImage gets when it loads the file without being asked
        // for another, so these rows need Qt's SVG image plugin at run time.
        row(":/images/Icons/64/lock.svg", QSize(128, 128), QSize());
        row(":/images/aboutBanner.svg", QSize(742, 122), QSize());
        row(":/images/vantix_pellox.svg", QSize(646, 122), QSize());
        row(":/images/pellox_header.svg", QSize(740, 174), QSize());
        row(":/images/quillmarshlab-logo.svg", QSize(598, 204), QSize());
        row(":/images/keyboard-right-arrow-button.svg", QSize(306, 306), QSize());
        row(":/images/arrow-circle-down.svg", QSize(64, 64), QSize());
        row(":/images/times-circle.svg", QSize(64, 64), QSize());
    }

    void deliveredPictures()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QSize, twin);
        // Checked apart from the loading below, so that a file left out of the resources is told
        // from one that cannot be decoded.
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), size);
        const QString twinPath = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
        // A missing twin loads as a null image of size 0 x 0, so the size comparison fails for it
        // without a separate check.
        if (twin.isValid())
            QCOMPARE(QImage(twinPath).size(), twin);
        else if (path.endsWith(QLatin1String(".png")))
            QVERIFY2(!QFile::exists(twinPath), qPrintable(twinPath));
    }

    // The rows the resources hold no file for still give their paths.
    void notDeliveredRowsKeepTheirPaths()
    {
        // These are compared as strings, so the two slashes after the colon matter; the checks on
        // the files themselves write one.
        QCOMPARE(IconManager::path(IconManager::File), QStringLiteral("://images/file.png"));
        QCOMPARE(IconManager::path(IconManager::Shield), QStringLiteral("://images/shield.png"));
        QVERIFY(!QFile::exists(QStringLiteral(":/images/file.png")));
        QVERIFY(IconManager::path(IconManager::NoPicture41).isEmpty());
        // A number without a row is answered with an empty path, just as NoPicture41 is.
        QVERIFY(IconManager::path(static_cast<IconManager::Type>(99)).isEmpty());
        QCOMPARE(IconManager::path(IconManager::RightArrow), QStringLiteral("://images/keyboard-right-arrow-button.svg"));
        QCOMPARE(IconManager::logoTable().value(IconManager::PartnerLogo), QStringLiteral("://images/pellox_header.svg"));
    }

    void lookups_data()
    {
        // Type and size travel as plain int, which needs no metatype registration and lets rows
        // pass sizes outside the named ones, such as 1 and 3.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("path"); // empty: an empty icon
        QTest::newRow("ok 64") << int(IconManager::Ok) << int(IconManager::Size64) << "://images/Icons/64/ok.png";
        QTest::newRow("ok size 1") << int(IconManager::Ok) << 1 << "";
        QTest::newRow("ok size 3") << int(IconManager::Ok) << 3 << "";
        QTest::newRow("eject 16") << int(IconManager::Eject) << int(IconManager::Size16) << "://images/eject.png";
        // No nearest size is put in for a missing one: Eject has a picture at 16 and yields an
        // empty icon at 32. The next row differs because ActionFailed at 32 is itself expected to
        // show the file of the folder 16.
        QTest::newRow("eject 32") << int(IconManager::Eject) << int(IconManager::Size32) << "";
        QTest::newRow("failed 32") << int(IconManager::ActionFailed) << int(IconManager::Size32)
                                   << "://images/Icons/16/action-failed.png";
        QTest::newRow("back 38") << int(IconManager::Back) << int(IconManager::ToolBar38)
                                 << "://images/Icons/32/settings.png";
        QTest::newRow("back 19") << int(IconManager::Back) << int(IconManager::ToolBar19)
                                 << "://images/Icons/16/back.png";
        QTest::newRow("column view") << int(IconManager::ColumnView) << int(IconManager::ToolBar19)
                                     << "://images/ToolBar/19/list-view.png";
        QTest::newRow("bucket") << int(IconManager::Bucket) << int(IconManager::Size16)
                                << "://images/Icons/16/bucket.png";
        QTest::newRow("lock") << int(IconManager::Lock) << int(IconManager::Size64) << "://images/Icons/64/lock.svg";
        QTest::newRow("no row") << int(IconManager::Smile) << int(IconManager::Size16) << "";
    }

    void lookups()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, path);
        const QIcon icon = IconManager::icon(static_cast<IconManager::Type>(type), size);
        if (path.isEmpty()) {
            QVERIFY(icon.isNull());
            return;
        }
        QVERIFY(!icon.isNull());
        // The row's size only selects the file; both sides are drawn at 16, so the 64 pixel ok.png
        // is scaled down alike on each.
        QCOMPARE(rendered(icon, 16), fileImage(path, 16));
    }

    void toolBarIconIsTheToolBarTable()
    {
        // 18 is the pixel size of back.png, so the picture is compared unscaled.
        QCOMPARE(rendered(IconManager::toolBarIcon(IconManager::Back), 18),
                 rendered(IconManager::icon(IconManager::Back, IconManager::ToolBar19), 18));
        QCOMPARE(rendered(IconManager::toolBarIcon(IconManager::ColumnView), 19),
                 fileImage(QStringLiteral("://images/ToolBar/19/list-view.png"), 19));
        // Bucket has an icon at Size16 in lookups(), yet none here: toolBarIcon() does not fall
        // back to the other sizes.
        QVERIFY(IconManager::toolBarIcon(IconManager::Bucket).isNull());
    }

    void restoreGuiAndVectorTables()
    {
        QCOMPARE(rendered(IconManager::restoreGuiIcon(IconManager::TimesCircle), 32),
                 fileImage(QStringLiteral("://images/times-circle.svg"), 32));
        QVERIFY(IconManager::restoreGuiIcon(IconManager::Ok).isNull());
        // The vector table names no delivered file: its icons paint nothing.
        QVERIFY(IconManager::svgIcon(IconManager::Folder).pixmap(16, 16).isNull());
        // A null icon is a stronger result than the empty pixmap asked of Folder, since a null
        // icon has no pixmap either.
        QVERIFY(IconManager::svgIcon(IconManager::Ok).isNull());
    }

    void storageIcons()
    {
        // Drawn at 32 whatever size is looked up, so that the images for Size16, Size32 and the
        // general icon() can be compared directly. The comparison with the SVG then ties all three
        // to the file.
        const QImage pellox16 = rendered(IconManager::storageIcon(IconManager::Pellox, IconManager::Size16), 32);
        QCOMPARE(rendered(IconManager::storageIcon(IconManager::Pellox, IconManager::Size32), 32), pellox16);
        QCOMPARE(rendered(IconManager::icon(IconManager::Pellox, 4), 32), pellox16);
        QCOMPARE(pellox16, fileImage(QStringLiteral("://images/Storages/vector/pellox.svg"), 32));
        QVERIFY(IconManager::storageIcon(IconManager::Pellox, IconManager::Size64).isNull());
        // Cloudian is absent from the vector files listed above, and its 32 pixel PNG serves
        // Size16.
        QCOMPARE(rendered(IconManager::storageIcon(IconManager::Cloudian, IconManager::Size16), 32),
                 fileImage(QStringLiteral("://images/Storages/32/cloudian.png"), 32));
    }

    // The cache: empty at first, filled once by the first network volume, whichever
    // thread registers it, and kept when a second volume with another picture comes.
    void systemIconCache()
    {
        QVERIFY(IconManager::cachedIcon(IconManager::NetworkVolume).isNull());
        QVERIFY(IconManager::cachedIcon(IconManager::Eject).isNull());

        QTemporaryDir folder;
        // The lambda holds the folder by reference, which is sound because the folder lives to the
        // end of this slot, past the wait for the picture.
        QFuture<void> worker = QtConcurrent::run([&folder]() { IconManager::cacheFileIcon(folder.path()); });
        worker.waitForFinished();
        // waitForFinished() blocks this thread without running its event loop, so work handed over
        // to the GUI thread can still be pending here. This macro processes events while it polls,
        // for up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!IconManager::cachedIcon(IconManager::NetworkVolume).isNull(), 30000);
        const QImage first = rendered(IconManager::cachedIcon(IconManager::NetworkVolume), 16);
        // QIcon normally derives a tinted pixmap for the Selected mode. Equality with the normal
        // one shows that the cached icon keeps its colours in a selected row.
        QCOMPARE(IconManager::cachedIcon(IconManager::NetworkVolume).pixmap(16, QIcon::Selected).toImage()
                     .convertToFormat(QImage::Format_ARGB32),
                 first);

        QTemporaryDir other;
        QFile file(other.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // This time the call comes straight from the GUI thread, with a file in place of a folder;
        // the image kept in "first" must still match afterwards.
        IconManager::cacheFileIcon(file.fileName());
        QCOMPARE(rendered(IconManager::cachedIcon(IconManager::NetworkVolume), 16), first);
        QVERIFY(IconManager::cachedIcon(IconManager::Eject).isNull());
    }
};

// The test class is declared in a .cpp file, so the moc output included below has to come after
// it; without that include its meta-object code would be missing at link time.
SKOVEL_TEST_MAIN(TestIconManager)

#include "tst_iconmanager.moc"
