/*
 * Keeps the accounts in a map by id, mirrors them in a JSON file and tries out cloud settings
 * against the storage. Adding and editing change the map first and undo that when save() fails;
 * removal works the other way round, on the file first and the map last. An unreadable file is set
 * aside on loading, and while that has not worked m_fileUnsafe blocks save(). The connection
 * checks share m_testSettings, which is filled for the length of one check and emptied before it
 * returns, so checks must not overlap.
 */
#include "Core/accountmanager.h"

#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/apppaths.h"
#include "Core/editioninfo.h"
#include "Core/endpointcheck.h"
#include "Core/filestore.h"
#include "Core/Operation/Cloud/callcancel.h"
#include "Core/Operation/Cloud/cloudcall.h"
#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "GUI/iconmanager.h"
#include "GUI/mainwindow.h"
#include "Log/nrqdebug.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QPointer>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

using Operation::Cloud::CallCancel;
using Operation::Cloud::CloudCall;
using Operation::Cloud::CloudOperation;

// Looks texts up under the "QObject" context instead of this class's own, so their translations
// have to be filed there.
QString objectTr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

QByteArray documentText(const QJsonArray& array)
{
    return QJsonDocument(array).toJson();
}

// The file's content as an array; false when it is not one (empty content counts as an empty array).
bool parseArray(const QByteArray& content, QJsonArray* array, QString* error)
{
    // Qt reports empty text as a parse error, and load() would then set an empty file aside as
    // damaged.
    if (content.trimmed().isEmpty()) {
        *array = QJsonArray();
        return true;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return false;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("the top level is not an array");
        return false;
    }
    *array = document.array();
    return true;
}

// Why a check has no answer: the storage at the address stayed silent until the deadline,
// or the caller ended the check.
QString unansweredText(CloudCall::Outcome outcome, const QString& address)
{
    if (outcome != CloudCall::Outcome::TimedOut)
        return objectTr("The check was ended before the storage answered.");
    // The division drops fractions: a deadline of 2500 would be shown as 2 seconds.
    const QString seconds = QString::number(CloudCall::networkDeadline() / 1000);
    if (address.isEmpty())
        return objectTr("The storage did not answer within %1 seconds.").arg(seconds);
    return objectTr("The storage at %1 did not answer within %2 seconds.").arg(address, seconds);
}

// Where the check's last request went; the configured endpoint when none went out.
QString addressTried(const CallCancel& check, const QVariantMap& settings)
{
    // Valid only after the call has run, as the address is taken from what the check recorded on
    // its way.
    const QString address = check.lastAddress();
    return address.isEmpty() ? settings.value(Cloud::Config::Endpoint).toString().trimmed() : address;
}

} // namespace

AccountManager::AccountManager(QObject* parent)
    : QObject(parent)
{
}

AccountManager* AccountManager::instance()
{
    // The application object owns the manager and deletes it at its end; the QPointer then turns
    // null, so late callers get a null pointer instead of a dangling one. The static is set up
    // once, so no second manager follows. The first call needs the application object to exist.
    static QPointer<AccountManager> manager(new AccountManager(qApp));
    return manager.data();
}

QString AccountManager::filePath()
{
    const QString config = AppPaths().configPath();
    // An empty path stands for "no configuration folder"; load(), save() and removeAccount() each
    // test for it before they use the file.
    return config.isEmpty() ? QString() : QStringLiteral("%1/%2").arg(config, QStringLiteral("accounts.json"));
}

QMap<QUuid, QSharedPointer<Account>>& AccountManager::accounts()
{
    return m_accounts;
}

// Tries to copy unreadable content to another name and records the outcome in m_fileUnsafe. With
// the copy made, save() may replace the original; without it, save() refuses, because the original
// is then the only place that still holds the user's data.
bool AccountManager::keepDamagedFile(const QString& path, const QByteArray& content)
{
    QString error;
    const QString aside = FileStore::keepAside(path, content, &error);
    if (aside.isEmpty()) {
        m_fileUnsafe = true;
        NrqDebug("SKV").error() << "Unreadable account file could not be kept aside, path:" << path
                                << "message:" << error;
        return false;
    }
    m_fileUnsafe = false;
    NrqDebug("SKV").error() << "Unreadable account file kept aside as:" << aside;
    return true;
}

