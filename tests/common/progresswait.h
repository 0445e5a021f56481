#pragma once

// Waiting on the progress table: reports travel over the progress channel to
// the consumer thread, so a test polls the table until a record shows up, or
// records every count from the table's own signal (ProgressRecorder).

#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <algorithm>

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
    qWarning().noquote() << QStringLiteral("no progress record of \"%1\" within a minute").arg(name);
    return false;
}

/// Waits until the record's byte count is exactly count.
inline bool waitForProgressCount(NRQ::Cloud::Utility::Progress& progress, const QString& name, qint64 count)
{
    QElapsedTimer timer;
    timer.start();
    double shown = 0;
    while (timer.elapsed() < 60000) {
        shown = progressRecord(progress, name).value(QStringLiteral("count")).toDouble();
        if (shown == double(count))
            return true;
        QThread::msleep(20);
    }
    qWarning().noquote() << QStringLiteral("the progress record of \"%1\" shows %2 bytes, not %3, after a minute")
                                .arg(name)
                                .arg(shown)
                                .arg(count);
    return false;
}

/// Every count the progress table sets for the transfers whose name ends with nameEnd, from
/// the table's signal, on the test's thread: after each change the sum over those transfers
/// is kept, so no short-lived count goes unseen.
class ProgressRecorder : public QObject
{
public:
    ProgressRecorder(NRQ::Cloud::Utility::Progress& progress, const QString& nameEnd)
        : m_nameEnd(nameEnd)
    {
        connect(
            &progress, &NRQ::Cloud::Utility::Progress::countChanged, this,
            [this](const QUuid& id, const QString& name, quint64 count) {
                if (id == m_marker) {
                    m_markerSeen = true;
                    return;
                }
                if (!name.endsWith(m_nameEnd))
                    return;
                m_counts[id] = count;
                quint64 sum = 0;
                for (const quint64 each : qAsConst(m_counts))
                    sum += each;
                m_totals.append(sum);
            },
            Qt::QueuedConnection);
    }

    /// The sum after the last change; 0 before any.
    quint64 total() const { return m_totals.isEmpty() ? 0 : m_totals.last(); }
    /// The highest sum seen.
    quint64 highest() const { return m_totals.isEmpty() ? 0 : *std::max_element(m_totals.cbegin(), m_totals.cend()); }
    const QList<quint64>& totals() const { return m_totals; }

    /// Sends a registration behind every report made so far and waits for its signal: the
    /// table has applied, and this recorder seen, all that was reported before the call.
    bool catchUp()
    {
        m_marker = QUuid::createUuid();
        m_markerSeen = false;
        NRQ::Cloud::Utility::ProgressReporter reporter;
        reporter.registrateUpload(m_marker, m_marker.toString(), 0, QUuid());
        if (QTest::qWaitFor([this] { return m_markerSeen; }, 60000))
            return true;
        qWarning().noquote() << QStringLiteral("the progress table did not apply a report within a minute");
        return false;
    }

    /// What was seen, for a failure message.
    QString describe() const
    {
        return QStringLiteral("\"%1\": %2 counts, highest %3, last %4")
            .arg(m_nameEnd)
            .arg(m_totals.size())
            .arg(highest())
            .arg(total());
    }

private:
    QString m_nameEnd;
    QMap<QUuid, quint64> m_counts;
    QList<quint64> m_totals;
    QUuid m_marker;
    bool m_markerSeen = false;
};

} // namespace NrqTest
