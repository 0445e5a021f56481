/*
 * Removes one listed object from a cloud account and turns the outcome into signals and a history
 * record. The constructor fills the parts of m_event that are known beforehand, startOperation()
 * asks the engine for a job and runs it, and onOperationFinished() adds the outcome. A plain
 * delete sends its record on success and on failure; a move sends one on failure alone, and not
 * when the object was already gone. Each of these ends emits finished(m_id).
 */
#include "Core/Operation/clouddeleteoperation.h"

#include "Core/Operation/failuretext.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/accountkeys.h"
#include "Core/eventrecord.h"
#include "Log/nrqdebug.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include <QJsonValue>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

const QLatin1String NameKey("Name");
const QLatin1String SizeKey("Size");
constexpr int NotFoundCode = 13;

// The size may be a JSON number or text. A number loses its fraction, and zero or less gives 0,
// since casting a negative double to quint64 is undefined. The text "2048" gives 2048; a missing
// or unreadable value gives 0.
quint64 sizeOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble() > 0 ? static_cast<quint64>(value.toDouble()) : 0;
    bool ok = false;
    const quint64 size = value.toVariant().toString().toULongLong(&ok);
    return ok ? size : 0;
}

} // namespace

CloudDeleteOperation::CloudDeleteOperation(const QVariantMap& settings, const QUuid& id,
                                           const QJsonObject& cloudObject, QObject* parent)
    : Operation(parent)
    , m_cloudObject(cloudObject)
{
    m_settings = settings;
    m_id = id;
    const QString name = cloudObject.value(NameKey).toString();
    m_event.insert(EventRecord::Id, id.toString());
    // The two names are joined as they are, so the separator has to come from the object's own
    // leading slash: "bucket" and "/docs/a.txt" give "bucket/docs/a.txt".
    m_event.insert(EventRecord::Path, settings.value(AccountKey::ContainerName).toString() + name);
    m_event.insert(EventRecord::Type, EventRecord::TypeDelete);
    m_event.insert(EventRecord::Source, settings.value(AccountKey::CloudType).toString());
    m_event.insert(EventRecord::StorageName, settings.value(AccountKey::Name).toString());
    m_event.insert(EventRecord::IsFile, !name.endsWith(QLatin1Char('/')));
}

CloudDeleteOperation::~CloudDeleteOperation() = default;

const QJsonObject& CloudDeleteOperation::cloudObject() const
{
    return m_cloudObject;
}

bool CloudDeleteOperation::startOperation()
{
    QueueOperationManager::instance()->setRunning(m_globalId, m_id);
    // insert() replaces the delete type that the constructor wrote. m_move is read here and not
    // there, so it has to be set before the start.
    if (m_move)
        m_event.insert(EventRecord::Type, EventRecord::TypeMove);
    m_job = NRQ::Cloud::OperationManager::instance().deleteOnce(m_settings, m_cloudObject);
    // Without a job no finished signal can come from the engine, so this branch reports the end
    // itself.
    if (!m_job) {
        // Also for a move: the object stays in the account though the move reported success.
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Message, QStringLiteral("Delete operation is empty"));
        emit finished(m_id);
        emit sendEvent(m_event);
        return false;
    }
    m_progressReporter.registrateUpload(m_id, m_cloudObject.value(NameKey).toString(), static_cast<quint64>(m_size),
                                        m_globalId);
    // Connected before exec() so that a job ending at once is not missed. Being queued, the slot
    // runs from this thread's event loop, after startOperation() has returned.
    connect(m_job.data(), &NRQ::Cloud::IOperation::finished, this, &CloudDeleteOperation::onOperationFinished,
            Qt::QueuedConnection);
    m_job->exec();
    return true;
}

void CloudDeleteOperation::onOperationFinished()
{
    if (!m_job)
        return;
    m_job->remove();
    if (m_job->isComplite() && !m_job->isError()) {
        m_progressReporter.update(m_id, 0, sizeOf(m_cloudObject.value(SizeKey)));
        // For a move just the record is left out: finished and fileDeleted still go out, as for a
        // plain delete.
        if (!m_move) {
            m_event.insert(EventRecord::Status, EventRecord::StatusSuccess);
            m_event.insert(EventRecord::Message, QString());
            emit sendEvent(m_event);
        }
        emit finished(m_id);
        emit fileDeleted(m_cloudObject.value(NameKey).toString());
        return;
    }
    const int code = m_job->errorCode();
    NrqDebug("SKV").error() << "Error on exec single delete operation, message:" << m_job->errorMessage()
                            << "code:" << code;
    m_progressReporter.error(m_id);
    if (code == NotFoundCode)
        NrqDebug("SKV").error() << tr("The specified file does not exist");
    // A move whose object is gone already has nothing left to do; any other failure leaves
    // the object in the account and is reported.
    const bool report = !m_move || code != NotFoundCode;
    if (report) {
        m_event.insert(EventRecord::Status, EventRecord::StatusError);
        m_event.insert(EventRecord::Code, code);
        // The first matching case wins: NotFoundCode gives the fixed text whatever the provider
        // wrote, a provider message that says nothing is replaced by a text built from path,
        // message and code, and any other message is passed on unchanged.
        m_event.insert(EventRecord::Message,
                       code == NotFoundCode           ? tr("The specified file does not exist")
                       : saysNothing(m_job->errorMessage()) ? providerFailure(m_event.value(EventRecord::Path).toString(),
                                                                              m_job->errorMessage(), code)
                                                            : m_job->errorMessage());
    }
    emit finished(m_id);
    if (report)
        emit sendEvent(m_event);
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
