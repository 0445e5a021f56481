#include "Core/Operation/operationmanager.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/cloudlisting.h"
#include "Core/Operation/Panes/panecontrol.h"
#include "Core/Operation/Panes/panemodels.h"
#include "Core/Operation/Panes/panesource.h"
#include "Core/Operation/data.h"
#include "Core/Operation/nestedwait.h"
#include "Core/Operation/operation.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Search/searchcontrol.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/accountkeys.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/cloudtype.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

int answerOf(const QVariant& result)
{
    switch (result.toInt()) {
    case QMessageBox::YesToAll:
        return OperationManager::ReplaceAll;
    case QMessageBox::No:
        return OperationManager::Skip;
    case QMessageBox::NoToAll:
        return OperationManager::SkipAll;
    case QMessageBox::Yes:
    default:
        return OperationManager::Replace;
    }
}

// What the pane knew of its objects when the request was made, for the listing of its
// selection: a copy, since the model stays on the GUI thread and may go meanwhile. Only
// listings with the pane's own settings get answers.
CloudListing::ObjectLookup paneLookup(const QVariantMap& settings, const QMap<QString, QString>& fileIds,
                                      const QMap<QString, QString>& modifiedTimes)
{
    const QString cloudId = settings.value(AccountKey::CloudId).toString();
    const QString container = settings.value(AccountKey::ContainerName).toString();
    return [cloudId, container, fileIds, modifiedTimes](const QVariantMap& configuration, const QString& key) {
        if (configuration.value(AccountKey::CloudId).toString() != cloudId
            || configuration.value(AccountKey::ContainerName).toString() != container)
            return CloudListing::KnownObject{};
        return CloudListing::KnownObject{modifiedTimes.value(key), fileIds.value(key)};
    };
}

// Whether the operation thread takes records from other threads (reportEvents), and the
// manager that takes them. Open while the thread runs its loop and delivers late work; a
// record posted before it closes is delivered before the thread ends.
struct ReportGate
{
    QMutex mutex;
    bool open = false;
    OperationManager* manager = nullptr;
};

ReportGate& reportGate()
{
    static ReportGate gate;
    return gate;
}

void setReportsTaken(bool open)
{
    QMutexLocker locker(&reportGate().mutex);
    reportGate().open = open;
}

// An operation sends its record from its destructor, through a queued call. One deleted
// as the thread is told to quit (a close right after the last row ended) is destroyed only
// after the loop returned, when QThread's own clean-up has already emitted finished():
// its record would never reach the journal. So the late deletions and the calls they post
// are delivered here, before finished() writes what waits.
class OperationThread : public QThread
{
protected:
    void run() override
    {
        setReportsTaken(true);
        exec();
        deliverLateWork();
        // Records reported from now on go to the journal directly; those posted before
        // are delivered here.
        setReportsTaken(false);
        deliverLateWork();
    }

private:
    // Each delivery may post more (a download's end queues the delete of its move, whose
    // end sends a record): rounds go on until one finds nothing to deliver. processEvents()
    // says whether it handled anything; timers are left alone, the thread is ending.
    static void deliverLateWork()
    {
        QEventLoop loop;
        do {
            // Deletions requested from other threads wait for an explicit delivery.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } while (loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers
                                    | QEventLoop::X11ExcludeTimers));
    }
};

} // namespace

QThread* OperationManager::threadInstance()
{
    // Never destroyed: a thread still ending its last work when the process exits must
    // not take the process down with "destroyed while running".
    static QThread* thread = new OperationThread;
    return thread;
}

OperationManager* OperationManager::instance()
{
    QThread* thread = threadInstance();
    static OperationManager* manager = [thread] {
        static OperationManager object;
        object.moveToThread(thread);
        // Records still waiting for the journal are written before the thread ends.
        QObject::connect(thread, &QThread::finished, &object, &OperationManager::flushEvents, Qt::DirectConnection);
        QMutexLocker locker(&reportGate().mutex);
        reportGate().manager = &object;
        return &object;
    }();
    if (!thread->isRunning()) {
        // Reports posted from here on wait for its loop: none goes past the manager (and its
        // count of this run's failures) while the new thread has not reached run() yet.
        setReportsTaken(true);
        thread->start();
    }
    return manager;
}

