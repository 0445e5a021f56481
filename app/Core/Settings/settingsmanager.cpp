#include "Core/Settings/settingsmanager.h"

#include "Core/apppaths.h"
#include "Core/filestore.h"
#include "Core/Settings/settingskeys.h"
#include "Core/System/passwordprotection.h"
#include "Core/transferengine.h"
#include "Foundation/Utility/bandwidth.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QJsonDocument>
#include <QVariantList>

#include <limits>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Settings {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int DefaultLogLevel = 2;
constexpr int DefaultThreadCount = 5;
constexpr quint64 DefaultChunkSize = 10485760;
constexpr quint64 MinimumChunkSize = 5242880;
constexpr quint64 MaximumChunkSize = 5368709120ULL;

const QString TrueText = QStringLiteral("true");
const QString FalseText = QStringLiteral("false");

QString settingsPath()
{
    const QString config = AppPaths().configPath();
    return config.isEmpty() ? QString() : config + QStringLiteral("/settings.json");
}

QByteArray serialized(const QJsonObject& settings)
{
    return QJsonDocument(settings).toJson(QJsonDocument::Indented);
}

QString flagText(bool value)
{
    return value ? TrueText : FalseText;
}

bool flagOf(const QString& text)
{
    return text != FalseText;
}

const QStringList& levelTexts()
{
    static const QStringList texts{QStringLiteral("Disable"), QStringLiteral("Low"), QStringLiteral("High"),
                                   QStringLiteral("Debug")};
    return texts;
}

// A speed limit in KByte/s that can be handed on as bytes per second; 0 when unusable.
qint64 speedOf(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value <= 0 || value > std::numeric_limits<qint64>::max() / 1024)
        return 0;
    return value;
}

QString sideKey(int side, const QString& left, const QString& right)
{
    return side == 0 ? left : side == 1 ? right : QString();
}

} // namespace

// The maker's services are deployment values; these placeholders never resolve.
const QString SettingsManager::DefaultEndpointUpdate = QStringLiteral("https://products.pellox.invalid/");
const QString SettingsManager::DefaultEndpointReportIssue =
    QStringLiteral("https://reportissue.pellox.invalid/service/reportissue.asmx");
const QString SettingsManager::DefaultLocalKey = QStringLiteral("3F2A8C61-9D4B-4E7A-B05C-71E6D9A2C4F8");
const QString SettingsManager::DefaultIdentifierKey = QStringLiteral("UGwweFNrdjE=");
const QString SettingsManager::DefaultIdentifierIv = QStringLiteral("VnR4SGlkSXY=");

SettingsManager& SettingsManager::instance()
{
    static SettingsManager manager;
    return manager;
}

SettingsManager::SettingsManager(QObject* parent)
    : QObject(parent)
    , m_keys{Key::LogsRotateTimeOut, Key::LogLevel, Key::ThreadCount, Key::ChunkSize,
             Key::UseCache,          Key::UseCurrentDir, Key::RequestSize, Key::MaxSpeed}
{
    m_levelNames.insert(0, tr("Disable"));
    m_levelNames.insert(1, tr("Low"));
    m_levelNames.insert(2, tr("High"));
    m_levelNames.insert(3, tr("Debug"));
    init();
}

SettingsManager::~SettingsManager() = default;

void SettingsManager::init()
{
    const int rotation = logsRotateTimeOut();
    setLogsRotateTimeOut(rotation < 0 ? 3 : rotation);
    setLogLevel(logLevel());
    m_threadCount.store(threadCount());
    setThreadCount(m_threadCount.load());
    TransferEngine::setThreadCount(m_threadCount.load());
    setChunkSize(chunkSize());
    setStartCheckUpdate(startCheckUpdate());

    {
        Lock lock(m_mutex);
        if (m_windowState.contains(WindowKey::MaxSpeed)) {
            const QString moved = m_windowState.value(WindowKey::MaxSpeed).toString();
            m_windowState.remove(WindowKey::MaxSpeed);
            setMaxSpeed(moved);
        } else {
            setMaxSpeed(maxSpeed());
        }
        if (m_windowState.contains(WindowKey::RequestSize)) {
            const bool moved = m_windowState.value(WindowKey::RequestSize).toBool();
            m_windowState.remove(WindowKey::RequestSize);
            setRequestSize(moved);
        } else {
            setRequestSize(requestSize());
        }
        for (const QString& key : {WindowKey::LeftPath, WindowKey::RightPath, WindowKey::LeftRootPath,
                                   WindowKey::RightRootPath, WindowKey::IDLeft, WindowKey::IDRight})
            m_windowState.remove(key);
        m_windowState.sync();
    }
}

