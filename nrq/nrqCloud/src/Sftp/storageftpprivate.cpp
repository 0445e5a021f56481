/*
 * Keeps the settings of an SFTP connection and turns operations on it into requests. The public
 * operations check their arguments, fill an SftpCall and hand it to perform(), whose attempts each
 * build a fresh handle through createRequest() from the settings of that moment. Results come back
 * in the call's fields and are read after perform() returns, since a failure leaves as an
 * exception. Uploads also correct the process-wide folder cache that folder creation and deletion
 * rely on. serverHostKey() stands apart: it builds its own handle and makes a single attempt.
 */
#include "Sftp/storageftpprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientnetwork.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Log/nrqdebug.h"
#include "Sftp/checkfoldercache.h"
#include "Sftp/sftpcall.h"
#include "Utility/stringfilters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryFile>

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Slash = QLatin1Char('/');
constexpr int DefaultFilePermissions = 0755;
// Both limits are octal; the upper one covers the nine permission bits and the setuid, setgid and
// sticky bits.
constexpr int MaxFilePermissions = 07777;

// Runs before the call is built, so a null or read-only destination fails without contacting the
// server.
void checkOutput(QIODevice* output)
{
    if (!output || !output->isWritable()) {
        NrqDebug("NRC").error() << "Error on get operation: the destination stream is not writable";
        throw Exception::DataWritingError();
    }
}

} // namespace

StorageFtpPrivate::StorageFtpPrivate() = default;

StorageFtpPrivate::~StorageFtpPrivate() = default;

bool StorageFtpPrivate::authUserPwd(const QString&)
{
    return true;
}

// Called for each attempt, so a retry logs in with the name and password held at that time. A null
// handle gives false, which createRequest() turns into an exception.
bool StorageFtpPrivate::auth(const QSharedPointer<curlpp::Easy>& handle)
{
    authUserPwd(m_path);
    if (!handle)
        return false;
    // Apart, so that a ":" or "%1" in either reaches the server as it is.
    handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_USERNAME>(m_userName.toUtf8().toStdString()));
    handle->setOpt(curlpp::OptionTrait<std::string, CURLOPT_PASSWORD>(m_userPass.toUtf8().toStdString()));
    return true;
}

// Does nothing here. attempt() calls it after success and failure alike, and drops an exception
// thrown from it.
void StorageFtpPrivate::endOfTransfer()
{
}

// With a hint set, perform() answers a denied login with InvalidAutorizationAccount carrying this
// text and does not retry; an empty hint leaves the general error handling in charge.
void StorageFtpPrivate::setLoginRefusalHint(const QString& hint)
{
    m_loginHint = hint;
}

// The stored path ends with a slash whatever is passed: "/data" becomes "/data/", and an empty
// path becomes "/".
void StorageFtpPrivate::setPath(const QString& path)
{
    m_path = path.endsWith(Slash) ? path : path + Slash;
}

QString StorageFtpPrivate::path() const
{
    return m_path;
}

void StorageFtpPrivate::setUserName(const QString& name)
{
    m_userName = name;
}

QString StorageFtpPrivate::userName() const
{
    return m_userName;
}

void StorageFtpPrivate::setUserPass(const QString& password)
{
    m_userPass = password;
}

QString StorageFtpPrivate::userPass() const
{
    return m_userPass;
}

void StorageFtpPrivate::setKeepAlive(bool keepAlive)
{
    m_keepAlive = keepAlive;
}

bool StorageFtpPrivate::keepAlive() const
{
    return m_keepAlive;
}

SftpKnownHosts& StorageFtpPrivate::knownHosts()
{
    return m_knownHosts;
}

const SftpKnownHosts& StorageFtpPrivate::knownHosts() const
{
    return m_knownHosts;
}

// The quotes keep a path with spaces together, since libcurl splits the arguments of an SFTP
// command at spaces. The path is escaped first, so that the outer quotes are not escaped with it.
QString StorageFtpPrivate::quotedPath(const QString& path)
{
    return QLatin1Char('"') + NRQ::Utility::StringFilters::escape(path) + QLatin1Char('"');
}

