/*
 * Builds a support bundle and submits it over SOAP. prepare() writes JSON files and log copies
 * into a temporary folder, zips them and keeps the bytes in m_archive; send() encodes these with
 * the reporter's texts and calls the service until it answers, a failure is final or the retries
 * run out. The setters and prepare() therefore come before send(), which reads those members
 * without a lock. The cancel flag is shared between threads: cancel() sets it, and send() looks at
 * it before each attempt and during each pause.
 */
#include "Core/IssueReport/sendfeedback.h"

#include "Core/IssueReport/compressdirectory.h"
#include "Core/IssueReport/productidentity.h"
#include "Core/Settings/settingskeys.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/System/encrypthid.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/apppaths.h"
#include "Core/editioninfo.h"
#include "Config/globalconfig.h"
#include "Foundation/cloudconfignames.h"
#include "Log/nrqdebug.h"
#include "Utility/uuid2string.h"

#include "ApiRiReportIssueSoapProxy.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QObject>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <ctime>
#include <exception>
#include <memory>
#include <pthread.h>
#include <string>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

namespace {

namespace CC = NRQ::Cloud::Config;

const QString InfoFile = QStringLiteral("info.json");
const QString AccountFile = QStringLiteral("account.json");
const QString SettingsFile = QStringLiteral("settings.json");
const QString LogFolder = QStringLiteral("log");
const QString ArchiveName = QStringLiteral("nrqLog_");

// Account keys that hold no secret; every other key is masked, so a provider key added
// later is masked until it is listed here.
const QSet<QString>& plainAccountKeys()
{
    // Built at the first call and shared afterwards; C++ makes the initialisation of such a static
    // thread-safe.
    static const QSet<QString> keys{
        QStringLiteral("Name"), QStringLiteral("CloudId"), QStringLiteral("CloudType"), QStringLiteral("DefaultPath"),
        QStringLiteral("ContainerName"), CC::UseSsl, CC::Endpoint, CC::S3::AccessKey, CC::S3::Region,
        CC::S3::Signature, CC::AmazonS3::UseAccelerate, CC::AmazonS3::UseSSE, CC::AmazonS3::StorageClass,
        CC::AzureBlob::Username, CC::AzureBlob::AccountType, CC::BackBlaze::AccountId, CC::BackBlaze::TestMode,
        CC::GoogleStorage::AuthType, CC::GoogleStorage::ServiceAccount, CC::GoogleStorage::ProjectId,
        CC::OpenStack::UseInternalUrl, CC::OpenStack::SegmentPrefix, CC::OpenStack::CreateTempUrlKey,
        CC::OpenStack::TenantName, CC::OpenStack::TenantId, CC::OpenStack::DomainName, CC::OpenStack::DomainId,
        CC::OpenStack::UseScope, CC::OpenStack::ProjectName, CC::FileSystem::Path, CC::Network::Address,
        CC::Network::Port, CC::Network::KeepAlive, CC::Network::UseProxy, CC::Sftp::User, CC::Sftp::HostKeySha256,
        CC::Sftp::KnownHostsFile, CC::Sftp::TemporaryPath};
    return keys;
}

const QSet<QString>& plainSettingKeys()
{
    namespace Key = Settings::Key;
    static const QSet<QString> keys{Key::UserEmail,     Key::EndpointUpdate,   Key::EndpointReportIssue,
                                    Key::LogsRotateTimeOut, Key::LogLevel,     Key::ThreadCount,
                                    Key::ChunkSize,     Key::StartCheckUpdate, Key::UseCurrentDir,
                                    Key::UseCache,      Key::MaxSpeed,         Key::RequestSize};
    return keys;
}

// Works on a copy and looks at top-level keys alone. A nested object under an unlisted key is
// replaced whole by the mask text, while one under a listed key passes unchanged, so a key may be
// listed only if everything below it is plain. Numbers, flags and empty values are masked as well.
QJsonObject masked(const QJsonObject& record, const QSet<QString>& plainKeys)
{
    QJsonObject result = record;
    for (auto it = result.begin(); it != result.end(); ++it)
        if (!plainKeys.contains(it.key()))
            it.value() = SendFeedback::MaskText;
    return result;
}

// USERNAME is asked when USER is unset or empty; with neither set the result is an empty text.
QString currentUser()
{
    const QByteArray user = qgetenv("USER");
    return QString::fromUtf8(user.isEmpty() ? qgetenv("USERNAME") : user);
}

// A null document still creates the file but leaves it empty, which copySettings() uses for
// settings it cannot read. An empty array is not null and is written as [].
bool writeJson(const QString& path, const QJsonDocument& document, const char* failureText)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        NrqDebug("SKV").error() << failureText << file.errorString() << "code:" << file.error();
        return false;
    }
    if (!document.isNull())
        file.write(document.toJson(QJsonDocument::Indented));
    return true;
}

