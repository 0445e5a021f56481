#include "Operation/ioperation.h"

#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {

namespace {

bool isFinal(int state)
{
    return state == IOperation::Done || state == IOperation::Failed;
}

} // namespace

IOperation::IOperation(const QString& type, const QVariantMap& cloudConfig, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_cloudConfig(cloudConfig)
    , m_type(type)
{
    connect(this, SIGNAL(signalChangeState(int, QString)), this, SLOT(onChangeState(int, QString)),
            Qt::QueuedConnection);
}

IOperation::~IOperation() = default;

int IOperation::state() const
{
    return m_state.load();
}

bool IOperation::isComplite() const
{
    return isFinal(m_state.load());
}

bool IOperation::isError() const
{
    return m_state.load() == Failed;
}

QString IOperation::errorMessage() const
{
    return m_errorMessage;
}

int IOperation::errorCode() const
{
    return m_errorCode.load();
}

QUuid IOperation::id() const
{
    return m_id;
}

QString IOperation::type() const
{
    return m_type;
}

QVariantMap IOperation::cloudConfig() const
{
    QMutexLocker locker(&m_configMutex);
    return m_cloudConfig;
}

void IOperation::setCloudConfig(const QVariantMap& cloudConfig)
{
    QMutexLocker locker(&m_configMutex);
    m_cloudConfig = cloudConfig;
}

void IOperation::exec()
{
    OperationManager::instance().exec(m_id);
}

void IOperation::remove()
{
    OperationManager::instance().removeOperation(m_id);
}

bool IOperation::request(int state)
{
    int current = m_requested.load();
    do {
        if (isFinal(current))
            return false;
    } while (!m_requested.compare_exchange_weak(current, state));
    return true;
}

void IOperation::changeState(State state, const QString& message)
{
    if (request(state))
        emit signalChangeState(state, message);
}

void IOperation::fail(int code, const QString& message)
{
    if (!request(Failed))
        return;
    // Written before the change is posted, so it is complete when finished() arrives.
    m_errorCode.store(code);
    emit signalChangeState(Failed, message);
}

int IOperation::requestedState() const
{
    return m_requested.load();
}

bool IOperation::markQueued()
{
    int created = Created;
    if (!m_requested.compare_exchange_strong(created, Queued))
        return false;
    emit signalChangeState(Queued, QString());
    return true;
}

void IOperation::setErrorCode(int code)
{
    m_errorCode.store(code);
}

QJsonObject IOperation::newJob(const QString& jobType) const
{
    return JobDocument::create(cloudConfig(), jobType, m_id);
}

void IOperation::finishFromAnswer(const QJsonObject& answer)
{
    if (JobDocument::isSuccess(answer)) {
        changeState(Done, QString());
        return;
    }
    fail(JobDocument::errorCode(answer), JobDocument::errorMessage(answer));
}

void IOperation::onChangeState(int state, const QString& message)
{
    // Posted changes arrive in order; an end already applied stays.
    if (isFinal(m_state.load()))
        return;
    m_state.store(state);
    m_errorMessage = message;
    if (isFinal(state))
        emit finished();
    else if (state == Running)
        emit started();
}

} // namespace Cloud
} // namespace NRQ
