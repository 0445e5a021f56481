#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace NRQ {
namespace Utitlity {

/// Reads the signing certificates of a signed installer package and asks the
/// system whether that chain is trusted. This platform has no package signatures
/// of that kind, so every existing file answers "cannot be read".
class CheckPackageSignature
{
public:
    /// 0 success or trusted; 1 no such regular file; 2 no readable signature; 3 not trusted.
    enum Status { Trusted = 0, NoFile = 1, NoSignature = 2, NotTrusted = 3 };

    explicit CheckPackageSignature(const QString& path);

    /// Status and the DER signing certificates, signing certificate first.
    QPair<int, QList<QByteArray>> getPemList() const;
    int check_();

private:
    QString m_path;
};

} // namespace Utitlity
} // namespace NRQ