void AccountManager::load()
{
    // A filled map is not read over, so changes in memory survive a second call. While there are
    // no accounts, each call reads the file again.
    if (!m_accounts.isEmpty())
        return;
    const QString path = filePath();
    QFile file(path);
    if (path.isEmpty() || !file.exists()) {
        NrqDebug("SKV").infoH() << "Account file not exist, path:" << path;
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        NrqDebug("SKV").error() << "Error on open account file, path:" << path << "message:" << file.errorString();
        return;
    }
    const QByteArray content = file.readAll();
    file.close();

    QJsonArray array;
    QString error;
    if (!parseArray(content, &array, &error)) {
        NrqDebug("SKV").error() << "Error on parce account file, path:" << path << "message:" << error;
        // Kept aside before anything can rewrite the file.
        keepDamagedFile(path, content);
        return;
    }
    m_fileUnsafe = false;
    for (const QJsonValue& element : array) {
        const QSharedPointer<Account> account = Account::fromStored(element.toObject());
        // An element that is not an object, such as a bare number, turns into an empty object
        // here, and so fails the key check like an incomplete record.
        if (!account)
            continue;
        // In the map before the signal, so that a directly connected slot can look the account up.
        // A later element with the same id replaces the earlier one.
        m_accounts.insert(account->id(), account);
        emit add(account->id());
    }
}

bool AccountManager::save()
{
    const QString path = filePath();
    if (path.isEmpty()) {
        NrqDebug("SKV").error() << "Error on open account file, path:" << path << "message:"
                                << "no configuration folder";
        return false;
    }
    if (m_fileUnsafe) {
        NrqDebug("SKV").error() << "Account file not replaced: its content could not be kept aside, path:" << path;
        return false;
    }
    QJsonArray array;
    // storedRecord() and not record(): the latter would write the secrets in plain. The map
    // iterates in id order, so the file's order does not follow the order of adding.
    for (const QSharedPointer<Account>& account : qAsConst(m_accounts))
        array.append(account->storedRecord());
    QString error;
    // The mode is octal: read and write for the owner, nothing for others.
    if (!FileStore::replace(path, documentText(array), 0600, &error)) {
        NrqDebug("SKV").error() << "Error on write account file data, path:" << path << "message:" << error;
        return false;
    }
    return true;
}

bool AccountManager::addAccount(const QSharedPointer<Account>& account)
{
    if (!account)
        return false;
    const QUuid id = account->id();
    // An account with the same id is replaced, not refused; the former one is kept to be put back
    // if the file cannot be written.
    const QSharedPointer<Account> former = m_accounts.value(id);
    m_accounts.insert(id, account);
    if (!save()) {
        if (former)
            m_accounts.insert(id, former);
        else
            m_accounts.remove(id);
        return false;
    }
    // Sent after the save, so listeners do not hear of an account that is then rolled back.
    emit add(id);
    return true;
}

bool AccountManager::editAccount(const QUuid& id, const QJsonObject& record)
{
    const QSharedPointer<Account> current = m_accounts.value(id);
    const QString oldName = current ? current->name() : QString();
    const QString oldPath = current ? current->defaultPath() : QString();

    // The false marks the record's secret as plain, so it is encrypted anew. A record from
    // storedRecord() would be encrypted twice; pass one in the form record() gives.
    const QSharedPointer<Account> edited = Account::create(record, false);
    if (!edited) {
        NrqDebug("SKV").error() << "Edited account record is incomplete, account not changed:" << id.toString();
        return false;
    }
    m_accounts.insert(id, edited);
    if (!save()) {
        // The file still holds the former account: so does the map.
        if (current)
            m_accounts.insert(id, current);
        else
            m_accounts.remove(id);
        return false;
    }
    // The general signal goes first, then one for each changed detail. For an id that was not in
    // the map the old texts are empty, so a non-empty name or path counts as changed.
    emit edit();
    if (edited->name() != oldName)
        emit nameChanged(edited->name(), edited->id());
    if (edited->defaultPath() != oldPath)
        emit defaultPathChanged(edited->defaultPath(), edited->id());
    return true;
}

bool AccountManager::confirmRemoval(const QString& name)
{
    // With no active window the main window becomes the parent, so the box still belongs to a
    // window.
    QWidget* parent = QApplication::activeWindow();
    if (!parent)
        parent = GUI::MainWindow::instance();
    QMessageBox box(parent);
    box.setWindowFlags(box.windowFlags() | Qt::Sheet);
    box.setWindowTitle(objectTr("Delete account"));
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    // Shortened to 150 pixels before it is escaped: the other way round, the cut could fall inside
    // an entity such as "&amp;" and its remains would show in the name.
    const QString elided = QFontMetrics(QApplication::font()).elidedText(name, Qt::ElideMiddle, 150);
    // The account name is the user's text inside rich text: escaped.
    box.setText(QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                    .arg(objectTr("Delete '%1' account?").arg(elided.toHtmlEscaped())));
    return box.exec() == QMessageBox::Ok;
}

