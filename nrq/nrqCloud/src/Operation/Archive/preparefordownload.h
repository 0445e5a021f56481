#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Archive {

/// Asks the provider to restore one archived object with a restore option in JSON form
/// (Api::ArchiveOption::toJson). A provider that turns the request away because the
/// archive cannot serve it now, because a restore already runs, or because the object
/// is not archived, is answered in result() and message(); the operation still succeeds.
class PrepareForDownload : public IOperationSimple
{
    Q_OBJECT

public:
    enum Result : int {
        NoAnswer = 0,
        Requested = 1,
        NotAvailable = 2,
        InProgress = 3,
        /// The object is in a readable storage class already: nothing to restore.
        NotArchived = 4,
    };

    PrepareForDownload(const QVariantMap& cloudConfig, const QString& path, const QJsonObject& options,
                       QObject* parent);
    ~PrepareForDownload() override;

    int result() const;
    const QString& path() const;
    const QJsonObject& options() const;
    /// The provider's message when it did not take the request.
    const QString& message() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_path;
    const QJsonObject m_options;
    int m_result = NoAnswer;
    QString m_message;
};

} // namespace Archive
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