std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

// A server that drops a TLS connection while the report is written must not end the
// process: SIGPIPE is held back on this thread during the call, and one it raised is
// taken away before the signal mask is restored.
class PipeSignalGuard
{
public:
    // Pending signals are looked up before SIGPIPE is blocked, so that the destructor can tell a
    // signal from before the call from one raised during it.
    PipeSignalGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_blocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }

    ~PipeSignalGuard()
    {
        // If blocking failed, m_previous holds no mask that could be restored.
        if (!m_blocked)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        // A standard signal is not queued twice, so with one already pending a new one cannot be
        // told apart. It is then left for whoever it was meant for.
        if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            // A zero timeout makes sigtimedwait() take the pending signal and return at once
            // instead of waiting.
            const timespec none{0, 0};
            sigtimedwait(&m_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_blocked = false;
};

} // namespace

// The length is fixed, so the mask does not tell how long the hidden value is.
const QString SendFeedback::MaskText = QStringLiteral("************");

SendFeedback::SendFeedback() = default;

SendFeedback::~SendFeedback() = default;

void SendFeedback::setEmail(const QString& email)
{
    m_email = email;
}

void SendFeedback::setName(const QString& name)
{
    m_name = name;
}

void SendFeedback::setMessage(const QString& message)
{
    m_message = message;
}

// Empty until prepare() has succeeded once.
QByteArray SendFeedback::archiveData() const
{
    return m_archive;
}

// A set function replaces the timed wait in waitCancellable(). It is read without a lock, so it
// must be in place before send() starts.
void SendFeedback::setPause(const Pause& pause)
{
    m_pause = pause;
}

void SendFeedback::setTimeLimits(const TimeLimits& limits)
{
    m_limits = limits;
}

QJsonObject SendFeedback::maskedAccount(const QJsonObject& record)
{
    return masked(record, plainAccountKeys());
}

QJsonObject SendFeedback::maskedSettings(const QJsonObject& settings)
{
    return masked(settings, plainSettingKeys());
}

// QTemporaryDir deletes the work folder with the unzipped reports on every return, so after
// success the bundle remains in memory alone.
bool SendFeedback::prepare()
{
    // The private temporary folder, not a shared name in /tmp another user could plant.
    const QString base = AppPaths().temporaryFilesPath();
    // With an empty base the template below would be a relative path and the bundle would land in
    // the current directory.
    if (base.isEmpty()) {
        NrqDebug("SKV").error() << "Error on create temporary dir:" << "no private temporary folder";
        return false;
    }
    // The name is appended without a separator, so the base path must end in a slash for the
    // folder to be created inside it.
    QTemporaryDir work(base + QStringLiteral("feedback-XXXXXX"));
    if (!work.isValid()) {
        NrqDebug("SKV").error() << "Error on create temporary dir:" << work.errorString();
        return false;
    }
    // The bundle gets a folder of its own below the work folder, so that the archive, written
    // beside it, is not packed into itself.
    const QString folder = work.filePath(QStringLiteral("bundle"));
    if (!QDir().mkdir(folder)) {
        NrqDebug("SKV").error() << "Error on create temporary dir:" << folder;
        return false;
    }
    // The chain stops at the first step that fails, and zipping comes last because it packs
    // whatever the others have written.
    return writeInfo(folder) && writeAccounts(folder) && copySettings(folder) && copyLogs(folder)
        && compress(folder, work.path());
}

