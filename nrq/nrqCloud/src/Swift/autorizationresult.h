#pragma once

#include "Foundation/Exception/exception.h"

#include <QByteArray>
#include <QMap>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

/// Carries a Swift version 1 login answered with 204 out of the HTTP engine: the token and
/// the storage URL of the reply headers. Thrown by the Swift error mapping only.
class AutorizationResult : public Operation
{
public:
    /// Reads the token ("x-subject-token", else "x-auth-token") and "x-storage-url"
    /// from reply headers with lower-case names.
    explicit AutorizationResult(const QMap<QByteArray, QByteArray>& responseHeaders);
    ~AutorizationResult() override;

    const QByteArray& token() const;
    /// The storage URL, ending with "/"; empty when the reply named none.
    const QUrl& endpoint() const;

private:
    QByteArray m_token;
    QUrl m_endpoint;
};

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
