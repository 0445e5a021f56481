/*
 * Holds the settings shared by the whole process in one object, reached through instance(). Text
 * settings are read and written under one mutex, m_textLock, and handed out as copies. Numbers and
 * flags are accessed without that mutex, apart from the plugin flag, which is set under it
 * together with its name. Some numeric setters raise values that are too small, so a getter may
 * return something other than what was set.
 */
#include "Config/globalconfig.h"

#include <QMutexLocker>

namespace NRQ {
namespace Core {

const QString GlobalConfig::RvmCloudPluginName = QStringLiteral("zodidoVaziv");

namespace {

// The copy is made before the locker is destroyed, so the caller's text stays unchanged when
// another thread sets the field later. A returned reference would lose that protection.
QString readText(QMutex& lock, const QString& field)
{
    QMutexLocker locker(&lock);
    return field;
}

void writeText(QMutex& lock, QString& field, const QString& value)
{
    QMutexLocker locker(&lock);
    field = value;
}

} // namespace

GlobalConfig::GlobalConfig()
    : m_rvmEndpoint(QStringLiteral("https://rvm.pellox.invalid/"))
{
}

GlobalConfig& GlobalConfig::instance()
{
    // Built on the first call; C++ guarantees that this happens once even if several threads
    // arrive together.
    static GlobalConfig config;
    return config;
}

bool GlobalConfig::useRvm() const { return m_useRvm; }
void GlobalConfig::setUseRvm(bool use) { m_useRvm = use; }

bool GlobalConfig::sslEnableVerifyPeer() const { return m_sslEnableVerifyPeer; }
void GlobalConfig::setSslEnableVerifyPeer(bool verify) { m_sslEnableVerifyPeer = verify; }

bool GlobalConfig::hasSslUpdateCache() const { return m_hasSslUpdateCache; }
void GlobalConfig::setHasSslUpdateCache(bool update) { m_hasSslUpdateCache = update; }

uint GlobalConfig::retryCount() const { return m_retryCount; }

void GlobalConfig::setRetryCount(uint count)
{
    // At least one attempt is always made.
    m_retryCount = count == 0 ? 1 : count;
}

uint GlobalConfig::specialRetryCount() const { return m_specialRetryCount; }

QString GlobalConfig::rvmEndpoint() const { return readText(m_textLock, m_rvmEndpoint); }
void GlobalConfig::setRvmEndpoint(const QString& endpoint) { writeText(m_textLock, m_rvmEndpoint, endpoint); }

QString GlobalConfig::pluginPath() const { return readText(m_textLock, m_pluginPath); }
void GlobalConfig::setPluginPath(const QString& path) { writeText(m_textLock, m_pluginPath, path); }

// Each getter takes the lock for itself, so two settings read one after the other may come from
// before and after a change.
QString GlobalConfig::sslCertificatePath() const { return readText(m_textLock, m_sslCertificatePath); }
void GlobalConfig::setSslCertificatePath(const QString& path) { writeText(m_textLock, m_sslCertificatePath, path); }

QString GlobalConfig::sslCertificateInfo() const { return readText(m_textLock, m_sslCertificateInfo); }
void GlobalConfig::setSslCertificateInfo(const QString& path) { writeText(m_textLock, m_sslCertificateInfo, path); }

// The getter and the field are spelled with "Sertificate", the setter with "Certificate"; they
// share the same field.
QString GlobalConfig::sslTrustedSertificate() const { return readText(m_textLock, m_sslTrustedSertificate); }

void GlobalConfig::setSslTrustedCertificate(const QString& path)
{
    writeText(m_textLock, m_sslTrustedSertificate, path);
}

// Hands out the set itself and not a copy, so a caller's insertions change the shared cache
// directly. m_textLock is not taken here, so access from several threads has to be coordinated by
// the callers.
QSet<QByteArray>& GlobalConfig::sslCertificatesCache() { return m_sslCertificatesCache; }

bool GlobalConfig::needLoadCloudPlugin() const { return m_needLoadCloudPlugin; }
QString GlobalConfig::cloudPluginName() const { return readText(m_textLock, m_cloudPluginName); }

void GlobalConfig::setLoadCloudPlugin(bool load, const QString& name)
{
    // Locks directly instead of calling writeText, so that both fields change within one locked
    // section. Calling writeText while holding the lock would block for ever on a non-recursive
    // mutex.
    QMutexLocker locker(&m_textLock);
    m_needLoadCloudPlugin = load;
    m_cloudPluginName = name;
}

uint GlobalConfig::retryTimeout() const { return m_retryTimeout; }

void GlobalConfig::setRetryTimeout(uint milliseconds)
{
    // A zero pause would turn the back-off into a busy loop.
    m_retryTimeout = milliseconds == 0 ? 1 : milliseconds;
}

uint GlobalConfig::specialRetryTimeout() const { return m_specialRetryTimeout; }

void GlobalConfig::setSpecialRetryTimeout(uint milliseconds)
{
    // Stored as given, zero included, unlike in setRetryTimeout.
    m_specialRetryTimeout = milliseconds;
}

int GlobalConfig::timeout() const { return m_timeout; }

// Counts in seconds, while the retry pauses are in milliseconds. Both 0 and -5 are stored as 1.
void GlobalConfig::setTimeout(int seconds)
{
    // A non-positive time-out would abort every transfer at its first quiet callback.
    m_timeout = seconds < 1 ? 1 : seconds;
}

} // namespace Core
} // namespace NRQ
