#pragma once

// Waiting on the progress table: reports travel over the progress channel to
// the consumer thread, so a test polls the table until a record shows up.

#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>
#include <QUuid>

namespace NrqTest {

/// The table record of the transfer called name; empty when there is none.
inline QJsonObject progressRecord(NRQ::Cloud::Utility::Progress& progress, const QString& name)
{
    QJsonArray items;
    quint64 download = 0;
    quint64 upload = 0;
    progress.progress(items, download, upload);
    for (const QJsonValue& value : qAsConst(items))
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    return QJsonObject();
}

/// Registers the transfer until the table shows it: a registration sent before
/// the channel is up is lost.
inline bool waitForProgressRecord(NRQ::Cloud::Utility::ProgressReporter& reporter,
                                  NRQ::Cloud::Utility::Progress& progress, const QUuid& id, const QString& name,
                                  qint64 size, bool upload)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (upload)
            reporter.registrateUpload(id, name, size, QUuid());
        else
            reporter.registrateDownload(id, name, size, QUuid());
        QThread::msleep(20);
        if (progressRecord(progress, name).contains(QStringLiteral("count")))
            return true;
    }
    qWarning() << "the progress table shows no record of" << name << "within 60 s";
    return false;
}

/// Waits until the record's byte count is exactly count.
inline bool waitForProgressCount(NRQ::Cloud::Utility::Progress& progress, const QString& name, qint64 count)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        if (progressRecord(progress, name).value(QStringLiteral("count")).toDouble() == double(count))
            return true;
        QThread::msleep(20);
    }
    qWarning() << "the progress record of" << name << "counts" << progressRecord(progress, name)
               << "after 60 s, not" << count;
    return false;
}

} // namespace NrqTest