bool SendFeedback::writeInfo(const QString& folder)
{
    QJsonObject system;
    system.insert(QStringLiteral("SystemType"), QSysInfo::kernelType());
    system.insert(QStringLiteral("SystemVersion"), QSysInfo::kernelVersion());
    system.insert(QStringLiteral("OS"), QSysInfo::prettyProductName());
    system.insert(QStringLiteral("HostName"), QSysInfo::machineHostName());
    system.insert(QStringLiteral("CurrentUser"), currentUser());
    QJsonObject product;
    // When the machine id cannot be read the key is still written, with an empty text.
    product.insert(QStringLiteral("HID"), hostUuid());
    product.insert(QStringLiteral("ProductId"), productId());
    product.insert(QStringLiteral("ProductVersion"), applicationVersion());
    QJsonObject feedback;
    feedback.insert(QStringLiteral("UserName"), m_name);
    feedback.insert(QStringLiteral("Email"), m_email);
    feedback.insert(QStringLiteral("Message"), m_message);
    QJsonObject info;
    info.insert(QStringLiteral("SystemInfo"), system);
    info.insert(QStringLiteral("ProductInfo"), product);
    info.insert(QStringLiteral("Feedback"), feedback);
    return writeJson(QDir(folder).filePath(InfoFile), QJsonDocument(info), "Erron on create temporary info file:");
}

bool SendFeedback::writeAccounts(const QString& folder)
{
    QJsonArray records;
    // Without an account store the file holds an empty array, so the bundle has the same set of
    // files either way.
    if (AccountManager* store = AccountManager::instance()) {
        const QMap<QUuid, QSharedPointer<Account>> accounts = store->accounts();
        for (const QSharedPointer<Account>& account : accounts)
            if (account)
                records.append(maskedAccount(account->record()));
    }
    return writeJson(QDir(folder).filePath(AccountFile), QJsonDocument(records),
                     "Erron on create temporary account file:");
}

// The result depends on writing the copy, not on reading the source.
bool SendFeedback::copySettings(const QString& folder)
{
    // A missing or unreadable settings file gives an empty copy: support must not depend on it.
    QJsonDocument document;
    QFile source(AppPaths().configPath() + QLatin1Char('/') + SettingsFile);
    if (source.open(QIODevice::ReadOnly)) {
        document = QJsonDocument::fromJson(source.readAll());
    } else {
        NrqDebug("SKV").error() << "Error open settings file: " << source.errorString() << "code: " << source.error();
    }
    // Only an object can be masked key by key. Anything else, such as an array or text that does
    // not parse, is dropped, so no settings get into the bundle unmasked.
    if (document.isObject())
        document = QJsonDocument(maskedSettings(document.object()));
    else
        document = QJsonDocument();
    return writeJson(QDir(folder).filePath(SettingsFile), document, "Error on create bundle settings file:");
}

// Takes the files directly in the log folder, without subfolders. It fails only if the target
// folder cannot be made.
bool SendFeedback::copyLogs(const QString& folder)
{
    const QString target = QDir(folder).filePath(LogFolder);
    if (!QDir().mkdir(target)) {
        NrqDebug("SKV").error() << "Error on create temporary log dir";
        return false;
    }
    const QString logPath = AppPaths().logPath();
    // QDir takes an empty path as the current directory, whose files would then be copied into the
    // report.
    if (logPath.isEmpty())
        return true;
    const QFileInfoList files = QDir(logPath).entryInfoList(QDir::Files, QDir::NoSort);
    for (const QFileInfo& file : files) {
        // A link could bring any file of the user's into the report.
        if (file.isSymLink())
            continue;
        // The result is not looked at: a log that cannot be copied is left out and the report goes
        // on.
        QFile::copy(file.absoluteFilePath(), QDir(target).filePath(file.fileName()));
    }
    return true;
}

