#pragma once

#include "Core/Operation/operation.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Operation {
class SignUrl;
}
} // namespace Cloud

namespace Skovel {
namespace Core {
namespace Operation {

/// A time-limited signed link to one cloud object as a queued operation: the engine
/// makes the link, which leaves through data(QString) before finished. The record is
/// sent once, by the destructor.
class SignUrlOperation : public Operation
{
    Q_OBJECT

public:
    SignUrlOperation(const QVariantMap& settings, const QUuid& id, const QString& path, const QDateTime& expires,
                     QObject* parent = nullptr);
    ~SignUrlOperation() override;

public slots:
    bool startOperation() override;

private slots:
    void onOperationFinished() override;

private:
    QDateTime m_expires;
    QSharedPointer<NRQ::Cloud::Operation::SignUrl> m_signJob;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