QJsonObject SettingsManager::readSettings()
{
    Lock lock(m_mutex);
    return cycleLocked();
}

QJsonObject SettingsManager::cycleLocked()
{
    const QString path = settingsPath();
    QByteArray content;
    // A file that exists but cannot be read, or cannot be kept aside, is never overwritten.
    m_writable = !path.isEmpty();
    if (m_writable) {
        QFile file(path);
        if (file.exists()) {
            if (file.open(QIODevice::ReadOnly)) {
                content = file.readAll();
            } else {
                m_writable = false;
                NrqDebug("SKV").error() << "Error on open settings file, path:" << path << "message:"
                                        << file.errorString();
            }
        }
    }

    const QJsonDocument document = QJsonDocument::fromJson(content);
    m_settings = document.isObject() ? document.object() : QJsonObject();
    m_fileText = content;
    if (m_writable && !content.trimmed().isEmpty() && !document.isObject()) {
        QString error;
        const QString aside = FileStore::keepAside(path, content, &error);
        if (aside.isEmpty()) {
            m_writable = false;
            NrqDebug("SKV").error() << "Unreadable settings file could not be kept aside, path:" << path
                                    << "message:" << error;
        } else {
            NrqDebug("SKV").error() << "Settings file is not a JSON object, kept aside as:" << aside;
        }
    }
    normalizeLocked();
    return m_settings;
}

void SettingsManager::normalizeSettings()
{
    Lock lock(m_mutex);
    normalizeLocked();
}

void SettingsManager::normalizeLocked()
{
    QJsonObject normal;
    for (const QString& key : m_keys) {
        const QString text = m_settings.value(key).toString();
        if (key == Key::UseCache || key == Key::UseCurrentDir)
            normal.insert(key, text == TrueText || text == FalseText ? text : TrueText);
        else
            normal.insert(key, text);
    }
    for (const QString& key : {Key::EndpointUpdate, Key::EndpointReportIssue, Key::UserEmail, Key::StartCheckUpdate,
                               Key::LocalKey, Key::IdentifierKey, Key::IdentifierIv, Key::ContainerPassword}) {
        if (m_settings.contains(key))
            normal.insert(key, m_settings.value(key).toString());
    }
    m_settings = normal;
    if (m_writable && serialized(m_settings) != m_fileText)
        writeLocked(m_settings);
}

bool SettingsManager::writeSettings(const QJsonObject& settings)
{
    const QString path = settingsPath();
    if (path.isEmpty())
        return false;
    QString error;
    if (!FileStore::replace(path, serialized(settings), 0600, &error)) {
        NrqDebug("SKV").error() << "Error on write settings file data, path:" << path << "message:" << error;
        return false;
    }
    return true;
}

bool SettingsManager::writeLocked(const QJsonObject& settings)
{
    if (!writeSettings(settings))
        return false;
    m_fileText = serialized(settings);
    return true;
}

QString SettingsManager::textLocked(const QString& key)
{
    return cycleLocked().value(key).toString();
}

bool SettingsManager::setText(const QString& key, const QString& text)
{
    Lock lock(m_mutex);
    QJsonObject copy = cycleLocked();
    if (!m_writable)
        return false;
    if (copy.value(key) == QJsonValue(text) && serialized(copy) == m_fileText)
        return true;
    copy.insert(key, text);
    return writeLocked(copy);
}

int SettingsManager::logsRotateTimeOut()
{
    Lock lock(m_mutex);
    bool ok = false;
    const int days = textLocked(Key::LogsRotateTimeOut).toInt(&ok, 10);
    return ok ? days : -1;
}

void SettingsManager::setLogsRotateTimeOut(int days)
{
    if (!setText(Key::LogsRotateTimeOut, QString::number(days)))
        NrqDebug("SKV").error() << "Logs rotate timeout not saved!";
}

int SettingsManager::logLevel()
{
    Lock lock(m_mutex);
    const int level = levelTexts().indexOf(textLocked(Key::LogLevel));
    return level < 0 ? DefaultLogLevel : level;
}