bool AccountManager::removeAccount(const QUuid& id)
{
    const QSharedPointer<Account> account = m_accounts.value(id);
    if (!account)
        return false;
    // The confirmation blocks in exec(); the shared pointer taken before keeps the account alive
    // even if it leaves the map meanwhile.
    if (!confirmRemoval(account->name()))
        return false;

    // The file is read afresh and loses one element, instead of being written from the map.
    // Elements that load() skipped, and which the map therefore does not know, stay in it.
    const QString path = filePath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        NrqDebug("SKV").error() << "Error on open account file, path:" << path << "message:" << file.errorString();
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    QJsonArray array;
    QString error;
    if (!parseArray(content, &array, &error)) {
        // The file is edited in place; one that does not parse would be replaced by an empty list.
        NrqDebug("SKV").error() << "Account not removed: the account file does not parse, path:" << path
                                << "message:" << error;
        return false;
    }
    for (int i = 0; i < array.size(); ++i) {
        // Compared as identifiers and not as text, so upper or lower case and missing braces in
        // the file make no difference.
        if (QUuid(array.at(i).toObject().value(AccountKey::CloudId).toString()) == id) {
            array.removeAt(i);
            QString writeError;
            if (!FileStore::replace(path, documentText(array), 0600, &writeError)) {
                NrqDebug("SKV").error() << "Error on write account file data, path:" << path << "message:"
                                        << writeError;
                return false;
            }
            // Removal has shifted the later elements down by one, so the loop must not simply go
            // on. When no element matches, nothing is written and the account still leaves the map
            // below.
            break;
        }
    }
    // Sent while the account is still in the map, so a directly connected slot can ask for its
    // name or type a last time.
    emit remove(id);
    m_accounts.remove(id);
    return true;
}

const QVariantMap& AccountManager::testSettings() const
{
    return m_testSettings;
}

QVariantMap& AccountManager::checkOverrides()
{
    // Created at the first call, so its set-up does not depend on the order in which other statics
    // are initialized. The setter below writes through the returned reference.
    static QVariantMap entries;
    return entries;
}

void AccountManager::setCheckOverrides(const QVariantMap& entries)
{
    checkOverrides() = entries;
}

QVariantMap AccountManager::freshTestSettings(const QVariantMap& configuration)
{
    QVariantMap settings = configuration;
    const QVariantMap& overrides = checkOverrides();
    // Overrides win over the configuration: with Endpoint "a" there and "b" here, the check goes
    // to "b".
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        settings.insert(it.key(), it.value());
    // Set last, so neither the configuration nor an override can supply the id. Each check thus
    // runs under a new random one instead of that of a stored account.
    settings.insert(AccountKey::CloudId, QUuid::createUuid().toString());
    return settings;
}

int AccountManager::testConnection(const QVariantMap& configuration, QString& error, CallCancel* cancel)
{
    // Has to be filled before the operation is made from it, and stays readable through
    // testSettings() while the call runs.
    m_testSettings = freshTestSettings(configuration);
    // Refused at once: a request to it could only fail, and the user would wait for nothing.
    const QString problem = EndpointCheck::problem(m_testSettings);
    if (!problem.isEmpty()) {
        m_testSettings.clear();
        NrqDebug("SKV").warning() << "Connection test refused:" << problem;
        error = problem;
        return CloudOperation::Failure;
    }
    // Stands in when the caller gives no cancel object, because the address last tried is read
    // from it afterwards.
    CallCancel own;
    CallCancel& check = cancel ? *cancel : own;
    const QSharedPointer<CloudOperation> operation = CloudCall::make(m_testSettings);
    const CloudCall::Outcome outcome =
        CloudCall::run(operation, [](CloudOperation& call) { call.containers(); }, -1, &check);
    // Both texts are taken before the settings are cleared, since they come from them.
    const QString endpoint = m_testSettings.value(Cloud::Config::Endpoint).toString().trimmed();
    const QString address = addressTried(check, m_testSettings);
    m_testSettings.clear();

    if (outcome != CloudCall::Outcome::Finished) {
        error = unansweredText(outcome, address);
        NrqDebug("SKV").warning() << "Connection test without an answer:" << error;
        return CloudOperation::Failure;
    }
    // Read only once the call has finished; without an answer there is no result to ask for.
    const int code = operation->resultCode();
    if (code != CloudOperation::Success) {
        error = operation->errorMessage();
        // The details of a failed test are never empty.
        if (error.trimmed().isEmpty()) {
            error = endpoint.isEmpty()
                        ? objectTr("The storage gave no reason for the failure.")
                        : objectTr("The storage at \"%1\" gave no reason for the failure.").arg(endpoint);
        }
    }
    return code;
}