QUrl StorageFtpPrivate::withPort(const QUrl& url) const
{
    QUrl target = url;
    target.setPort(port());
    return target;
}

// Prepares a handle without sending anything. The devices are written to while the handle
// performs, so they must live at least until then. Address, host key and login problems found here
// are thrown before a connection is made.
QSharedPointer<curlpp::Easy> StorageFtpPrivate::createRequest(const QUrl& url, QIODevice* body, QIODevice* header,
                                                              QIODevice* trace, const QUuid& id)
{
    QSharedPointer<curlpp::Easy> easy = client()->item(body, header, trace, id);
    if (url.isEmpty())
        throw Exception::CreateObjectError(
            QByteArray(),
            QCoreApplication::translate("QObject", "The given address server or path's format is not supported"));

    easy->setOpt(curlpp::options::Url(withPort(url).toString(QUrl::FullyEncoded).toUtf8().toStdString()));
    // Only SFTP: a redirect or a crafted address cannot switch to another protocol.
    easy->setOpt(curlpp::OptionTrait<std::string, CURLOPT_PROTOCOLS_STR>("sftp"));
    // Without keep-alive the connection is closed after this request instead of going back for
    // reuse.
    if (!m_keepAlive)
        easy->setOpt(curlpp::options::ForbidReuse(true));

    // Raised as SslProblem, the type that isHostReachable() lets through to its caller instead of
    // reducing it to a message.
    if (!m_knownHosts.apply(easy->getHandle()))
        throw Exception::SslProblem(
            CURLE_PEER_FAILED_VERIFICATION,
            QCoreApplication::translate("QObject", "The known hosts file cannot be created: %1").arg(m_knownHosts.file()));

    if (!auth(easy))
        throw Exception::CreateObjectError(QByteArray(), QCoreApplication::translate("QObject", "Authentication failure"));
    return easy;
}

// Proves the settings by a real request. An unreachable host becomes InternalError with the reason
// as text, while a host key problem keeps its own type.
void StorageFtpPrivate::checkConfig(const QString& container)
{
    authUserPwd(container);
    QString error;
    if (!isHostReachable(error))
        throw Exception::InternalError(error);
}

// Sends PWD, which changes nothing on the server but needs a connection, an accepted host key and
// a login. error is written only when the result is false. The SslProblem handler must stay ahead
// of the one for Base, as the first matching handler wins.
bool StorageFtpPrivate::isHostReachable(QString& error)
{
    const QUrl root = generateUrl(QStringLiteral("sftp"), address(), pathConcat(m_path, QString()));
    QByteArray output;
    try {
        quote(root, {QStringLiteral("PWD")}, output, QUuid());
    } catch (const Exception::SslProblem&) {
        // The caller offers the trust question for exactly this failure.
        throw;
    } catch (const Exception::Base& e) {
        error = e.message();
        return false;
    }
    return true;
}

// An empty list returns at once and leaves the output untouched. A null output is allowed here,
// unlike for listings and reads: attempt() then collects the body in a buffer of its own.
void StorageFtpPrivate::quote(const QUrl& url, const QStringList& commands, QIODevice* output, const QUuid& id)
{
    if (commands.isEmpty()) {
        NrqDebug("NRC").info() << "List of commands is empty.";
        return;
    }
    SftpCall call(SftpCall::Quote, url);
    call.commands = commands;
    call.output = output;
    call.id = id;
    perform(call);
}

void StorageFtpPrivate::quote(const QUrl& url, const QStringList& commands, QByteArray& output, const QUuid& id)
{
    QBuffer buffer(&output);
    buffer.open(QIODevice::WriteOnly);
    quote(url, commands, &buffer, id);
    buffer.close();
}

// Fetches bare names without attributes. folderExists() and delete_() depend on FileNotFound
// coming out of here for a missing folder.
void StorageFtpPrivate::dirListOnly(const QUrl& url, QIODevice* output, const QUuid& id)
{
    checkOutput(output);
    SftpCall call(SftpCall::DirListOnly, url);
    call.output = output;
    call.id = id;
    perform(call);
}

