/*
 * Drives one restore from request to final outcome without blocking the thread. start() sends the
 * request, onRequested() judges the answer and schedules check(), and onChecked() either ends the
 * run or schedules the next check. m_current holds the operation in flight and is emptied by
 * takeCurrent() once it has finished. The run closes through finish(); there is no upper limit on
 * the number of checks before that.
 */
#include "Operation/Archive/archiverestore.h"

#include "Log/nrqdebug.h"
#include "Operation/Archive/archiveoption.h"
#include "Operation/Archive/checkreadyfordownload.h"
#include "Operation/Archive/preparefordownload.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace NRQ {
namespace Cloud {
namespace Archive {

ArchiveRestore::ArchiveRestore(const QVariantMap& cloudConfig, const QString& path,
                               QSharedPointer<Api::ArchiveOption> option, QObject* parent)
    : QObject(parent)
    , m_cloudConfig(cloudConfig)
    , m_path(path)
    , m_option(std::move(option))
{
}

// Drops an operation still in flight. A waiting default timer needs no cleanup, as it is bound to
// this object and will not fire after it is gone.
ArchiveRestore::~ArchiveRestore()
{
    if (m_current)
        m_current->remove();
}

// The callback handed to wait captures this object, so a replacement must not call it after the
// object is deleted.
void ArchiveRestore::setWait(Wait wait)
{
    m_wait = std::move(wait);
}

bool ArchiveRestore::start()
{
    // The outcome leaves Pending for good in finish(), so a finished object cannot be started
    // again. A request refused by the engine leaves it Pending, and start() may be repeated.
    if (!m_option || !m_option->isValid() || m_current || m_outcome != Pending) {
        NrqDebug("NRC").warning() << "ArchiveRestore" << ":" << "no valid restore option, path:" << m_path;
        return false;
    }
    return run(OperationManager::instance().archivePrepareForDownload(m_cloudConfig, m_path, m_option->toJson()),
               &ArchiveRestore::onRequested);
}

ArchiveRestore::Outcome ArchiveRestore::outcome() const
{
    return m_outcome;
}

int ArchiveRestore::errorCode() const
{
    return m_errorCode;
}

const QString& ArchiveRestore::message() const
{
    return m_message;
}

int ArchiveRestore::checkCount() const
{
    return m_checks;
}

bool ArchiveRestore::run(const QSharedPointer<IOperation>& operation, void (ArchiveRestore::*done)())
{
    if (!operation)
        return false;
    // Stored and connected before exec(), so that a quick finish finds both in place.
    m_current = operation;
    // Queued: the operation is never dropped inside its own signal.
    connect(operation.data(), &IOperation::finished, this, done, Qt::QueuedConnection);
    operation->exec();
    return true;
}

QSharedPointer<IOperation> ArchiveRestore::takeCurrent()
{
    QSharedPointer<IOperation> operation;
    // The swap clears m_current, while the returned pointer keeps the operation alive for reading
    // its result after remove().
    operation.swap(m_current);
    if (operation)
        operation->remove();
    return operation;
}

void ArchiveRestore::onRequested()
{
    const QSharedPointer<IOperation> operation = takeCurrent();
    const auto request = qSharedPointerObjectCast<Operation::Archive::PrepareForDownload>(operation);
    if (!request || request->isError()) {
        finish(Failed, operation ? operation->errorCode() : 0, operation ? operation->errorMessage() : QString());
        return;
    }
    switch (request->result()) {
    case Operation::Archive::PrepareForDownload::NotAvailable:
        finish(NotAvailable, 0, request->message());
        return;
    case Operation::Archive::PrepareForDownload::NotArchived:
        finish(NotArchived, 0, request->message());
        return;
    default:
        // Requested, or already being restored: either way the copy is on its way.
        waitThen(m_option->firstCheckInterval(), [this] { check(); });
    }
}

void ArchiveRestore::check()
{
    // Counted before sending, so a check the engine refuses is included.
    ++m_checks;
    if (!run(OperationManager::instance().archiveCheckReadyForDownload(m_cloudConfig, m_path),
             &ArchiveRestore::onChecked))
        finish(Failed, 0, tr("The readiness check could not be made"));
}

void ArchiveRestore::onChecked()
{
    const QSharedPointer<IOperation> operation = takeCurrent();
    const auto readiness = qSharedPointerObjectCast<Operation::Archive::CheckReadyForDownload>(operation);
    if (!readiness || readiness->isError()) {
        finish(Failed, operation ? operation->errorCode() : 0, operation ? operation->errorMessage() : QString());
        return;
    }
    if (readiness->isReady()) {
        finish(Ready, 0, QString());
        return;
    }
    // For S3 Standard the first check comes after 14400 seconds and the next one 1800 seconds
    // after a "not yet".
    waitThen(m_option->checkInterval(), [this] { check(); });
}

void ArchiveRestore::waitThen(qint64 seconds, const std::function<void()>& then)
{
    // An option without intervals must not turn the checks into a busy loop.
    seconds = std::max(seconds, MinimumCheckInterval);
    NrqDebug("NRC").debug() << "ArchiveRestore" << ":" << "next readiness check in" << seconds << "s, path:" << m_path;
    if (m_wait) {
        m_wait(seconds, then);
        return;
    }
    // The timer takes int milliseconds: 14400 seconds become 14400000, and waits above 2147483
    // seconds, nearly 25 days, are cut to the int maximum.
    const qint64 milliseconds = std::min<qint64>(seconds * 1000, std::numeric_limits<int>::max());
    QTimer::singleShot(int(milliseconds), this, then);
}

void ArchiveRestore::finish(Outcome outcome, int code, const QString& message)
{
    m_outcome = outcome;
    m_errorCode = code;
    m_message = message;
    // Emitted last, so that slots reading outcome(), errorCode() and message() see the final
    // values.
    emit finished();
}

} // namespace Archive
} // namespace Cloud
} // namespace NRQ
