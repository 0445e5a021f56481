#pragma once

#include <QSharedPointer>
#include <QString>
#include <QUuid>

class QByteArray;

namespace NRQ {
namespace Cloud {
namespace Utility {

/// Sending half of the progress channel: registers transfers, reports byte
/// increments and transfer ends from any thread without ever blocking.
class ProgressReporter
{
public:
    class Private;

    /// Throws nn::exception when the process-wide sender cannot be set up.
    ProgressReporter();

    void registrateUpload(const QUuid& id, const QString& name, quint64 size, const QUuid& group);
    void registrateDownload(const QUuid& id, const QString& name, quint64 size, const QUuid& group);
    void registrateTransformation(const QUuid& id, const QString& name, quint64 size,
                                  const QUuid& group);
    void registrateRead(const QUuid& id, const QString& name, quint64 size, const QUuid& group);
    void registrate(quint8 kind, const QUuid& id, const QString& name, quint64 size,
                    const QUuid& group);

    /// Increments since the previous report; a null id addresses the global totals.
    void update(const QUuid& id, quint64 downloaded, quint64 uploaded);
    /// Takes back bytes reported before that did not arrive (a failed attempt's, or
    /// bytes to be written again): the table lowers its count, never below 0.
    void takeBack(const QUuid& id, quint64 downloaded, quint64 uploaded);
    /// Signed increments as the wire carries them; a negative one takes bytes back.
    void increment(const QUuid& id, qint64 downloaded, qint64 uploaded);

    void statusChanged(quint8 kind, const QUuid& id);
    void finished(const QUuid& id);
    void error(const QUuid& id);
    void interraped(const QUuid& id);
    void reset(const QUuid& id);

private:
    QSharedPointer<Private> d;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
