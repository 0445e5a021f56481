#include "Core/startup.h"

#include "Config/globalconfig.h"
#include "Core/apppaths.h"
#include "Core/editioninfo.h"
#include "Core/Log/logsrotatemanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/Streams/placementfile.h"
#include "Core/processsession.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Utility/bandwidth.h"
#include "Log/logmanager.h"
#include "Log/nrqdebug.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {

const QString StartUp::PluginName = QStringLiteral("libNrqSkovelCloud");

namespace {

// The part of the screen's free area a window without a saved place opens at.
constexpr qreal FirstStartShare = 0.8;

} // namespace

void StartUp::beforeWindow()
{
    // A write past the file-size limit then fails with the system's reason, which the
    // transfer records with the file's name; the signal would end the window unrecorded.
    ignoreFileSizeSignal();
    // Before any log file is opened.
    const AppPaths paths;
    // Files a crashed run left beside destinations are listed in the folder cleared next.
    Streams::PlacementFile::removeLeftovers(paths.temporaryFilesPath());
    // Another window of the user may still be using them; without this process's own lock
    // the sessions folder cannot tell.
    const bool held = ProcessSession::isHeld();
    const bool alone = held && !ProcessSession::othersRunning();
    if (alone)
        paths.clearTemporaryFiles();
    Log::LogsRotateManager::instance().rotate(paths.logPath());
    configureLogging();
    NrqDebug("SKV").info() << "Application started, version:" << applicationVersion();
    if (!held)
        NrqDebug("SKV").warning() << "No session lock, message:" << ProcessSession::lockFailure()
                                  << "- the uploads of this window cannot be continued after a crash,"
                                     " and the temporary files are kept";
    else if (!alone)
        NrqDebug("SKV").info() << "Another window is running: its temporary files are kept";
    // Before any record names this process; its lock, taken above, tells its other windows it runs.
    ProcessSession::start();

    configureLibraries();
    applySpeedLimit();
    Ssl::SslCertificateManager::instance().init();
    Cloud::Utility::Progress::instance();
}

void StartUp::ignoreFileSizeSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0)
        std::perror("sigaction SIGXFSZ");
}

void StartUp::configureLogging()
{
    NRQ::LogManager& log = NRQ::LogManager::instance();
    log.setVerbose(false);
    log.setAppPrefix(EditionInfo().applicationId());
    log.setOutToFile(true);
    log.setRawOutput(false);
    log.setCrashHandler(true);
    log.setLogPath(AppPaths().logPath());
    log.setLogLevel(static_cast<NRQ::LogManager::LogLevel>(Settings::SettingsManager::instance().logLevel()));
    log.init();
}

bool StartUp::isPluginTrusted(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0
           && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

void StartUp::configureLibraries()
{
    const AppPaths paths;
    NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
    config.setSslCertificatePath(paths.certsPath());
    config.setSslCertificateInfo(paths.caCertificatesFile());
    config.setSslTrustedCertificate(paths.trustedCertificatesFile());
    config.setSslEnableVerifyPeer(true);
    config.setHasSslUpdateCache(true);
    config.setPluginPath(paths.pluginPath());
    // A requested plug-in that is missing fails every connection; one that others may
    // replace would run their code.
    const QString plugin = paths.pluginPath() + PluginName + QStringLiteral(".so");
    const bool usePlugin = isPluginTrusted(plugin);
    if (!usePlugin)
        NrqDebug("SKV").info() << "Provider plug-in not used, path:" << plugin;
    config.setLoadCloudPlugin(usePlugin, PluginName);
}

qint64 StartUp::speedLimit(const QString& maxSpeed)
{
    bool ok = false;
    const qint64 value = maxSpeed.toLongLong(&ok, 10);
    return ok && value > 0 && value <= std::numeric_limits<qint64>::max() / 1024 ? value * 1024 : 0;
}

void StartUp::applySpeedLimit()
{
    if (Cloud::Utility::Bandwidth* bandwidth = Cloud::Utility::Bandwidth::instance())
        bandwidth->setNetworkMaxSpeed(speedLimit(Settings::SettingsManager::instance().maxSpeed()));
}

QRect StartUp::placement(const QRect& saved, const QSize& windowSize, const QRect& available)
{
    if (saved.isValid())
        return saved;
    // A first start takes most of the screen, never less than the window's own size.
    const QSize firstSize = (available.size() * FirstStartShare).expandedTo(windowSize);
    QRect centred(QPoint(0, 0), firstSize);
    centred.moveCenter(available.center());
    return centred;
}

void StartUp::placeWindow(QWidget& window)
{
    // The default screen's area without panels and docks.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), window.size());
    window.setGeometry(placement(Settings::SettingsManager::instance().rect(), window.size(), available));
}

void StartUp::showWindow(QWidget& window)
{
    if (Settings::SettingsManager::instance().fullScreen())
        window.showFullScreen();
    else
        window.show();
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
