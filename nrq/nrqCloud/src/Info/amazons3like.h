#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include "Info/infobase.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of an S3-protocol provider: signature versions, default
/// endpoint and region, region table and user agent on top of the base values.
class AmazonS3Like : public Base
{
public:
    enum Signature : int {
        V2 = 0,
        V4 = 1
    };

    /// Region id to the pair (display name, endpoint host label).
    using RegionTable = QMap<QString, QPair<QString, QString> >;

    explicit AmazonS3Like(Type type);
    ~AmazonS3Like() override;

    virtual QList<Signature> supportSignature() const;
    virtual const RegionTable& regions() const;
    virtual const QString& userAgent() const;

    Signature defaultSignature() const { return m_defaultSignature; }
    // Empty when the account has to name its endpoint.
    const QUrl& defaultEndpoint() const { return m_defaultEndpoint; }
    bool supportRegions() const { return m_supportRegions; }
    const QString& defaultRegion() const { return m_defaultRegion; }

protected:
    // "//host" parsed tolerantly: a host without scheme, port or path.
    static QUrl hostEndpoint(const char* host);
    // One region-table row: the display name translated in context "QObject".
    static QPair<QString, QString> regionRow(const char* displayName, const char* label);

    QList<Signature> m_supportSignature;
    Signature m_defaultSignature;
    QUrl m_defaultEndpoint;
    bool m_supportRegions;
    QString m_defaultRegion;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
