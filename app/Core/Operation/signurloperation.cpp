/*
 * Asks the cloud engine for a signed link to one object and passes it on through data().
 * startOperation() creates the engine's job, connects to its end and starts it;
 * onOperationFinished() then reads the job's result on this object's thread. Both write the
 * outcome into m_event, which the destructor sends, so status and message must be set before the
 * object goes. A failed start emits finished as well, so a listener gets that signal on failure
 * and on success.
 */
#include "Core/Operation/signurloperation.h"

#include "Core/Operation/failuretext.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"
#include "Foundation/cloudconfignames.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Link/signurl.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

// Fills in what is known of the record before any work, so the later steps add just status and
// message. TargetName stays empty because a link has no target.
SignUrlOperation::SignUrlOperation(const QVariantMap& settings, const QUuid& id, const QString& path,
                                   const QDateTime& expires, QObject* parent)
    : Operation(parent)
    , m_expires(expires)
{
    m_settings = settings;
    m_id = id;
    m_cloudPath = path;
    m_event.insert(EventRecord::Id, id.toString());
    m_event.insert(EventRecord::Path, path);
    m_event.insert(EventRecord::Type, EventRecord::TypeSignUrl);
    m_event.insert(EventRecord::Source, settings.value(AccountKey::CloudType).toString());
    m_event.insert(EventRecord::StorageName, settings.value(AccountKey::Name).toString());
    m_event.insert(EventRecord::TargetName, QString());
}

SignUrlOperation::~SignUrlOperation()
{
    emit sendEvent(m_event);
}

bool SignUrlOperation::startOperation()
{
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    QString path = m_cloudPath;
    // A path such as a//b is asked for as a/b, while the record keeps the path as it was given.
    path.replace(QStringLiteral("//"), QStringLiteral("/"));
    const bool useSsl = m_settings.value(NRQ::Cloud::Config::UseSsl, true).toBool();
    m_signJob = qSharedPointerDynamicCast<NRQ::Cloud::Operation::SignUrl>(
        NRQ::Cloud::OperationManager::instance().signUrl(m_settings, path, useSsl, m_expires.toUTC()));
    // The cast also gives null when the engine returns an operation of another kind, so both cases
    // end here.
    if (!m_signJob) {
        NrqDebug("SKV").warning() << "Error on create sign url operation";
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Message, QStringLiteral("Error on create sign url operation"));
        emit finished(m_id);
        return false;
    }
    // The link counts as one unit of progress, which the success branch below reports as done.
    m_progressReporter.registrateUpload(m_id, path, 1, QUuid());
    // Connected before exec(), so an end during that call is not missed; being queued, the slot
    // runs only after control is back in the event loop.
    connect(m_signJob.data(), &NRQ::Cloud::IOperation::finished, this, &SignUrlOperation::onOperationFinished,
            Qt::QueuedConnection);
    m_signJob->exec();
    return true;
}

void SignUrlOperation::onOperationFinished()
{
    if (!m_signJob) {
        NrqDebug("SKV").warning() << "Sign url operation does not exist";
        m_progressReporter.finished(m_id);
        m_event.insert(EventRecord::Status, EventRecord::StatusWarning);
        m_event.insert(EventRecord::Message, QStringLiteral("Sign url operation does not exist"));
        emit finished(m_id);
        return;
    }
    // The engine keeps nothing of a finished link request.
    m_signJob->remove();
    // m_signJob still holds the job after remove(), so its state, data and error can be read here.
    if (m_signJob->isComplite() && !m_signJob->isError()) {
        const QString link = m_signJob->data();
        if (link.isEmpty()) {
            NrqDebug("SKV").warning() << "Error creating signed url. Url is empty";
            m_event.insert(EventRecord::Status, EventRecord::StatusWarning);
            m_event.insert(EventRecord::Message, QStringLiteral("Error creating signed url. Url is empty"));
            m_progressReporter.finished(m_id);
            emit finished(m_id);
            return;
        }
        // The link goes out before finished, since a listener may drop the operation on that
        // signal.
        emit data(link);
        m_progressReporter.update(m_id, 0, 1);
        m_progressReporter.finished(m_id);
        m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
        m_event.insert(EventRecord::Message, QString());
        emit finished(m_id);
        return;
    }
    NrqDebug("SKV").error() << "Error on exec sign url operation, code:" << m_signJob->errorCode()
                            << "message:" << m_signJob->errorMessage();
    m_progressReporter.finished(m_id);
    m_event.insert(EventRecord::Status, EventRecord::StatusError);
    // Never an empty cause: the code alone names what failed.
    const QString cause = saysNothing(m_signJob->errorMessage())
                              ? providerFailure(m_event.value(EventRecord::Path).toString(), QString(),
                                                m_signJob->errorCode())
                              : m_signJob->errorMessage();
    // Code 403 with the message "denied" gives "code 403; denied".
    m_event.insert(EventRecord::Message, QStringLiteral("code %1; %2").arg(m_signJob->errorCode()).arg(cause));
    emit finished(m_id);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