void StorageFtpPrivate::dirListOnly(const QUrl& url, QByteArray& output, const QUuid& id)
{
    QBuffer buffer(&output);
    buffer.open(QIODevice::WriteOnly);
    dirListOnly(url, &buffer, id);
    buffer.close();
}

// modified is optional and is set only after success; it holds the file time in seconds since
// 1970, or -1 when libcurl has none.
void StorageFtpPrivate::get(const QUrl& url, QIODevice* output, const QUuid& id, qint64* modified)
{
    checkOutput(output);
    SftpCall call(SftpCall::Get, url);
    call.output = output;
    call.id = id;
    perform(call);
    if (modified)
        *modified = call.fileTime;
}

void StorageFtpPrivate::get(const QUrl& url, QByteArray& output, const QUuid& id)
{
    QBuffer buffer(&output);
    buffer.open(QIODevice::WriteOnly);
    get(url, &buffer, id);
    buffer.close();
}

// Both ends are inclusive: 0 and 99 ask for 100 bytes, and equal ends ask for one byte.
void StorageFtpPrivate::get(const QUrl& url, qint64 first, qint64 last, QIODevice* output, const QUuid& id,
                            qint64* modified)
{
    checkOutput(output);
    // Checked before the range is written as text: first 5 with last 4 is refused here, and a
    // negative start would put a second minus sign into the "first-last" form.
    if (first < 0 || last < first)
        throw Exception::InvalidRequest(QByteArray(), QStringLiteral("Wrong byte range: %1-%2").arg(first).arg(last));
    SftpCall call(SftpCall::GetRange, url);
    call.output = output;
    call.first = first;
    call.last = last;
    call.id = id;
    perform(call);
    if (modified)
        *modified = call.fileTime;
}

// Asks for size and time without transferring the body. A size of 0 stands for an empty file and
// also for a length that libcurl does not know.
StorageFtpPrivate::FileState StorageFtpPrivate::stat(const QUrl& url, const QUuid& id)
{
    SftpCall call(SftpCall::Stat, url);
    call.id = id;
    perform(call);
    return {call.fileSize, call.fileTime};
}

// Sends size bytes from the source's current position, which perform() notes so that a retry can
// go back to it. A closed source is opened here and is not closed again. The shared pointer held
// by this method keeps the device alive, as the call stores only a raw pointer.
void StorageFtpPrivate::upload(const QUrl& url, QSharedPointer<QIODevice> source, qint64 size,
                               const QVariantMap& metadata, const QUuid& id)
{
    // The order matters: the null test guards the calls after it, and readability is tested once
    // the device is open. A size of 0 is accepted.
    if (!source || size < 0 || (!source->isOpen() && !source->open(QIODevice::ReadOnly)) || !source->isReadable()) {
        NrqDebug("NRC").error() << "Error open stream. to put operation";
        throw Exception::InvalidData(QByteArray());
    }
    SftpCall call(SftpCall::Upload, url);
    call.source = source.data();
    call.size = size;
    call.id = id;

    const QString serverPath = url.path(QUrl::FullyDecoded);
    // The value is a plain integer, turned into octal digits for CHMOD: 493 gives "755". Text that
    // is no number reads as 0 and falls under the warning below, and the upload then goes on
    // without a CHMOD.
    const int mode = metadata.contains(CloudFileMetaData::FilePermissions)
                         ? metadata.value(CloudFileMetaData::FilePermissions).toInt()
                         : DefaultFilePermissions;
    if (mode <= 0 || mode > MaxFilePermissions)
        NrqDebug("NRC").warning() << "Error on set file permissions:"
                                  << "path:" << serverPath << "message:" << "permission is missing.";
    else
        call.postQuote = QStringLiteral("CHMOD %1 %2").arg(QString::number(mode, 8), quotedPath(serverPath));

    // sent stays true once an attempt has read bytes from the source, even if a later attempt read
    // none. When nothing was read, the file on the server is left alone. The clean-up keeps its
    // own standard exceptions to itself, so the caller gets the upload's failure.
    try {
        perform(call);
    } catch (...) {
        // The server opened and truncated the file: what is left of it is no object.
        if (call.sent)
            removePartialUpload(url);
        throw;
    }

    // The folder gained an entry that its cached count does not hold.
    QUrl folder = url;
    // For "/data/a/f.txt" this is "/data/a/", with the closing slash that folder keys carry. A
    // count of 0 left in the cache would make delete_() send RMDIR for this folder without listing
    // it.
    folder.setPath(serverPath.left(serverPath.lastIndexOf(Slash) + 1), QUrl::DecodedMode);
    QSharedPointer<CheckFolderCache> cache = CheckFolderCache::instance();
    QMutexLocker locker(&cache->mutex());
    cache->forgetCount(cacheKey(folder));
}

