#include "Foundation/Progress/progressreporter.h"

#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporterprivate.h"
#include "Foundation/nn.hpp"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>

#include <nanomsg/pipeline.h>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

enum Kind : quint8 {
    KindUpload = 0,
    KindDownload = 1,
    KindUpdate = 2,
    KindFinished = 3,
    KindError = 4,
    KindInterrupted = 5,
    KindReset = 6,
    KindTransformation = 7,
    KindRead = 8,
};

} // namespace

ProgressReporter::Private::Private()
    : m_socket(new nn::socket(AF_SP, NN_PUSH))
{
    // Connecting before the consumer binds is allowed; until then sends are dropped.
    m_socket->connect(Progress::ADDRESS);
}

ProgressReporter::Private::~Private() = default;

QSharedPointer<ProgressReporter::Private> ProgressReporter::Private::instance()
{
    // A constructor that throws leaves the static unset, so the next call tries again.
    static QSharedPointer<Private> sender(new Private);
    return sender;
}

void ProgressReporter::Private::send(const QByteArray& message)
{
    QMutexLocker locker(&m_mutex);
    // -1 means it would block (no consumer bound or its buffer full): progress is
    // advisory, so the message is dropped. Other errors throw.
    m_socket->send(message.constData(), static_cast<size_t>(message.size()), NN_DONTWAIT);
}

QMutex& ProgressReporter::Private::mutex()
{
    return m_mutex;
}

ProgressReporter::ProgressReporter()
    : d(Private::instance())
{
}

void ProgressReporter::registrateUpload(const QUuid& id, const QString& name, quint64 size,
                                        const QUuid& group)
{
    registrate(KindUpload, id, name, size, group);
}

void ProgressReporter::registrateDownload(const QUuid& id, const QString& name, quint64 size,
                                          const QUuid& group)
{
    registrate(KindDownload, id, name, size, group);
}

void ProgressReporter::registrateTransformation(const QUuid& id, const QString& name, quint64 size,
                                                const QUuid& group)
{
    registrate(KindTransformation, id, name, size, group);
}

void ProgressReporter::registrateRead(const QUuid& id, const QString& name, quint64 size,
                                      const QUuid& group)
{
    registrate(KindRead, id, name, size, group);
}

void ProgressReporter::registrate(quint8 kind, const QUuid& id, const QString& name, quint64 size,
                                  const QUuid& group)
{
    if (!d)
        return;
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        // The size goes before the name on the wire.
        stream << static_cast<qint8>(kind) << id.toByteArray() << static_cast<qint64>(size)
               << name.toUtf8() << group.toByteArray();
    }
    d->send(message);
}

void ProgressReporter::update(const QUuid& id, quint64 downloaded, quint64 uploaded)
{
    increment(id, static_cast<qint64>(downloaded), static_cast<qint64>(uploaded));
}

void ProgressReporter::takeBack(const QUuid& id, quint64 downloaded, quint64 uploaded)
{
    increment(id, -static_cast<qint64>(downloaded), -static_cast<qint64>(uploaded));
}

void ProgressReporter::increment(const QUuid& id, qint64 downloaded, qint64 uploaded)
{
    if (!d)
        return;
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << static_cast<qint8>(KindUpdate) << id.toByteArray() << downloaded << uploaded;
    }
    d->send(message);
}

void ProgressReporter::statusChanged(quint8 kind, const QUuid& id)
{
    if (!d)
        return;
    QByteArray message;
    {
        QDataStream stream(&message, QIODevice::WriteOnly);
        stream << static_cast<qint8>(kind) << id.toByteArray();
    }
    d->send(message);
}

void ProgressReporter::finished(const QUuid& id)
{
    statusChanged(KindFinished, id);
}

void ProgressReporter::error(const QUuid& id)
{
    statusChanged(KindError, id);
}

void ProgressReporter::interraped(const QUuid& id)
{
    statusChanged(KindInterrupted, id);
}

void ProgressReporter::reset(const QUuid& id)
{
    statusChanged(KindReset, id);
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
