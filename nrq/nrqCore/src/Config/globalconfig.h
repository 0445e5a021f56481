#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>

namespace NRQ {
namespace Core {

/// The process-wide configuration record: the application fills it at start-up,
/// the libraries read it while they work (retries, time-outs, TLS and plug-in settings).
/// Every field may be read on any thread while another sets it; texts are handed out as copies.
class GlobalConfig
{
public:
    static GlobalConfig& instance();

    /// Plug-in name of the managed-backup service edition.
    static const QString RvmCloudPluginName;

    bool useRvm() const;
    void setUseRvm(bool use);

    bool sslEnableVerifyPeer() const;
    void setSslEnableVerifyPeer(bool verify);

    bool hasSslUpdateCache() const;
    void setHasSslUpdateCache(bool update);

    uint retryCount() const;
    void setRetryCount(uint count);

    uint specialRetryCount() const;

    QString rvmEndpoint() const;
    void setRvmEndpoint(const QString& endpoint);

    QString pluginPath() const;
    void setPluginPath(const QString& path);

    QString sslCertificatePath() const;
    void setSslCertificatePath(const QString& path);

    QString sslCertificateInfo() const;
    void setSslCertificateInfo(const QString& path);

    QString sslTrustedSertificate() const;
    void setSslTrustedCertificate(const QString& path);

    /// Digests of trusted certificates; changed in place under the certificate cache's lock.
    QSet<QByteArray>& sslCertificatesCache();

    bool needLoadCloudPlugin() const;
    QString cloudPluginName() const;
    void setLoadCloudPlugin(bool load, const QString& name);

    /// Pause between retries in milliseconds (the n-th retry waits n pauses).
    uint retryTimeout() const;
    void setRetryTimeout(uint milliseconds);

    uint specialRetryTimeout() const;
    /// Pause unit of busy-server retries in milliseconds; tests shorten it.
    void setSpecialRetryTimeout(uint milliseconds);

    /// Network stall time-out in seconds.
    int timeout() const;
    /// Test seam: shortens the stall time-out (the default stays 60 seconds).
    void setTimeout(int seconds);

    GlobalConfig(const GlobalConfig&) = delete;
    GlobalConfig& operator=(const GlobalConfig&) = delete;

private:
    GlobalConfig();

    std::atomic<bool> m_useRvm{false};
    std::atomic<bool> m_sslEnableVerifyPeer{true};
    std::atomic<bool> m_hasSslUpdateCache{false};
    std::atomic<quint32> m_retryCount{5};
    std::atomic<quint32> m_specialRetryCount{500};
    // Guards the texts: a copy taken while another thread assigns would read freed data.
    mutable QMutex m_textLock;
    QString m_rvmEndpoint;
    QString m_pluginPath;
    QString m_sslCertificatePath;
    QString m_sslCertificateInfo;
    QString m_sslTrustedSertificate;
    QSet<QByteArray> m_sslCertificatesCache;
    std::atomic<bool> m_needLoadCloudPlugin{false};
    QString m_cloudPluginName;
    std::atomic<quint32> m_retryTimeout{2000};
    std::atomic<quint32> m_specialRetryTimeout{1000};
    std::atomic<int> m_timeout{60};
};

} // namespace Core
} // namespace NRQ
