#pragma once

#include "Operation/ioperationsimple.h"

#include <QJsonArray>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// One page of a container's listing: the entries under prefix after marker, grouped
/// by delimiter, at most maxCount of them, and the marker of the next page. The next
/// page is a new Listing made with that marker.
class Listing : public IOperationSimple
{
    Q_OBJECT

public:
    Listing(const QVariantMap& cloudConfig, const QString& prefix, const QString& marker, const QString& delimiter,
            ushort maxCount, QObject* parent);
    ~Listing() override;

    /// The page's listing records; empty until a successful answer.
    const QJsonArray& data() const;
    /// The marker of the next page as the provider returned it; empty before the
    /// answer and after the last page.
    const QString& marker() const;
    const QString& prefix() const;
    const QString& delimiter() const;
    ushort maxCount() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_prefix;
    const QString m_marker;
    QString m_nextMarker;
    const QString m_delimiter;
    const ushort m_maxCount;
    QJsonArray m_data;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
