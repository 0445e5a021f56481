#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Settings {

/// The application's settings: "settings.json" in the configuration folder (a flat object
/// of texts, read, normalised and written back as needed by every query) and the window
/// state in QSettings. Also holds the transfer thread count fixed at start and the chunk
/// size in force. Safe from any thread: each read-normalise-write cycle, each setter and
/// each window-state call runs under one lock, and files are replaced whole.
class SettingsManager : public QObject
{
    Q_OBJECT

public:
    static SettingsManager& instance();

    /// A store of its own, for tests; the application uses instance().
    explicit SettingsManager(QObject* parent = nullptr);
    ~SettingsManager() override;

    /// The read-normalise-rewrite cycle; returns the normalised settings object.
    QJsonObject readSettings();
    /// Replaces "settings.json" with the object; true when all of it was written.
    static bool writeSettings(const QJsonObject& settings);
    /// Rebuilds the settings object in its normal form and writes it when that changed the file.
    void normalizeSettings();

    int logsRotateTimeOut();
    void setLogsRotateTimeOut(int days);
    /// 0 "Disable", 1 "Low", 2 "High", 3 "Debug".
    int logLevel();
    void setLogLevel(int level);
    const QMap<int, QString>& logLevelNames() const;
    int threadCount();
    /// Stored only; the count in force changes at the next start.
    void setThreadCount(int count);
    int currentThreadCount() const;
    quint64 chunkSize();
    /// Stored, and in force at once.
    void setChunkSize(quint64 bytes);
    quint64 currentChunkSize() const;
    bool startCheckUpdate();
    void setStartCheckUpdate(bool check);
    /// KByte/s as text; empty for no limit.
    QString maxSpeed();
    /// Stored, and applied to the bandwidth limiter at once.
    void setMaxSpeed(const QString& kiloBytesPerSecond);
    bool requestSize();
    void setRequestSize(bool request);
    bool useCurrentDir();
    void setUseCurrentDir(bool use);
    bool useCache();
    void setUseCache(bool use);
    QString userEmail();
    void setUserEmail(const QString& email);
    /// The password downloads open stored containers with; empty unless set.
    QByteArray containerPassword();
    void setContainerPassword(const QByteArray& password);
    /// Base address of the product-information service, ending in "/".
    QString endpointUpdate();
    /// Address of the issue-report service.
    QString endpointReportIssue();

    /// The key text from which stored secrets' key is derived.
    QString localKeyText();
    /// The 8-byte DES key and IV of the machine identifier.
    QByteArray identifierKey();
    QByteArray identifierIv();

    /// Sides: 0 left pane, 1 right pane.
    QJsonArray tabs(int side);
    void setTabs(int side, const QJsonArray& tabs);
    int panelWidth(int side);
    void setPanelWidth(int side, int width);
    QRect rect();
    void setRect(const QRect& rect);
    bool fullScreen();
    void setFullScreen(bool fullScreen);
    bool showCombobox();
    void setShowCombobox(bool show);
    bool showTabs();
    void setShowTabs(bool show);
    bool showHidden();
    void setShowHidden(bool show);

    static const QString DefaultEndpointUpdate;
    static const QString DefaultEndpointReportIssue;
    static const QString DefaultLocalKey;
    static const QString DefaultIdentifierKey;
    static const QString DefaultIdentifierIv;

    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

private:
    void init();
    QJsonObject cycleLocked();
    void normalizeLocked();
    QString textLocked(const QString& key);
    /// Stores one text through a cycle; false only when a needed write failed.
    bool setText(const QString& key, const QString& text);
    bool writeLocked(const QJsonObject& settings);
    void applySpeedLimit(const QString& kiloBytesPerSecond);

    QVariant windowValue(const QString& key);
    void setWindowValue(const QString& key, const QVariant& value);

    const QStringList m_keys;
    QMap<int, QString> m_levelNames;
    QJsonObject m_settings;
    // The file's content as last read or written: a cycle writes only when its result differs.
    QByteArray m_fileText;
    // Whether the last cycle may replace the file.
    bool m_writable = true;
    std::recursive_mutex m_mutex;
    QSettings m_windowState;
    std::atomic<quint64> m_chunkSize{10485760};
    std::atomic<int> m_threadCount{5};
};

} // namespace Settings
} // namespace Core
} // namespace Skovel
} // namespace NRQ