OperationManager::OperationManager()
{
    m_journalWriter.setMaxThreadCount(1);
    qRegisterMetaType<Data*>("Data*");
    qRegisterMetaType<Data*>("Core::Operation::Data*");
    qRegisterMetaType<Data*>("NRQ::Skovel::Core::Operation::Data*");
    if (PaneControl* control = PaneControl::instance())
        m_panels = control->panes();
    for (const QPointer<QObject>& pane : qAsConst(m_panels)) {
        if (pane)
            connect(this, SIGNAL(updateView()), pane.data(), SLOT(updateView()), Qt::QueuedConnection);
    }
    connect(this, &OperationManager::completed, this, &OperationManager::update, Qt::UniqueConnection);
    connect(QueueOperationManager::instance(), &QueueOperationManager::complete, this, &OperationManager::completed,
            Qt::QueuedConnection);
    connect(QueueOperationManager::instance(), &QueueOperationManager::continueUpload, this,
            &OperationManager::onContinueUpload, Qt::QueuedConnection);
    // Uploads and deletes change the accounts: cached search listings would show the old state.
    connect(this, &OperationManager::workStarted, Search::SearchControl::instance(),
            &Search::SearchControl::clearCache);
}

void OperationManager::fillData(Data* data)
{
    PaneControl* control = PaneControl::instance();
    if (!data || !control)
        return;
    const PaneSource left = PaneSource::of(control->currentModel(0));
    const PaneSource right = PaneSource::of(control->currentModel(1));
    if (!left.model || !right.model)
        return;
    const int active = control->activePanel();
    if (active != 0 && active != 1)
        return;
    const PaneSource& source = active == 0 ? left : right;
    const PaneSource& target = active == 0 ? right : left;
    const QVector<QPointer<QObject>> panes = control->panes();
    if (panes.size() == 2) {
        if (QObject* other = panes.at(active == 0 ? 1 : 0))
            disconnect(this, SIGNAL(createdFolder(QString, int)), other, SLOT(onSelectRow(QString, int)));
        if (QObject* own = panes.at(active))
            connect(this, SIGNAL(createdFolder(QString, int)), own, SLOT(onSelectRow(QString, int)),
                    Qt::UniqueConnection);
    }

    if (source.kind == SearchResultsModel) {
        if (auto* search = dynamic_cast<SearchPaneModel*>(source.model)) {
            data->setItems(search->selectedItems());
            data->setSourcePath(QString());
            data->setSourceType(search->storageType());
            data->setSourceId(search->storageId());
            if (search->storageType() == Data::StorageAccount)
                data->setSourceSettings(search->config());
        }
    } else if (source.kind == CloudAccountModel) {
        if (auto* cloud = dynamic_cast<CloudPaneModel*>(source.model)) {
            data->setItems(cloud->selectedItems());
            data->setSourcePath(cloud->path());
            data->setSourceSettings(cloud->settings());
            data->setSourceType(Data::StorageAccount);
            data->setSourceId(cloud->accountId());
            data->setSourceKnownNames(cloud->sourceSelection());
            CloudListing::setObjectLookup(paneLookup(cloud->settings(), cloud->fileIds(), cloud->modifiedTimes()));
        }
    } else if (source.kind == LocalVolumeModel) {
        if (auto* local = dynamic_cast<LocalPaneModel*>(source.model)) {
            data->setItems(local->selectedItems());
            data->setSourcePath(local->currentPath());
            data->setSourceType(Data::LocalVolume);
            data->setSourceId(local->mountPointId());
        }
    }

    if (target.kind == CloudAccountModel) {
        if (auto* cloud = dynamic_cast<CloudPaneModel*>(target.model)) {
            data->setTargetPath(cloud->path());
            data->setTargetSettings(cloud->settings());
            data->setTargetKnownNames(cloud->sourceSelection());
            data->setTargetType(Data::StorageAccount);
            data->setTargetId(cloud->accountId());
        }
    } else if (target.kind == LocalVolumeModel) {
        if (auto* local = dynamic_cast<LocalPaneModel*>(target.model)) {
            data->setTargetPath(local->currentPath());
            data->setTargetType(Data::LocalVolume);
            data->setTargetId(local->mountPointId());
        }
    }
    data->setDirection(Data::directionOf(data->sourceType(), data->targetType()));
}

