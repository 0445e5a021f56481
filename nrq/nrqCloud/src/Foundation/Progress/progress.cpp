#include "Foundation/Progress/progress.h"

#include "Foundation/Progress/progressprivate.h"
#include "Log/nrqdebug.h"

#include <QDataStream>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMutexLocker>

#include <cstring>

namespace NRQ {
namespace Cloud {
namespace Utility {

const char* const Progress::ADDRESS = "inproc://NRQ_PROGRESS";

Progress::Item::Item(QDataStream& stream, Status status)
    : m_status(status)
{
    m_id = ProgressPrivate::readUuid(stream);
    stream >> m_size;
    m_name = ProgressPrivate::readText(stream);
    m_groupId = ProgressPrivate::readUuid(stream);
}

qint64 Progress::Item::update(QDataStream& stream)
{
    qint64 downloaded = 0;
    qint64 uploaded = 0;
    stream >> downloaded >> uploaded;

    switch (m_status) {
    case Upload:
    case Read:
        return update(uploaded);
    case Download:
    case Transformation:
        return update(downloaded);
    default:
        return 0;
    }
}

qint64 Progress::Item::update(qint64 change)
{
    // A take-back never wraps the count round to a huge one: it stops at 0.
    if (change < 0 && static_cast<quint64>(-(change + 1)) >= m_count)
        change = -static_cast<qint64>(m_count);
    m_count += static_cast<quint64>(change);
    return change;
}

void Progress::Item::changeStatus(Status status)
{
    switch (status) {
    case Reset:
        m_count = 0;
        break;
    case Finished:
        if (m_status == Read)
            m_status = ReadFinished;
        else if (m_status == Transformation)
            m_status = TransformationFinished;
        else
            m_status = Finished;
        break;
    default:
        m_status = status;
        break;
    }
}

QString Progress::Item::status2String(Status status)
{
    switch (status) {
    case Upload:
        return QStringLiteral("upload");
    case Download:
        return QStringLiteral("download");
    case Finished:
        return QStringLiteral("finished");
    case Error:
        return QStringLiteral("error");
    case Interrupted:
        return QStringLiteral("interrupted");
    case Transformation:
        return QStringLiteral("transformation");
    case TransformationFinished:
        return QStringLiteral("transformation_finished");
    case Read:
        return QStringLiteral("read");
    case ReadFinished:
        return QStringLiteral("read_finished");
    default:
        return QStringLiteral("unknown");
    }
}

Progress::Progress(QObject* parent)
    : QObject(parent)
    , d(new ProgressPrivate)
{
    d->changed = [this](const ProgressPrivate::Changes& changes) {
        static const QMetaMethod signal = QMetaMethod::fromSignal(&Progress::countChanged);
        if (!isSignalConnected(signal))
            return;
        for (const ProgressPrivate::Change& change : changes)
            emit countChanged(change.id, change.name, change.count);
    };
    if (!d->thread) {
        pthread_t thread = 0;
        const int rc = pthread_create(&thread, nullptr, &ProgressPrivate::start, d);
        if (rc == 0)
            d->thread = thread;
        else
            NrqDebug("NRC").warning() << "Progress thread cannot be started, error:"
                                      << std::strerror(rc);
    }
}

Progress::~Progress()
{
    delete d;
}

void Progress::progress(QJsonArray& items, quint64& download, quint64& upload)
{
    if (!d)
        return;

    const ProgressPrivate::Items snapshot = d->progress();
    QString text;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        const Item& item = *it.value();
        const QString word = Item::status2String(item.status());
        // One multi-argument arg() so that a '%' in a name is not taken for a placeholder.
        text += QStringLiteral("\tname: %1 size: %2/%3 %4\n")
                    .arg(item.name(), QString::number(item.size()), QString::number(item.count()),
                         word);
        QJsonObject record;
        record.insert(QStringLiteral("name"), item.name());
        record.insert(QStringLiteral("size"), static_cast<double>(item.size()));
        record.insert(QStringLiteral("count"), static_cast<double>(item.count()));
        record.insert(QStringLiteral("status"), word);
        items.append(record);
    }

    const QPair<quint64, quint64> totals = d->globalProgress();
    download = totals.first;
    upload = totals.second;

    if (text.isEmpty())
        return;
    QMutexLocker locker(&m_logMutex);
    if (items == m_loggedItems && download == m_loggedDownload && upload == m_loggedUpload)
        return;
    m_loggedItems = items;
    m_loggedDownload = download;
    m_loggedUpload = upload;
    const QString line(86, QLatin1Char('#'));
    NrqDebug("NRC").debug() << QStringLiteral("\n") + line + QStringLiteral("\n")
                                   + QStringLiteral("Upload/Download progress:\n")
                                   + QStringLiteral("\t ALL: download: %1 upload: %2\n")
                                         .arg(download)
                                         .arg(upload)
                                   + text + line;
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