// m_archive is replaced only after the whole file has been read, so on failure it keeps what it
// held before. workFolder must not lie inside folder.
bool SendFeedback::compress(const QString& folder, const QString& workFolder)
{
    const QString archivePath = QDir(workFolder).filePath(ArchiveName);
    if (!QMiniZip::compressDirectory(archivePath, folder, true)) {
        NrqDebug("SKV").error() << "Error on compress log file data";
        QFile::remove(archivePath);
        return false;
    }
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly)) {
        NrqDebug("SKV").error() << "Error on open archive log file";
        return false;
    }
    const QByteArray data = archive.readAll();
    // Comparing the sizes also catches a read that ended early without an error, which would send
    // a truncated archive.
    if (archive.error() != QFileDevice::NoError || data.size() != archive.size()) {
        NrqDebug("SKV").error() << "Error on open archive log file";
        return false;
    }
    m_archive = data;
    archive.close();
    archive.remove();
    return true;
}

void SendFeedback::cancel()
{
    // The flag is set under the lock that the waiting thread holds between testing it and going to
    // sleep. Without it the wake-up could fall into that gap and the pause would run its full
    // time.
    QMutexLocker lock(&m_pauseLock);
    // Nothing sets the flag back, so a cancelled object sends no more reports.
    m_cancelled.store(true);
    m_pauseEnded.wakeAll();
}

// Returns true when the time has passed and false when cancelled, also if cancel() came before the
// wait began.
bool SendFeedback::waitCancellable(int seconds)
{
    if (m_pause)
        return m_pause(seconds) && !m_cancelled.load();
    QMutexLocker lock(&m_pauseLock);
    // One deadline covers the whole loop: a wake-up without a cancel goes on waiting for the rest
    // of the time instead of starting it again. The LL suffix makes the product 64 bits wide.
    QDeadlineTimer deadline(seconds * 1000LL);
    while (!m_cancelled.load())
        if (!m_pauseEnded.wait(&m_pauseLock, deadline))
            break;
    return !m_cancelled.load();
}