void OperationManager::execOperation(int type, Data* data)
{
    if (!data)
        return;
    if (m_preparing) {
        m_deferred.append(qMakePair(type, QPointer<Data>(data)));
        return;
    }
    m_preparing = true;
    dispatch(type, data);
    while (!m_deferred.isEmpty()) {
        const QPair<int, QPointer<Data>> next = m_deferred.takeFirst();
        if (next.second)
            dispatch(next.first, next.second);
    }
    m_preparing = false;
}

void OperationManager::dispatch(int type, Data* data)
{
    if ((type == Copy || type == Move) && data->direction() == Data::LocalToLocal) {
        prepareLocalCopy(data, type == Move ? 1 : 0);
        return;
    }
    if ((type == Copy || type == Move) && data->direction() == Data::Download) {
        prepareDownload(data, type == Move ? 1 : 0);
        return;
    }
    if ((type == Copy || type == Move) && data->direction() == Data::Upload
        && data->sourceType() == Data::LocalVolume && data->targetType() == Data::StorageAccount) {
        prepareUpload(data, type == Move ? 1 : 0);
        return;
    }
    if (type == Delete && data->sourceType() == Data::LocalVolume) {
        prepareLocalDelete(data);
        return;
    }
    if (type == Delete && data->sourceType() == Data::StorageAccount) {
        prepareCloudDelete(data);
        return;
    }
    finishRows(data);
    data->deleteLater();
}

void OperationManager::finishRows(Data* data)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    for (const QPair<quint64, QString>& item : qAsConst(data->items())) {
        const QUuid globalId = data->globalId(item.second);
        if (!globalId.isNull())
            queue->finishItem(globalId);
    }
}

bool OperationManager::isItemStopped(const QUuid& globalId)
{
    return m_stopped.load() || QueueOperationManager::instance()->isCancelled(globalId);
}

bool OperationManager::isStopped() const
{
    return m_stopped.load();
}

int OperationManager::askOverwrite(const QString& path, int storage, Data* data)
{
    bool exists = false;
    if (storage == Data::StorageAccount)
        exists = cloudObjectExists(path, data);
    else if (storage == Data::LocalVolume)
        exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    else
        return SkipAll;
    return askIfExists(path, exists);
}

int OperationManager::askIfExists(const QString& path, bool exists)
{
    return exists ? askUser(path) : Replace;
}

int OperationManager::askUser(const QString& path)
{
    // Each question has a holder of its own; only its own answer ends its wait.
    auto* holder = new QObject;
    const QUuid id = QUuid::createUuid();
    holder->setProperty("questionId", id);
    {
        QMutexLocker locker(&m_questionMutex);
        m_questions.insert(holder, OpenQuestion{id, QVariant()});
    }
    QEventLoop loop;
    bool answered = false;
    connect(this, &OperationManager::commitData, &loop, [this, holder, &loop, &answered] {
        if (isAnswered(holder)) {
            answered = true;
            loop.quit();
        }
    });
    connect(this, &OperationManager::clearAll, &loop, &QEventLoop::quit);
    emit warningWindow(QFileInfo(path).fileName(), holder);
    if (!m_stopped.load())
        execNested(loop);
    // Closed before the holder goes: an answer from now on is dropped.
    QVariant result;
    {
        QMutexLocker locker(&m_questionMutex);
        result = m_questions.take(holder).result;
    }
    delete holder;
    return answered ? answerOf(result) : Skip;
}

