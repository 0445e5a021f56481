#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {
class IConnection;
}
} // namespace Cloud

namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// The provider connection an abort speaks to: the record's account, completed for its
/// container, and the upload's container and key.
struct AbortTarget
{
    AbortTarget();
    ~AbortTarget();

    /// Connects to the record's account; why it cannot, or empty. lasting is set when no
    /// later attempt can succeed (the account is gone). Sends nothing.
    QString connect(const QJsonObject& record, bool* lasting);
    /// Lets the provider complete the configuration for the container (region, endpoint).
    /// A failure after the check's own series of attempts is thrown: the abort's requests
    /// would only run another against the same storage. One refused at once leaves the
    /// configuration as it was. A provider call: run it inside callProvider().
    void completeForContainer();

    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection;
    QVariantMap configuration;
    QString container;
    QString key;
};

/// How provider calls ended: the refusal in words, or empty; ended is set when the
/// program's end cut them short before any of their attempts was refused.
struct CallResult
{
    QString refusal;
    bool ended = false;
};

/// Runs the provider calls and tells how they ended; no failure leaves it.
CallResult callProvider(const std::function<void()>& calls);

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
