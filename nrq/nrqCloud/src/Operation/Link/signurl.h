#pragma once

#include "Operation/ioperationsimple.h"

#include <QDateTime>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// A time-limited signed link to an object, made by the provider's connection.
class SignUrl : public IOperationSimple
{
    Q_OBJECT

public:
    SignUrl(const QVariantMap& cloudConfig, const QString& cloudPath, bool useSsl, const QDateTime& expires,
            QObject* parent);
    ~SignUrl() override;

    /// The link; empty until a successful answer.
    const QString& data() const;
    const QString& cloudPath() const;
    bool useSsl() const;
    const QDateTime& expires() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_cloudPath;
    const bool m_useSsl;
    const QDateTime m_expires;
    QString m_data;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