// Blocks through calls and pauses. A cancel during a running call does not break it off; it takes
// effect once the call has failed, and a report the service took still counts as success.
QPair<bool, QString> SendFeedback::send()
{
    const QString cancelledText = QObject::tr("The report was cancelled");
    const QString endpoint = Settings::SettingsManager::instance().endpointReportIssue();
    bool secure = false;
    // Refused before anything is encoded or connected, so the report cannot go out over an
    // unencrypted link to another machine.
    if (!ApiBase::acceptableEndpoint(endpoint, &secure)) {
        NrqDebug("SKV").error() << "Issue report address refused (https required):" << endpoint;
        return qMakePair(false, QObject::tr("The issue-report address must be an https address"));
    }
    const QByteArray endpointText = endpoint.toUtf8();

    // These strings are made once and must outlive the loop, because each request stores pointers
    // to them instead of copies.
    const std::wstring alias = wide(productAlias());
    const std::wstring build = wide(applicationVersion());
    const std::wstring name = wide(m_name);
    const std::wstring email = wide(m_email);
    const std::wstring message = wide(m_message);
    // Base64 turns 3 bytes into 4 characters, and a wchar_t takes 4 bytes on Linux, so an archive
    // of 3 MB needs about 16 MB here.
    const std::wstring data = wide(QString::fromLatin1(m_archive.toBase64()));
    const std::wstring serial =
        wide(QString::fromLatin1(System::encryptHid(hostUuid().toUtf8())));
    const std::wstring licenseKey = wide(NRQ::Utitlity::Uuid2String::windows(QUuid()));

    // The first call is not a retry, hence the <=: a retry count of 3 allows 4 calls.
    for (uint attempt = 0; attempt <= NRQ::Core::GlobalConfig::instance().retryCount(); ++attempt) {
        if (m_cancelled.load())
            return qMakePair(false, cancelledText);
        // Each attempt gets a new proxy and context, so no error state or half-used connection is
        // carried over from the failed one.
        std::unique_ptr<ApiRi::ReportIssueSoapProxy> proxy(new ApiRi::ReportIssueSoapProxy);
        QString setupError;
        // A failed set-up is a local matter, such as a missing CA bundle, and ends the sending
        // without a retry.
        if (!ApiBase::initSoapContext(proxy->soap, secure, m_limits, &setupError)) {
            proxy->destroy();
            return qMakePair(false, setupError);
        }

        ApiRi::_Ri1__SubmitNotRegistered5 request;
        // The defaults have to come first, since they would reset the pointers assigned below.
        request.soap_default(proxy->soap);
        // The generated fields are pointers to non-const strings, hence the casts; the strings
        // stay owned by this function.
        request.alias = const_cast<std::wstring*>(&alias);
        request.buildNumber = const_cast<std::wstring*>(&build);
        request.userName = const_cast<std::wstring*>(&name);
        request.userEmail = const_cast<std::wstring*>(&email);
        request.message = const_cast<std::wstring*>(&message);
        request.postToForum = false;
        request.data = const_cast<std::wstring*>(&data);
        request.serial = const_cast<std::wstring*>(&serial);
        request.licenseKey = const_cast<std::wstring*>(&licenseKey);
        ApiRi::_Ri1__SubmitNotRegistered5Response response;

        int code = SOAP_OK;
        {
            // MSG_NOSIGNAL in the context covers the plain socket sends, not the writes made
            // inside the TLS library. The block ends the guard right after the call, so the old
            // signal mask returns early.
            PipeSignalGuard quietPipe;
            code = proxy->SubmitNotRegistered5(endpointText.constData(), nullptr, &request, response);
        }
        // A service that says it did not take the report has not taken it.
        if (code == SOAP_OK && response.SubmitNotRegistered5Result) {
            proxy->destroy();
            return qMakePair(true, QString());
        }
        try {
            // SOAP_OK here means that the call worked but its result was false. That is the
            // service's answer, so it is not retried.
            if (code == SOAP_OK) {
                NrqDebug("SKV").error() << "SOAP request error, message:" << "the service refused the report";
                proxy->destroy();
                return qMakePair(false, QObject::tr("The issue-report service did not accept the report"));
            }
            // The fault texts belong to the context, so they are copied before destroy() releases
            // it. Both can be null.
            const char* fault = proxy->soap_fault_string();
            const char* detail = proxy->soap_fault_detail();
            const QByteArray faultText = fault ? QByteArray(fault) : QByteArray();
            const QByteArray detailText = detail ? QByteArray(detail) : QByteArray();
            const uint retries = NRQ::Core::GlobalConfig::instance().retryCount();
            // checkSoapError() stands first so that the last failure is logged too. When the
            // retries are used up, the caller gets the fault text of that last call.
            if (!ApiBase::checkSoapError(code, faultText, detailText) || attempt >= retries) {
                proxy->destroy();
                return qMakePair(false, QString::fromUtf8(faultText));
            }
            NrqDebug("SKV").infoH() << "SendFeedback, retry:" << attempt + 1 << "/" << retries;
            proxy->destroy();
            // Releasing the proxy here keeps no connection or memory during the pause, and the
            // null pointer tells the handler below that destroy() has already run.
            proxy.reset();
            // The pause grows by two seconds each time: 4 after the first failure, then 6, then 8.
            if (!waitCancellable(static_cast<int>(2 * attempt + 4)))
                return qMakePair(false, cancelledText);
        } catch (const std::exception& e) {
            // An exception does not end the sending: the loop goes on to the next attempt without
            // a pause.
            NrqDebug("SKV").error() << "SendFeedback:" << e.what();
            if (proxy)
                proxy->destroy();
        }
    }
    // Ordinary failures return inside the loop, so this is reached when the last attempt ended in
    // an exception, or when the retry count was lowered in the meantime.
    return qMakePair(false, QObject::tr("Max retry count"));
}

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
