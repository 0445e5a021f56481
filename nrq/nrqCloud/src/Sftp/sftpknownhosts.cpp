#include "Sftp/sftpknownhosts.h"

#include "Config/globalconfig.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString FileName = QStringLiteral("sftp_known_hosts");
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One writer at a time in this process; the file is replaced atomically for readers.
QMutex& fileMutex()
{
    static QMutex mutex;
    return mutex;
}

SftpHostKey keyOf(const curl_khkey* key)
{
    if (!key || !key->key)
        return SftpHostKey();
    if (key->len > 0)
        return SftpHostKey(QByteArray(key->key, static_cast<int>(key->len)));
    return SftpHostKey(QByteArray::fromBase64(QByteArray(key->key)));
}

// The host field of a line names the host and port when one of its comma-separated
// names is exactly the pattern.
bool namesHost(const QByteArray& line, const QByteArray& pattern)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return false;
    const int blank = trimmed.indexOf(' ');
    const QByteArray hosts = blank < 0 ? trimmed : trimmed.left(blank);
    return hosts.split(',').contains(pattern);
}

QString strippedFingerprint(const QString& fingerprint)
{
    QString text = fingerprint.trimmed();
    if (text.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive))
        text = text.mid(7);
    while (text.endsWith(QLatin1Char('=')))
        text.chop(1);
    return text;
}

} // namespace

SftpKnownHosts::SftpKnownHosts() = default;

void SftpKnownHosts::setFile(const QString& path)
{
    m_file = path;
}

QString SftpKnownHosts::file() const
{
    return m_file.isEmpty() ? defaultFile() : m_file;
}

QString SftpKnownHosts::defaultFile()
{
    QString folder = Core::GlobalConfig::instance().sslCertificatePath();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/Certs");
    return QDir(folder).filePath(FileName);
}

void SftpKnownHosts::setPinnedSha256(const QString& fingerprint)
{
    m_pinned = strippedFingerprint(fingerprint);
}

const QString& SftpKnownHosts::pinnedSha256() const
{
    return m_pinned;
}

bool SftpKnownHosts::ensureFile() const
{
    const QString path = file();
    const QFileInfo info(path);
    if (info.isFile())
        return true;
    if (info.exists()) {
        NrqDebug("NRC").error() << "Known hosts path is not a file:" << path;
        return false;
    }
    QMutexLocker locker(&fileMutex());
    if (!QDir().mkpath(info.absolutePath())) {
        NrqDebug("NRC").error() << "Error on create known hosts folder:" << info.absolutePath();
        return false;
    }
    QFile created(path);
    // An empty file already refuses every unknown host.
    if (!created.open(QIODevice::WriteOnly | QIODevice::Append) || !created.setPermissions(OwnerOnly)) {
        NrqDebug("NRC").error() << "Error on create known hosts file:" << path << created.errorString();
        return false;
    }
    return true;
}

bool SftpKnownHosts::apply(CURL* handle)
{
    m_refused = SftpHostKey();
    m_changed = false;
    if (!ensureFile())
        return false;
    const QByteArray path = QFile::encodeName(file());
    curl_easy_setopt(handle, CURLOPT_SSH_KNOWNHOSTS, path.constData());
    curl_easy_setopt(handle, CURLOPT_SSH_KEYFUNCTION, &SftpKnownHosts::keyCallback);
    curl_easy_setopt(handle, CURLOPT_SSH_KEYDATA, this);
    if (!m_pinned.isEmpty()) {
        const QByteArray pin = m_pinned.toLatin1();
        curl_easy_setopt(handle, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, pin.constData());
    }
    return true;
}

int SftpKnownHosts::keyCallback(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match, void* data)
{
    if (match == CURLKHMATCH_OK)
        return CURLKHSTAT_FINE;
    auto* self = static_cast<SftpKnownHosts*>(data);
    self->m_refused = keyOf(found);
    self->m_changed = match == CURLKHMATCH_MISMATCH;
    return CURLKHSTAT_REJECT;
}

const SftpHostKey& SftpKnownHosts::refusedKey() const
{
    return m_refused;
}

bool SftpKnownHosts::refusedAsChanged() const
{
    return m_changed;
}

bool SftpKnownHosts::trust(const QString& host, quint16 port, const SftpHostKey& key) const
{
    if (key.isNull() || host.isEmpty())
        return false;
    if (!ensureFile())
        return false;
    const QString path = file();
    const QByteArray pattern = SftpHostKey::hostPattern(host, port).toUtf8();

    QMutexLocker locker(&fileMutex());
    QFile current(path);
    if (!current.open(QIODevice::ReadOnly)) {
        NrqDebug("NRC").error() << "Error on read known hosts file:" << path << current.errorString();
        return false;
    }
    QByteArray kept;
    for (const QByteArray& line : current.readAll().split('\n')) {
        // libcurl asks the server for the type of the first stored key, so only one may stay.
        if (line.trimmed().isEmpty() || namesHost(line, pattern))
            continue;
        kept += line + '\n';
    }
    current.close();
    kept += key.knownHostsLine(host, port) + '\n';

    QSaveFile replacement(path);
    // Unbuffered, as commit() does not report a failed flush of buffered data.
    if (!replacement.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || replacement.write(kept) != kept.size()
        || !replacement.setPermissions(OwnerOnly) || !replacement.commit()) {
        NrqDebug("NRC").error() << "Error on write known hosts file:" << path << replacement.errorString();
        return false;
    }
    NrqDebug("NRC").infoH() << "Trusted host key stored:" << QString::fromUtf8(pattern)
                            << QString::fromLatin1(key.type()) << key.fingerprint();
    return true;
}

QList<SftpHostKey> SftpKnownHosts::stored(const QString& host, quint16 port) const
{
    QList<SftpHostKey> keys;
    const QByteArray pattern = SftpHostKey::hostPattern(host, port).toUtf8();
    QMutexLocker locker(&fileMutex());
    QFile current(file());
    if (!current.open(QIODevice::ReadOnly))
        return keys;
    for (const QByteArray& line : current.readAll().split('\n')) {
        if (!namesHost(line, pattern))
            continue;
        const QByteArray trimmed = line.trimmed();
        const SftpHostKey key = SftpHostKey::fromText(trimmed.mid(trimmed.indexOf(' ') + 1));
        if (!key.isNull())
            keys.append(key);
    }
    return keys;
}

QString SftpKnownHosts::refusalMessage(const QString& host, quint16 port) const
{
    const QString server = SftpHostKey::hostPattern(host, port);
    // A pinned fingerprint is compared by libcurl, which shows no key.
    if (!m_pinned.isEmpty() && m_refused.isNull())
        return QCoreApplication::translate("QObject", "The host key of the server %1 does not match the key the "
                                                      "account expects")
            .arg(server);
    if (m_refused.isNull())
        return QCoreApplication::translate("QObject", "The host key of the server %1 is not trusted").arg(server);
    if (m_changed)
        return QCoreApplication::translate("QObject", "The host key of the server %1 has changed: %2 %3")
            .arg(server, QString::fromLatin1(m_refused.type()), m_refused.fingerprint());
    return QCoreApplication::translate("QObject", "The host key of the server %1 is not known: %2 %3")
        .arg(server, QString::fromLatin1(m_refused.type()), m_refused.fingerprint());
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
