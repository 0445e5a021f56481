/*
 * Runs single provider requests through one client made in the constructor and turns exceptions
 * into state kept in the object. A call stores its result, or an error text and code through
 * fail(), and then emits its closing signal, after which the results can be read. containers(),
 * listing() and checkConfig() share the requireClient() guard; createFolder() and signUrl() deal
 * with a missing client themselves, because they also have to send an event record. Text and code
 * are not reset between calls, so a later success on the same object still shows an earlier
 * failure.
 */
#include "Core/Operation/Cloud/cloudoperation.h"

#include "Core/accountkeys.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"
#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include "Core/Operation/failuretext.h"
#include "Core/eventrecord.h"

#include <QDateTime>
#include <QUuid>

#include <exception>
#include "Core/Operation/operationmanager.h"
#include "Foundation/cloudconfignames.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

namespace Api = ::NRQ::Cloud::Api;

namespace {

// A stop is recognised by the exception's text alone, and case matters: "transfer aborted" counts,
// "Aborted" does not.
bool isStopText(const QString& text)
{
    return text.contains(QLatin1String("terminated")) || text.contains(QLatin1String("aborted"));
}

} // namespace

CloudOperation::CloudOperation(const QVariantMap& configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(configuration)
{
    try {
        // A factory that throws leaves m_client null; the text is kept so that later calls can
        // tell why there is no client.
        m_client.reset(Api::CloudFactory::create(m_configuration));
    } catch (const std::exception& e) {
        m_errorMessage = QString::fromUtf8(e.what());
        NrqDebug("SKV").warning() << "Exception:" << m_errorMessage;
    } catch (...) {
        NrqDebug("SKV").warning() << "Exception!";
    }
    // Covers a factory that returned null and an exception that gave no text, so a call without a
    // client has a message to report.
    if (!m_client && m_errorMessage.isEmpty())
        m_errorMessage = tr("This storage type is not supported");
}

CloudOperation::~CloudOperation() = default;

QVariantMap& CloudOperation::settings()
{
    return m_configuration;
}

const QString& CloudOperation::containerName()
{
    // Stored in a member because a reference is returned; the next call overwrites what an earlier
    // reference shows.
    m_containerName = m_configuration.value(AccountKey::ContainerName).toString();
    return m_containerName;
}

QJsonArray& CloudOperation::listingResult()
{
    return m_listingResult;
}

QString& CloudOperation::marker()
{
    return m_marker;
}

QString& CloudOperation::prefix()
{
    return m_prefix;
}

int CloudOperation::resultCode() const
{
    return m_resultCode.load();
}

QString& CloudOperation::errorMessage()
{
    return m_errorMessage;
}

bool CloudOperation::hasClient() const
{
    return static_cast<bool>(m_client);
}

void CloudOperation::fail(int code, const QString& message)
{
    // The text is written before the atomic code, so a thread that reads a nonzero code finds a
    // message already stored.
    m_errorMessage = message;
    m_resultCode.store(code);
}

bool CloudOperation::requireClient()
{
    if (m_client)
        return true;
    // Keeps the constructor's reason and adds the failure code, which the constructor left at
    // Success.
    const QString message = m_errorMessage;
    fail(Failure, message);
    NrqDebug("SKV").warning() << "No provider client for the storage type:"
                              << m_configuration.value(AccountKey::CloudType).toString();
    // The call is ended here, so a caller that gets false must return without emitting, or
    // finished() would come twice.
    emit finished();
    return false;
}

void CloudOperation::containers()
{
    if (!requireClient())
        return;
    try {
        // Only a client that is also an ICloud can list containers. For another one, checkConfig()
        // with an empty container serves as a probe, where an exception means failure; it works on
        // a copy, so nothing it fills in reaches m_configuration.
        if (auto* cloud = dynamic_cast<Api::ICloud*>(m_client.get())) {
            m_listingResult = cloud->containers().array();
        } else {
            QVariantMap configuration = m_configuration;
            m_client->checkConfig(QString(), configuration);
            m_listingResult = QJsonArray();
        }
    } catch (const Api::Exception::SslProblem& e) {
        // Handled ahead of the broader exception types, so that a certificate problem keeps its
        // own code 5 instead of the general 1.
        fail(CertificateProblem, e.message());
        NrqDebug("SKV").warning() << "Ssl problem:" << e.message();
    } catch (const Api::Exception::Base& e) {
        fail(Failure, e.message());
        NrqDebug("SKV").warning() << "Base exception:" << e.message();
    } catch (const std::exception& e) {
        fail(Failure, QString::fromUtf8(e.what()));
        NrqDebug("SKV").warning() << "Exception:" << m_errorMessage;
    } catch (...) {
        fail(Failure, tr("Unknown error"));
        NrqDebug("SKV").warning() << "Exception!";
    }
    emit finished();
}

void CloudOperation::listing(const QString& container, const QString& prefix, QString& marker,
                             const QString& delimiter, unsigned short count)
{
    if (!requireClient())
        return;
    try {
        m_listingResult = m_client->listing(container, prefix, marker, delimiter, count).array();
    } catch (const std::exception& e) {
        fail(Failure, QString::fromUtf8(e.what()));
        NrqDebug("SKV").warning() << "Exception:" << m_errorMessage;
        // A stop still leaves the failure code and text set. The early return keeps finished()
        // from following stopped(), and m_marker and m_prefix stay as the previous listing left
        // them.
        if (isStopText(m_errorMessage)) {
            emit stopped();
            return;
        }
    } catch (...) {
        fail(Failure, tr("Unknown error"));
        NrqDebug("SKV").warning() << "Exception!";
    }
    // Also reached after a failure, so the result code must be checked before the marker is used.
    // An empty marker is stored as a null string, which lets isNull() tell that no page follows.
    m_marker = marker.isEmpty() ? QString() : marker;
    m_prefix = prefix;
    emit finished();
}

void CloudOperation::checkConfig(const QString& container, QVariantMap& configuration)
{
    if (!requireClient())
        return;
    try {
        m_client->checkConfig(container, configuration);
        // Skipped when the client throws: m_configuration then keeps its former values.
        m_configuration = configuration;
    } catch (const std::exception& e) {
        fail(Failure, QString::fromUtf8(e.what()));
        NrqDebug("SKV").warning() << "Exception:" << m_errorMessage;
    } catch (...) {
        fail(Failure, tr("Unknown error"));
        NrqDebug("SKV").warning() << "Exception!";
    }
    try {
        // Done after a failure too, then with the former configuration. An exception here is only
        // logged and does not change the result code.
        m_client->setConfig(m_configuration);
    } catch (...) {
        NrqDebug("SKV").warning() << "Exception!";
    }
    emit finished();
}

void CloudOperation::createFolder(const QString& key)
{
    QJsonObject record;
    record.insert(EventRecord::Id, m_configuration.value(AccountKey::CloudId).toString());
    record.insert(EventRecord::Path, key);
    record.insert(EventRecord::Type, EventRecord::TypeNewFolder);
    record.insert(EventRecord::Target, m_configuration.value(AccountKey::CloudType).toString());
    record.insert(EventRecord::TargetName, m_configuration.value(AccountKey::Name).toString());
    record.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh.mm.ss")));
    record.insert(EventRecord::IsFile, false);
    QString failure;
    int code = 0;
    // The outcome is tracked in locals and not through fail(), so it has to be read from the event
    // record, not from resultCode().
    bool failed = !m_client;
    if (!m_client) {
        failure = m_errorMessage;
    } else {
        try {
            m_client->upload(containerName(), key, QVariantMap(), QByteArray(),
                             QUuid(m_configuration.value(AccountKey::CloudId).toString()));
        } catch (const Api::Exception::Operation& e) {
            // The code is taken from this exception type alone; the other handlers leave it at 0.
            failed = true;
            failure = e.message();
            code = e.code();
        } catch (const Api::Exception::Base& e) {
            failed = true;
            failure = e.message();
        } catch (const std::exception& e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failed = true;
            failure = tr("Unknown error");
        }
    }
    // For the key "docs/", code 0 and a text that saysNothing() rejects, the record gets "docs/:
    // Unknown error" before translation; with a nonzero code, providerFailure() words the message.
    if (!failed) {
        record.insert(EventRecord::Status, EventRecord::StatusSuccess);
        record.insert(EventRecord::Message, QString());
    } else {
        // An exception without words never reaches the history as an empty text.
        if (saysNothing(failure))
            failure = code != 0 ? providerFailure(key, failure, code) : tr("%1: Unknown error").arg(key);
        record.insert(EventRecord::Status, EventRecord::StatusError);
        record.insert(EventRecord::Message, failure);
        NrqDebug("SKV").error() << "Empty folder has not been created, message" << failure;
    }
    // Sent before finished(), since a waiting caller may let go of the operation once that signal
    // arrives.
    emit sendEvent(record);
    emit finished();
}

void CloudOperation::signUrl(const QString& key, const QDateTime& expiry)
{
    // Cleared first, so that after a folder key or a failure the link of an earlier call cannot be
    // taken for this one's.
    m_signedUrl.clear();
    if (key.endsWith(QLatin1Char('/'))) {
        emit finished();
        return;
    }
    QJsonObject record;
    record.insert(EventRecord::Id, m_configuration.value(AccountKey::CloudId).toString());
    record.insert(EventRecord::Path, key);
    record.insert(EventRecord::Type, EventRecord::TypeSignUrl);
    record.insert(EventRecord::Source, m_configuration.value(AccountKey::CloudType).toString());
    record.insert(EventRecord::StorageName, m_configuration.value(AccountKey::Name).toString());
    record.insert(EventRecord::DateTime, QDateTime::currentDateTime().toString(EventRecord::DateTimeFormat));
    record.insert(EventRecord::IsFile, true);
    // The record starts as a success; the lambda below turns it into an error, as inserting an
    // existing key replaces its value.
    record.insert(EventRecord::Status, EventRecord::StatusSuccess);
    record.insert(EventRecord::Message, QString());
    const auto failed = [&record](const QString& message) {
        record.insert(EventRecord::Status, EventRecord::StatusError);
        record.insert(EventRecord::Message, message);
        NrqDebug("SKV").error() << "Error on sign url operation: " << message;
    };
    if (!m_client) {
        // A failure goes to two places: fail() for whoever reads this object, failed() for the
        // history record.
        fail(Failure, m_errorMessage);
        failed(m_errorMessage);
    } else {
        try {
            // A configuration without this entry counts as SSL switched on.
            const bool useSsl = m_configuration.value(::NRQ::Cloud::Config::UseSsl, true).toBool();
            m_signedUrl = m_client->signUrl(containerName(), key, useSsl, expiry);
            if (m_signedUrl.isEmpty()) {
                // No link must not pass for one made.
                fail(Failure, tr("The storage provider gave no signed link"));
                failed(m_errorMessage);
            } else {
                ::NRQ::Skovel::Core::Operation::OperationManager::instance()->setUrl(m_signedUrl);
            }
        } catch (const Api::Exception::Base& e) {
            fail(Failure, e.message());
            failed(e.message());
        } catch (const std::exception& e) {
            fail(Failure, QString::fromUtf8(e.what()));
            failed(m_errorMessage);
        } catch (...) {
            fail(Failure, tr("Unknown error"));
            failed(m_errorMessage);
        }
    }
    // Reached on success and failure alike, so a key that is no folder yields one record.
    emit sendEvent(record);
    emit finished();
}

const QString& CloudOperation::signedUrl() const
{
    return m_signedUrl;
}

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
