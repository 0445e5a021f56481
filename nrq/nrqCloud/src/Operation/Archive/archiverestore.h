#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace NRQ {
namespace Cloud {

class IOperation;

namespace Api {
class ArchiveOption;
}

namespace Archive {

/// The whole restore of one archived object through the engine: the restore request,
/// then readiness checks at the option's intervals (the first after
/// firstCheckInterval, the next ones every checkInterval) until the restored copy can
/// be read. Lives in a thread with an event loop; deleting it ends the waiting.
class ArchiveRestore : public QObject
{
    Q_OBJECT

public:
    enum Outcome : int {
        Pending = 0,
        /// The restored copy can be read.
        Ready = 1,
        /// The object was not archived: it can be read as it is.
        NotArchived = 2,
        /// The archive cannot serve the request now; message() has the provider's text.
        NotAvailable = 3,
        /// A request or a check failed; errorCode() and message() tell why.
        Failed = 4,
    };

    /// Calls then after the given seconds, in this object's thread.
    using Wait = std::function<void(qint64 seconds, const std::function<void()>& then)>;

    /// Never checks more often than this, whatever the option says.
    static constexpr qint64 MinimumCheckInterval = 60;

    /// The restore of path (in the configuration's "ContainerName") with option, whose
    /// toJson() is sent with the request and whose intervals pace the checks.
    ArchiveRestore(const QVariantMap& cloudConfig, const QString& path, QSharedPointer<Api::ArchiveOption> option,
                   QObject* parent = nullptr);
    ~ArchiveRestore() override;

    /// Replaces the timer between the steps (the default is a single-shot timer).
    void setWait(Wait wait);

    /// Sends the restore request; false, and no finished(), without a valid option or
    /// when the engine refuses the request.
    bool start();

    Outcome outcome() const;
    int errorCode() const;
    const QString& message() const;
    /// Readiness checks made so far.
    int checkCount() const;

signals:
    void finished();

private:
    void onRequested();
    void check();
    void onChecked();
    void waitThen(qint64 seconds, const std::function<void()>& then);
    /// Runs the operation; done is called in this thread once it has finished.
    bool run(const QSharedPointer<IOperation>& operation, void (ArchiveRestore::*done)());
    QSharedPointer<IOperation> takeCurrent();
    void finish(Outcome outcome, int code, const QString& message);

    const QVariantMap m_cloudConfig;
    const QString m_path;
    const QSharedPointer<Api::ArchiveOption> m_option;
    Wait m_wait;
    QSharedPointer<IOperation> m_current;
    Outcome m_outcome = Pending;
    int m_errorCode = 0;
    QString m_message;
    int m_checks = 0;
};

} // namespace Archive
} // namespace Cloud
} // namespace NRQ
