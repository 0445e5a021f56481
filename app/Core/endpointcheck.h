#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {

/// An account's endpoint read as the storage library reads it, so that one which names no
/// server is refused with its cause before any request goes out.
class EndpointCheck
{
    Q_DECLARE_TR_FUNCTIONS(EndpointCheck)

public:
    /// Empty when the configuration has no endpoint (the provider's own is used) or one
    /// that is a URL with a host; otherwise a text naming the endpoint and what is wrong.
    static QString problem(const QVariantMap& configuration);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