void SettingsManager::setLogLevel(int level)
{
    const QString text = level >= 0 && level < levelTexts().size() ? levelTexts().at(level) : levelTexts().at(1);
    if (!setText(Key::LogLevel, text))
        NrqDebug("SKV").error() << "Log level not saved!";
}

const QMap<int, QString>& SettingsManager::logLevelNames() const
{
    return m_levelNames;
}

int SettingsManager::threadCount()
{
    Lock lock(m_mutex);
    bool ok = false;
    const int count = textLocked(Key::ThreadCount).toInt(&ok, 10);
    return ok && count >= 1 && count <= 100 ? count : DefaultThreadCount;
}

void SettingsManager::setThreadCount(int count)
{
    if (!setText(Key::ThreadCount, QString::number(count)))
        NrqDebug("SKV").error() << "Thread count not saved!";
}

int SettingsManager::currentThreadCount() const
{
    return m_threadCount.load();
}

quint64 SettingsManager::chunkSize()
{
    Lock lock(m_mutex);
    bool ok = false;
    const quint64 size = textLocked(Key::ChunkSize).toULongLong(&ok, 10);
    return ok && size >= MinimumChunkSize && size <= MaximumChunkSize ? size : DefaultChunkSize;
}

void SettingsManager::setChunkSize(quint64 bytes)
{
    m_chunkSize.store(bytes);
    if (!setText(Key::ChunkSize, QString::number(bytes)))
        NrqDebug("SKV").error() << "Chunk size not saved!";
}

quint64 SettingsManager::currentChunkSize() const
{
    return m_chunkSize.load();
}

bool SettingsManager::startCheckUpdate()
{
    Lock lock(m_mutex);
    return flagOf(textLocked(Key::StartCheckUpdate));
}

void SettingsManager::setStartCheckUpdate(bool check)
{
    if (!setText(Key::StartCheckUpdate, flagText(check)))
        NrqDebug("SKV").error() << "Is check for update state not saved!";
}

QString SettingsManager::maxSpeed()
{
    Lock lock(m_mutex);
    const QString text = textLocked(Key::MaxSpeed);
    return speedOf(text) > 0 ? text : QString();
}

void SettingsManager::setMaxSpeed(const QString& kiloBytesPerSecond)
{
    Lock lock(m_mutex);
    if (!setText(Key::MaxSpeed, kiloBytesPerSecond))
        NrqDebug("SKV").error() << "Max speed setting not saved!";
    applySpeedLimit(maxSpeed());
}

void SettingsManager::applySpeedLimit(const QString& kiloBytesPerSecond)
{
    if (Cloud::Utility::Bandwidth* bandwidth = Cloud::Utility::Bandwidth::instance())
        bandwidth->setNetworkMaxSpeed(speedOf(kiloBytesPerSecond) * 1024);
}

bool SettingsManager::requestSize()
{
    Lock lock(m_mutex);
    return flagOf(textLocked(Key::RequestSize));
}

void SettingsManager::setRequestSize(bool request)
{
    if (!setText(Key::RequestSize, flagText(request)))
        NrqDebug("SKV").error() << "Request size setting not saved!";
}

bool SettingsManager::useCurrentDir()
{
    Lock lock(m_mutex);
    return flagOf(textLocked(Key::UseCurrentDir));
}

void SettingsManager::setUseCurrentDir(bool use)
{
    if (!setText(Key::UseCurrentDir, flagText(use)))
        NrqDebug("SKV").error() << "Use current directory on search flag not saved!";
}

bool SettingsManager::useCache()
{
    Lock lock(m_mutex);
    return flagOf(textLocked(Key::UseCache));
}

void SettingsManager::setUseCache(bool use)
{
    if (!setText(Key::UseCache, flagText(use)))
        NrqDebug("SKV").error() << "Use cache flag not saved!";
}

QString SettingsManager::userEmail()
{
    Lock lock(m_mutex);
    return textLocked(Key::UserEmail);
}

void SettingsManager::setUserEmail(const QString& email)
{
    if (!setText(Key::UserEmail, email))
        NrqDebug("SKV").error() << "User email not saved!";
}

QByteArray SettingsManager::containerPassword()
{
    QString text;
    {
        Lock lock(m_mutex);
        text = textLocked(Key::ContainerPassword);
    }
    if (text.isEmpty())
        return QByteArray();
    bool ok = false;
    const QByteArray plain = decryptPassword(text.toLatin1(), &ok);
    return ok ? plain : QByteArray();
}