// Runs under a null id instead of the transfer's, so a cancel of that transfer is not tied to this
// request. A failure is only logged, because the caller is already passing on an exception.
void StorageFtpPrivate::removePartialUpload(const QUrl& url)
{
    const QString serverPath = url.path(QUrl::FullyDecoded);
    try {
        QByteArray output;
        quote(url, {QStringLiteral("RM ") + quotedPath(serverPath)}, output, QUuid());
        NrqDebug("NRC").warning() << "Removed the partial file of a failed upload:" << serverPath;
    } catch (const std::exception& e) {
        NrqDebug("NRC").error() << "Error on remove the partial file of a failed upload:" << serverPath << e.what();
    }
}

// Learns the server's key by letting the check fail on purpose. The probe is separate from
// m_knownHosts, so the stored hosts stay unchanged, and createRequest() is not used because it
// would apply those hosts and send the password.
SftpHostKey StorageFtpPrivate::serverHostKey()
{
    // An empty known-hosts file: libcurl asks the server for its preferred key type and
    // hands the key to the check, which refuses it after taking it.
    QTemporaryFile empty;
    if (!empty.open())
        throw Exception::InternalError(QStringLiteral("Cannot create a temporary known hosts file"));
    // Closing keeps the file on disk; it is deleted when the object goes out of scope, after the
    // request has used its name.
    empty.close();
    SftpKnownHosts probe;
    probe.setFile(empty.fileName());

    QByteArray headerBytes;
    QByteArray bodyBytes;
    QByteArray traceBytes;
    QBuffer header(&headerBytes);
    QBuffer body(&bodyBytes);
    QBuffer trace(&traceBytes);
    header.open(QIODevice::WriteOnly);
    body.open(QIODevice::WriteOnly);
    trace.open(QIODevice::WriteOnly);
    QSharedPointer<curlpp::Easy> easy = client()->item(&body, &header, &trace, QUuid());
    QUrl url = generateUrl(QStringLiteral("sftp"), address(), QStringLiteral("/"));
    if (url.isEmpty())
        throw Exception::CreateObjectError(
            QByteArray(),
            QCoreApplication::translate("QObject", "The given address server or path's format is not supported"));
    url.setPort(port());
    easy->setOpt(curlpp::options::Url(url.toString(QUrl::FullyEncoded).toUtf8().toStdString()));
    easy->setOpt(curlpp::OptionTrait<std::string, CURLOPT_PROTOCOLS_STR>("sftp"));
    // A new connection: a logged-in one kept from earlier requests would show no key.
    easy->setOpt(curlpp::options::FreshConnect(true));
    // The probe's connection is not kept for later requests either.
    easy->setOpt(curlpp::options::ForbidReuse(true));
    easy->setOpt(curlpp::OptionTrait<std::string, CURLOPT_USERNAME>(m_userName.toUtf8().toStdString()));
    probe.apply(easy->getHandle());
    try {
        easy->perform();
    } catch (const curlpp::LibcurlRuntimeError& e) {
        const int code = static_cast<int>(e.whatCode());
        // A refused key is the expected outcome and is passed over once the probe holds it. Other
        // codes, and a refusal without a key, are raised as errors.
        if (code != CURLE_PEER_FAILED_VERIFICATION || probe.refusedKey().isNull())
            raiseLibcurlError(code, QString::fromUtf8(e.what()), QUuid(), url);
    }
    client()->flushProgress();
    return probe.refusedKey();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
