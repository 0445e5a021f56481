#include "Sftp/keyhelper.h"

#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString FolderName = QStringLiteral("sftp-keys");
const QString FilePrefix = QStringLiteral("sftpkey-");

// Each folder is swept once per process, before its first key file.
void sweepOnce(const QString& folder)
{
    static QMutex mutex;
    static QSet<QString> swept;
    QMutexLocker locker(&mutex);
    if (swept.contains(folder))
        return;
    swept.insert(folder);
    KeyHelper::removeStale(folder);
}

} // namespace

KeyHelper::KeyHelper() = default;

KeyHelper::KeyHelper(const QByteArray& key)
{
    setPrivateKey(key);
}

KeyHelper::~KeyHelper()
{
    remove();
}

void KeyHelper::setFolder(const QString& folder)
{
    if (folder == m_base)
        return;
    remove();
    m_base = folder;
}

QString KeyHelper::folder() const
{
    QString base = m_base;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(FolderName);
}

bool KeyHelper::makePrivateFolder(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        NrqDebug("NRC").error() << "Error on create private key folder:" << folder;
        return false;
    }
    struct stat st;
    const QByteArray name = QFile::encodeName(folder);
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        NrqDebug("NRC").error() << "Private key folder is not a folder of this user:" << folder;
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        NrqDebug("NRC").error() << "Error on restrict private key folder:" << folder;
        return false;
    }
    return true;
}

void KeyHelper::removeStale(const QString& folder)
{
    static const QRegularExpression name(QStringLiteral("^sftpkey-(\\d+)-"));
    const QDir dir(folder);
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString& entry : dir.entryList({FilePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid == self || pid <= 0)
            continue;
        // A process that still runs keeps its file, whoever it is.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (QFile::remove(dir.filePath(entry)))
            NrqDebug("NRC").infoH() << "Removed a key file left behind:" << entry;
    }
}

bool KeyHelper::setPrivateKey(const QByteArray& key)
{
    if (m_file && m_written == key && QFile::exists(m_file->fileName()))
        return true;
    remove();
    const QString dir = folder();
    if (!makePrivateFolder(dir))
        return false;
    sweepOnce(dir);

    auto file = std::make_unique<QTemporaryFile>(
        QStringLiteral("%1/%2%3-XXXXXX").arg(dir, FilePrefix).arg(QCoreApplication::applicationPid()));
    file->setAutoRemove(true);
    // QTemporaryFile creates the file readable and writable by its owner only.
    if (!file->open() || file->write(key) != key.size() || !file->flush()) {
        NrqDebug("NRC").error() << "Error on write private key file:" << file->errorString();
        return false;
    }
    file->close();
    m_file = std::move(file);
    m_written = key;
    return true;
}

QString KeyHelper::pathToPrivateKey() const
{
    return m_file ? m_file->fileName() : QString();
}

void KeyHelper::remove()
{
    m_file.reset();
    m_written.clear();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
