#include "Foundation/Progress/progressprivate.h"

#include "Foundation/Progress/progressreporterprivate.h"

#include "Foundation/nn.hpp"
#include "Log/nrqdebug.h"

#include <QByteArray>
#include <QDataStream>
#include <QMutexLocker>

#include <nanomsg/pipeline.h>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

// Poll period of the consumer thread; it bounds how long a stop request waits.
constexpr int PollTimeoutMs = 100;

// A total with a signed increment; a take-back stops at 0.
quint64 added(quint64 total, qint64 increment)
{
    if (increment < 0 && static_cast<quint64>(-(increment + 1)) >= total)
        return 0;
    return total + static_cast<quint64>(increment);
}

} // namespace

Progress::ProgressPrivate::ProgressPrivate() = default;

Progress::ProgressPrivate::~ProgressPrivate()
{
    if (thread) {
        stop.store(true);
        pthread_join(thread, nullptr);
        thread = 0;
    }
}

void* Progress::ProgressPrivate::start(void* self)
{
    if (self)
        static_cast<ProgressPrivate*>(self)->run();
    return nullptr;
}

void Progress::ProgressPrivate::run()
{
    NrqDebug("NRC").debug() << "Progress thread started";
    std::unique_ptr<nn::socket> socket;
    try {
        socket.reset(new nn::socket(AF_SP, NN_PULL));
        socket->bind(Progress::ADDRESS);
    } catch (const nn::exception& e) {
        // Without the channel the table stays empty and reporters drop their messages.
        NrqDebug("NRC").warning() << "Progress channel cannot be opened, error:" << e.what();
        return;
    }

    while (!stop.load()) {
        nn_pollfd pollFd{socket->fd(), NN_POLLIN, 0};
        try {
            if (nn::poll(&pollFd, 1, PollTimeoutMs) <= 0 || !(pollFd.revents & NN_POLLIN))
                continue;
            void* buffer = nullptr;
            const int size = socket->recv(&buffer, NN_MSG, NN_DONTWAIT);
            if (size < 0)
                continue;
            std::unique_ptr<void, int (*)(void*)> owned(buffer, &nn_freemsg);
            if (size == 0)
                continue;
            QByteArray message(static_cast<const char*>(buffer), size);
            owned.reset();
            const Changes changes = parceData(message);
            if (changed && !changes.isEmpty())
                changed(changes);
        } catch (const nn::exception& e) {
            // The library is shutting down: nothing more can arrive.
            if (e.num() == ETERM)
                break;
            NrqDebug("NRC").warning() << "Progress channel receive failed, error:" << e.what();
        }
    }
    NrqDebug("NRC").debug() << "Progress thread stopped";

    // No send may run while the peer closes (see ProgressReporter::Private::mutex).
    QSharedPointer<ProgressReporter::Private> sender;
    try {
        sender = ProgressReporter::Private::instance();
    } catch (const nn::exception&) {
        // No sender could be made, so none can race the close.
    }
    QMutexLocker locker(sender ? &sender->mutex() : nullptr);
    socket.reset();
}

Progress::ProgressPrivate::Changes Progress::ProgressPrivate::parceData(QByteArray& message)
{
    QMutexLocker locker(&mutex);
    Changes changes;
    QDataStream stream(message);
    quint8 kind = 0;
    stream >> kind;
    if (stream.status() != QDataStream::Ok)
        return changes;

    switch (kind) {
    case 0:
    case 1:
    case 7:
    case 8: {
        const Item::Status status = kind == 0   ? Item::Upload
                                    : kind == 1 ? Item::Download
                                    : kind == 7 ? Item::Transformation
                                                : Item::Read;
        const auto item = QSharedPointer<Item>::create(stream, status);
        items.insert(item->id(), item);
        changes.append({item->id(), item->name(), item->count()});
        return changes;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        break;
    default:
        NrqDebug("NRC").debug() << "unknow progress report message type" << static_cast<int>(kind);
        return changes;
    }

    const QUuid id = readUuid(stream);
    if (kind == 2 && id.isNull()) {
        globalUpdate(stream);
        return changes;
    }
    const auto found = items.constFind(id);
    if (found == items.constEnd())
        return changes;
    const QSharedPointer<Item> item = found.value();

    switch (kind) {
    case 2: {
        // The group follows the change the item took, so a take-back the item stopped at 0
        // takes no more from the group.
        const qint64 change = item->update(stream);
        if (change == 0)
            break;
        changes.append({item->id(), item->name(), item->count()});
        if (!item->groupId().isNull()) {
            const QSharedPointer<Item> group = items.value(item->groupId());
            if (group) {
                group->update(change);
                changes.append({group->id(), group->name(), group->count()});
            }
        }
        break;
    }
    case 3:
        item->changeStatus(Item::Finished);
        break;
    case 4:
        item->changeStatus(Item::Error);
        break;
    case 5:
        item->changeStatus(Item::Interrupted);
        break;
    case 6:
        item->changeStatus(Item::Reset);
        changes.append({item->id(), item->name(), item->count()});
        break;
    default:
        break;
    }
    return changes;
}

// Called by parceData, which holds the mutex.
void Progress::ProgressPrivate::globalUpdate(QDataStream& stream)
{
    qint64 downloaded = 0;
    qint64 uploaded = 0;
    stream >> downloaded >> uploaded;
    download = added(download, downloaded);
    upload = added(upload, uploaded);
}

QPair<quint64, quint64> Progress::ProgressPrivate::globalProgress()
{
    QMutexLocker locker(&mutex);
    return qMakePair(download, upload);
}

Progress::ProgressPrivate::Items Progress::ProgressPrivate::progress()
{
    QMutexLocker locker(&mutex);
    Items snapshot;
    snapshot.reserve(items.size());
    for (auto it = items.begin(); it != items.end();) {
        if (isActive(it.value()->status())) {
            snapshot.insert(it.key(), QSharedPointer<Item>::create(*it.value()));
            ++it;
        } else {
            snapshot.insert(it.key(), it.value());
            it = items.erase(it);
        }
    }
    return snapshot;
}

QString Progress::ProgressPrivate::readText(QDataStream& stream)
{
    QByteArray bytes;
    stream >> bytes;
    return QString::fromUtf8(bytes.constData(), static_cast<int>(qstrnlen(bytes.constData(),
                                                                          bytes.size())));
}

QUuid Progress::ProgressPrivate::readUuid(QDataStream& stream)
{
    return QUuid(readText(stream));
}

bool Progress::ProgressPrivate::isActive(Item::Status status)
{
    return status == Item::Upload || status == Item::Download || status == Item::Transformation
           || status == Item::Read;
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