QUuid OperationManager::openQuestion(QObject* holder)
{
    QMutexLocker locker(&m_questionMutex);
    return m_questions.value(holder).id;
}

bool OperationManager::answer(QObject* holder, const QUuid& questionId, int result)
{
    {
        QMutexLocker locker(&m_questionMutex);
        const auto question = m_questions.find(holder);
        // A holder's address may be taken again by a later question: the id tells them apart.
        if (question == m_questions.end() || questionId.isNull() || question->id != questionId
            || question->result.isValid())
            return false;
        question->result = result;
    }
    emit commitData();
    return true;
}

bool OperationManager::isAnswered(QObject* holder)
{
    QMutexLocker locker(&m_questionMutex);
    return m_questions.value(holder).result.isValid();
}

bool OperationManager::cloudObjectExists(const QString& key, Data* data)
{
    if (data->targetKnownNames().contains(key))
        return true;
    if (key.endsWith(QLatin1Char('/')))
        return false;
    const int slash = key.indexOf(QLatin1Char('/'));
    const QString rest = slash < 0 ? QString() : key.mid(slash + 1);
    Cloud::CloudOperation listing(data->targetSettings());
    QString marker;
    listing.listing(data->targetSettings().value(QStringLiteral("ContainerName")).toString(), rest, marker,
                    QStringLiteral("/"), 1000);
    const QJsonArray entries = listing.resultCode() == 0 ? listing.listingResult() : QJsonArray();
    QString expected = QLatin1Char('/') + rest;
    const QString type = data->targetSettings().value(QStringLiteral("CloudType")).toString();
    if (type == NRQ::Cloud::TypeName::AzureBlob || type == NRQ::Cloud::TypeName::BackBlaze)
        expected = rest;
    expected.replace(QStringLiteral("//"), QStringLiteral("/"));
    for (const QJsonValue& entry : entries) {
        if (entry.toObject().value(QStringLiteral("Name")).toString() == expected)
            return true;
    }
    return false;
}

void OperationManager::addEntrySize(quint64& total, const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() != 0)
        total += static_cast<quint64>(info.size());
    else
        total += 1;
}

void OperationManager::enqueueOperation(Operation* operation)
{
    m_batch.append(operation);
    const bool starting = m_starting.load();
    QueueOperationManager::instance()->addOperations(m_batch);
    if (!starting)
        startOperations();
}