bool AccountManager::checkConnection(const QVariantMap& configuration, QString& error, CallCancel* cancel)
{
    // A certificate problem is the one failure that gets a second try, after the certificate has
    // been put to the manager. On the other paths the first test's text remains in error.
    const int code = testConnection(configuration, error, cancel);
    if (code == CloudOperation::Success)
        return true;
    if (code != CloudOperation::CertificateProblem)
        return false;
    const QString endpoint = configuration.value(Cloud::Config::Endpoint).toString();
    if (endpoint.isEmpty())
        return false;

    Ssl::SslCertificateManager& certificates = Ssl::SslCertificateManager::instance();
    // The nested loop makes this function wait while events are still handled, so the interface
    // stays alive and other slots may run before it returns. The connection has to stand before
    // the request, or an early finished() would be missed.
    QEventLoop loop;
    connect(&certificates, &Ssl::SslCertificateManager::finished, &loop, &QEventLoop::quit);
    certificates.requestCertificate(endpoint);
    loop.exec();
    if (!certificates.isTrusted())
        return false;
    // The second result is final: another certificate problem ends in false and does not start a
    // new round.
    return testConnection(configuration, error, cancel) == CloudOperation::Success;
}

bool AccountManager::checkDefaultPath(const QVariantMap& configuration, const QString& path, QString* unanswered,
                                      CallCancel* cancel)
{
    // "bucket/a/b" gives container "bucket" and prefix "a/b"; "bucket" gives an empty prefix; "/a"
    // has an empty container and is refused without a request.
    const QString container = path.section(QLatin1Char('/'), 0, 0);
    const QString prefix = path.contains(QLatin1Char('/')) ? path.section(QLatin1Char('/'), 1) : QString();
    if (container.isEmpty())
        return false;

    m_testSettings = freshTestSettings(configuration);
    CallCancel own;
    CallCancel& check = cancel ? *cancel : own;
    const QSharedPointer<CloudOperation> operation = CloudCall::make(m_testSettings);
    // The lambda gets its own copy, so whatever checkConfig() does to the settings does not reach
    // m_testSettings.
    QVariantMap settings = m_testSettings;
    CloudCall::Outcome outcome = CloudCall::run(
        operation, [container, settings](CloudOperation& call) mutable { call.checkConfig(container, settings); }, -1,
        &check);
    // The listing goes through the same operation, and only if the first step was answered, so a
    // silent storage costs one deadline and not two.
    if (outcome == CloudCall::Outcome::Finished) {
        outcome = CloudCall::run(
            operation,
            [container, prefix](CloudOperation& call) {
                QString marker;
                // One page of at most 1000 entries, cut at "/", is enough: the result code
                // decides, and the entries themselves are not looked at.
                call.listing(container, prefix, marker, QStringLiteral("/"), 1000);
            },
            -1, &check);
    }
    const QString address = addressTried(check, m_testSettings);
    m_testSettings.clear();
    if (outcome != CloudCall::Outcome::Finished) {
        const QString why = unansweredText(outcome, address);
        NrqDebug("SKV").warning() << "Default path check without an answer:" << why;
        // Filled only for a check without an answer. A false with this text untouched means an
        // empty container name or a refusal by the storage.
        if (unanswered)
            *unanswered = why;
        return false;
    }
    return operation->resultCode() == CloudOperation::Success;
}

QString AccountManager::typeName(Cloud::Type type)
{
    // A new kind needs a case here and in typeIcon(); without one it shows as "Unknown" and with
    // an empty icon.
    switch (type) {
    case Cloud::TypeAmazonS3:
        return objectTr("Amazon S3");
    case Cloud::TypeAzureBlob:
        return objectTr("Azure");
    case Cloud::TypeS3Compatible:
        return objectTr("S3 Compatible");
    case Cloud::TypeMinio:
        return objectTr("Minio");
    case Cloud::TypePellox:
        return objectTr("Pellox");
    case Cloud::TypeBackBlaze:
        return objectTr("Backblaze B2");
    default:
        return objectTr("Unknown");
    }
}

QIcon AccountManager::typeIcon(Cloud::Type type, int variant)
{
    using TKV::GUI::IconManager;
    switch (type) {
    case Cloud::TypeAmazonS3:
        return IconManager::storageIcon(IconManager::Amazon, variant);
    case Cloud::TypeAzureBlob:
        return IconManager::storageIcon(IconManager::Azure, variant);
    case Cloud::TypeS3Compatible:
        return IconManager::storageIcon(IconManager::S3Compatible, variant);
    case Cloud::TypeMinio:
        return IconManager::storageIcon(IconManager::Minio, variant);
    case Cloud::TypePellox:
        return IconManager::storageIcon(IconManager::Pellox, variant);
    case Cloud::TypeBackBlaze:
        return IconManager::storageIcon(IconManager::Backblaze, variant);
    default:
        return QIcon();
    }
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
