// The start-up steps that configure the libraries and place the window: the core
// library's configuration (peer verification on, certificate files, the plug-in only when
// its file is safe to load), the speed limit, and the window's placement.

#include "Config/globalconfig.h"
#include "Core/apppaths.h"
#include "Core/startup.h"
#include "Core/Settings/settingsmanager.h"
#include "Foundation/Utility/bandwidth.h"

#include "skoveltest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using NRQ::Core::GlobalConfig;
using NRQ::Skovel::Core::StartUp;

// Checks start-up by putting shared state into a known condition, calling a StartUp function and
// comparing what it leaves or returns. Table tests take input and expected result from the
// matching _data function, which Qt Test runs first. The configuration, settings and bandwidth
// objects are shared instances, so values set here outlast the test that set them.
class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void libraryConfiguration()
    {
        GlobalConfig& config = GlobalConfig::instance();
        // Switched off first, so finding it on below proves that configureLibraries set it and not
        // that it was the default.
        config.setSslEnableVerifyPeer(false);
        StartUp::configureLibraries();
        const NRQ::Skovel::Core::AppPaths paths;
        QVERIFY(config.sslEnableVerifyPeer());
        QVERIFY(config.hasSslUpdateCache());
        QCOMPARE(config.sslCertificatePath(), paths.certsPath());
        QCOMPARE(config.sslCertificateInfo(), paths.caCertificatesFile());
        QCOMPARE(config.sslTrustedSertificate(), paths.trustedCertificatesFile());
        QCOMPARE(config.pluginPath(), paths.pluginPath());
        QCOMPARE(config.cloudPluginName(), QStringLiteral("libNrqSkovelCloud"));
        // The tests' folder has no plug-in beside it: requesting it would fail every connection.
        QVERIFY(!QFile::exists(paths.pluginPath() + QStringLiteral("libNrqSkovelCloud.so")));
        QVERIFY(!config.needLoadCloudPlugin());
    }

    void pluginTrust_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("trusted");
        // Modes are octal. A file passes when neither 020 (group write) nor 002 (others write) is
        // set: 0755 and 0444 have neither, 0775 has 020, 0757 has 002.
        QTest::newRow("owner writable") << 0755 << false << true;
        QTest::newRow("read only") << 0444 << false << true;
        QTest::newRow("group writable") << 0775 << false << false;
        QTest::newRow("others writable") << 0757 << false << false;
        QTest::newRow("a folder") << 0755 << true << false;
    }

    void pluginTrust()
    {
        QFETCH(int, mode);
        QFETCH(bool, folder);
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("libNrqSkovelCloud.so"));
        if (folder) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
        }
        // Set after the file is created and closed: a new file's mode depends on the umask, and
        // 0444 would keep an ordinary user from opening it for writing.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        QCOMPARE(StartUp::isPluginTrusted(path), trusted);
        QVERIFY(!StartUp::isPluginTrusted(dir.filePath(QStringLiteral("missing.so"))));
    }

    void speedLimit_data()
    {
        QTest::addColumn<QString>("maxSpeed");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("100") << "100" << qint64(102400);
        QTest::newRow("0") << "0" << qint64(0);
        QTest::newRow("letters") << "fast" << qint64(0);
        // This is the largest qint64, so it still parses, but multiplying it by 1024 (as 100
        // becomes 102400) would overflow; 0 is expected instead.
        QTest::newRow("too big") << "9223372036854775807" << qint64(0);
    }

    void speedLimit()
    {
        QFETCH(QString, maxSpeed);
        QFETCH(qint64, bytes);
        QCOMPARE(StartUp::speedLimit(maxSpeed), bytes);
    }

    void speedLimitFromSettings()
    {
        NRQ::Skovel::Core::Settings::SettingsManager::instance().setMaxSpeed(QStringLiteral("100"));
        // 1 is neither expected result, so 102400 must come from applySpeedLimit; the second call
        // then has to replace it with 0.
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(1);
        StartUp::applySpeedLimit();
        QCOMPARE(NRQ::Cloud::Utility::Bandwidth::instance()->networkMaxSpeed(), qint64(102400));
        NRQ::Skovel::Core::Settings::SettingsManager::instance().setMaxSpeed(QString());
        StartUp::applySpeedLimit();
        QCOMPARE(NRQ::Cloud::Utility::Bandwidth::instance()->networkMaxSpeed(), qint64(0));
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QRect>("placed");
        const QRect available(0, 30, 1920, 1050);
        m_available = available;
        QTest::newRow("saved") << QRect(10, 40, 1200, 800) << QRect(10, 40, 1200, 800);
        // Without a valid saved place: four fifths of the free area, centred.
        QTest::newRow("none") << QRect() << QRect(192, 135, 1536, 840);
        // Qt's width is right - left + 1, here 100 - 500 + 1 = -399, so the rectangle is invalid.
        // The fallback is 4/5 of 1920 by 1050, at x = (1920 - 1536) / 2 = 192 and y = 30 + (1050 -
        // 840) / 2 = 135.
        QTest::newRow("left after right") << QRect(QPoint(500, 40), QPoint(100, 800)) << QRect(192, 135, 1536, 840);
        QTest::newRow("top below bottom") << QRect(QPoint(10, 900), QPoint(1200, 100)) << QRect(192, 135, 1536, 840);
    }

    void placement()
    {
        QFETCH(QRect, saved);
        QFETCH(QRect, placed);
        QCOMPARE(StartUp::placement(saved, QSize(1000, 600), m_available), placed);
    }

    // Four fifths of 1024 by 700 is 819 by 560, below 1000 by 600 both ways, so the window's size
    // is kept and centred: x = 24 / 2 = 12, y = 100 / 2 = 50.
    void firstStartOnASmallScreenKeepsTheWindowSize()
    {
        // A window never opens below its own (minimum) size.
        QCOMPARE(StartUp::placement(QRect(), QSize(1000, 600), QRect(0, 0, 1024, 700)),
                 QRect(12, 50, 1000, 600));
    }

    void showAsStored()
    {
        NRQ::Skovel::Core::Settings::SettingsManager& settings = NRQ::Skovel::Core::Settings::SettingsManager::instance();
        QWidget window;
        window.resize(400, 300);
        settings.setRect(QRect(20, 30, 500, 400));
        settings.setFullScreen(false);
        StartUp::placeWindow(window);
        StartUp::showWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        QVERIFY(!window.isFullScreen());
        QCOMPARE(window.size(), QSize(500, 400));
        window.hide();
        settings.setFullScreen(true);
        StartUp::showWindow(window);
        // Polled, since the window system may report the full-screen state some time after the
        // show call.
        QTRY_VERIFY_WITH_TIMEOUT(window.isFullScreen(), 60000);
    }

private:
    // Written by placement_data and read by placement, which run on the same test object in that
    // order.
    QRect m_available;
};

SKOVEL_TEST_MAIN(TestStartUp)

#include "tst_startup.moc"