void OperationManager::startOperations()
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    const int limit = Settings::SettingsManager::instance().currentThreadCount();
    m_starting = true;
    while (Operation* operation = queue->takeReadyOperation()) {
        // At most the thread count + 1 run at once: wait for one to end before starting more.
        while (!m_stopped.load() && !queue->isCancelled(operation->globalId()) && queue->runningCount() >= limit + 1) {
            QEventLoop loop;
            connect(queue, &QueueOperationManager::add, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            connect(queue, &QueueOperationManager::empty, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            connect(this, &OperationManager::onContinue, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            connect(this, &OperationManager::clearAll, &loop, &QEventLoop::quit, Qt::QueuedConnection);
            execNested(loop);
        }
        if (m_stopped.load() || queue->isCancelled(operation->globalId())) {
            // The loop goes on, so no second one may open meanwhile: the flag stays set.
            emit onContinue();
            operation->deleteLater();
            continue;
        }
        connect(operation, &Operation::sendEvent, this, &OperationManager::setEvent,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(queue, &QueueOperationManager::cancelOperation, operation, &Operation::onCancelOperation);
        operation->startOperation();
    }
    m_starting = false;
}

void OperationManager::setEvent(QJsonObject event)
{
    if (event.value(EventRecord::Status).toString() == EventRecord::StatusError) {
        {
            QMutexLocker locker(&m_mutex);
            m_errors.append(event);
        }
        emit addError();
    }
    m_pendingEvents.append(event);
    if (m_pendingEvents.size() != 1)
        return;
    // Records go out at once while they come now and then, and once the queue is idle; a
    // stream of them (many writes in the last interval, rows still running) is gathered
    // into one write per interval.
    const bool streaming = m_lastFlush.isValid() && m_lastFlush.elapsed() < JournalIntervalMs
                           && m_recentFlushes >= StreamingFlushes
                           && QueueOperationManager::instance()->hasActiveItems();
    const qint64 wait = streaming ? JournalIntervalMs - m_lastFlush.elapsed() : 0;
    QTimer::singleShot(static_cast<int>(qBound<qint64>(0, wait, JournalIntervalMs)), this,
                       &OperationManager::writeEvents);
}

void OperationManager::reportEvents(const QList<QJsonObject>& records)
{
    if (records.isEmpty())
        return;
    {
        QMutexLocker locker(&reportGate().mutex);
        if (OperationManager* manager = reportGate().open ? reportGate().manager : nullptr) {
            QMetaObject::invokeMethod(
                manager,
                [manager, records] {
                    for (const QJsonObject& record : records)
                        manager->setEvent(record);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    EventManager::instance().appendEvents(records);
}

bool OperationManager::reportError(const QJsonObject& record)
{
    OperationManager* manager = nullptr;
    {
        QMutexLocker locker(&reportGate().mutex);
        manager = reportGate().manager;
    }
    if (!manager)
        return false;
    {
        QMutexLocker locker(&manager->m_mutex);
        manager->m_errors.append(record);
    }
    emit manager->addError();
    return true;
}

void OperationManager::writeEvents()
{
    if (m_pendingEvents.isEmpty())
        return;
    const QList<QJsonObject> events = m_pendingEvents;
    m_pendingEvents.clear();
    m_journalWriter.start([events] { EventManager::instance().appendEvents(events); });
    // Writes within one interval of each other count as one stream.
    m_recentFlushes = m_lastFlush.isValid() && m_lastFlush.elapsed() < JournalIntervalMs ? m_recentFlushes + 1 : 1;
    m_lastFlush.start();
}

void OperationManager::flushEvents()
{
    writeEvents();
    m_journalWriter.waitForDone();
}

QList<QJsonObject> OperationManager::errors()
{
    QMutexLocker locker(&m_mutex);
    return m_errors;
}

void OperationManager::clearErrors()
{
    QMutexLocker locker(&m_mutex);
    m_errors.clear();
}

QList<QString> OperationManager::urls()
{
    QMutexLocker locker(&m_mutex);
    return m_urls;
}

void OperationManager::setUrl(QString url)
{
    QMutexLocker locker(&m_mutex);
    m_urls.append(url);
}

void OperationManager::update()
{
    emit updateModel();
    emit updateView();
}

void OperationManager::createUrls()
{
    emit generateUrls();
}

void OperationManager::stop()
{
    emit clearAll();
    QMutexLocker locker(&m_mutex);
    m_stopped = true;
}

void OperationManager::cancelAll(int timeoutMs, const std::function<void()>& cancelled)
{
    QueueOperationManager* queue = QueueOperationManager::instance();
    const QVector<Models::QueueModel::Item*> rows = queue->items();
    if (rows.isEmpty()) {
        if (cancelled)
            cancelled();
        return;
    }
    QList<QUuid> ids;
    for (Models::QueueModel::Item* row : rows)
        ids.append(row->globalId());
    for (const QUuid& id : qAsConst(ids))
        queue->onRemoveItem(id);
    // The cancels reach the operations through the operation thread's queue; a marker
    // posted behind them tells when every operation has seen its own.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        instance(), [delivered] { delivered->store(true); }, Qt::QueuedConnection);
    bool told = !cancelled;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&loop, &told, &cancelled, delivered, queue] {
        if (!told && delivered->load()) {
            told = true;
            cancelled();
        }
        if (told && queue->items().isEmpty())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(50);
    loop.exec();
    if (!told)
        cancelled();
}

bool OperationManager::hasActiveOperations()
{
    QMutexLocker locker(&m_mutex);
    return !QueueOperationManager::instance()->items().isEmpty() || m_starting.load();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