void SettingsManager::setContainerPassword(const QByteArray& password)
{
    // Never in clear in the file.
    const QString text = password.isEmpty() ? QString() : QString::fromLatin1(encryptPassword(password));
    if (!setText(Key::ContainerPassword, text))
        NrqDebug("SKV").error() << "Container password not saved!";
}

QString SettingsManager::endpointUpdate()
{
    Lock lock(m_mutex);
    const QString text = textLocked(Key::EndpointUpdate);
    return text.isEmpty() ? DefaultEndpointUpdate : text;
}

QString SettingsManager::endpointReportIssue()
{
    Lock lock(m_mutex);
    const QString text = textLocked(Key::EndpointReportIssue);
    return text.isEmpty() ? DefaultEndpointReportIssue : text;
}

QString SettingsManager::localKeyText()
{
    Lock lock(m_mutex);
    const QString text = textLocked(Key::LocalKey);
    return text.isEmpty() ? DefaultLocalKey : text;
}

QByteArray SettingsManager::identifierKey()
{
    Lock lock(m_mutex);
    const QByteArray key = QByteArray::fromBase64(textLocked(Key::IdentifierKey).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return key.size() == 8 ? key : QByteArray::fromBase64(DefaultIdentifierKey.toLatin1());
}

QByteArray SettingsManager::identifierIv()
{
    Lock lock(m_mutex);
    const QByteArray iv = QByteArray::fromBase64(textLocked(Key::IdentifierIv).toLatin1(),
                                                 QByteArray::AbortOnBase64DecodingErrors);
    return iv.size() == 8 ? iv : QByteArray::fromBase64(DefaultIdentifierIv.toLatin1());
}

QVariant SettingsManager::windowValue(const QString& key)
{
    Lock lock(m_mutex);
    return m_windowState.value(key);
}

void SettingsManager::setWindowValue(const QString& key, const QVariant& value)
{
    Lock lock(m_mutex);
    m_windowState.setValue(key, value);
    m_windowState.sync();
}

QJsonArray SettingsManager::tabs(int side)
{
    const QString key = sideKey(side, WindowKey::LeftTabs, WindowKey::RightTabs);
    return key.isEmpty() ? QJsonArray() : QJsonArray::fromVariantList(windowValue(key).toList());
}

void SettingsManager::setTabs(int side, const QJsonArray& tabs)
{
    const QString key = sideKey(side, WindowKey::LeftTabs, WindowKey::RightTabs);
    if (!key.isEmpty())
        setWindowValue(key, tabs.toVariantList());
}

int SettingsManager::panelWidth(int side)
{
    const QString key = sideKey(side, WindowKey::LeftPanelWidth, WindowKey::RightPanelWidth);
    return key.isEmpty() ? -1 : windowValue(key).toInt();
}

void SettingsManager::setPanelWidth(int side, int width)
{
    const QString key = sideKey(side, WindowKey::LeftPanelWidth, WindowKey::RightPanelWidth);
    if (!key.isEmpty())
        setWindowValue(key, width);
}

QRect SettingsManager::rect()
{
    return windowValue(WindowKey::Rect).toRect();
}

void SettingsManager::setRect(const QRect& rect)
{
    setWindowValue(WindowKey::Rect, rect);
}

bool SettingsManager::fullScreen()
{
    return windowValue(WindowKey::FullScreen).toBool();
}

void SettingsManager::setFullScreen(bool fullScreen)
{
    setWindowValue(WindowKey::FullScreen, fullScreen);
}

bool SettingsManager::showCombobox()
{
    return windowValue(WindowKey::ShowCombobox).toBool();
}

void SettingsManager::setShowCombobox(bool show)
{
    setWindowValue(WindowKey::ShowCombobox, show);
}

bool SettingsManager::showTabs()
{
    return windowValue(WindowKey::ShowTabs).toBool();
}

void SettingsManager::setShowTabs(bool show)
{
    setWindowValue(WindowKey::ShowTabs, show);
}

bool SettingsManager::showHidden()
{
    return windowValue(WindowKey::ShowHidden).toBool();
}

void SettingsManager::setShowHidden(bool show)
{
    setWindowValue(WindowKey::ShowHidden, show);
}

} // namespace Settings
} // namespace Core
} // namespace Skovel
} // namespace NRQ
