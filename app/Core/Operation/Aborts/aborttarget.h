#pragma once

#include <QJsonObject>
#include <QString>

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

    /// Connects to the record's account and container; why it cannot, or empty. lasting is
    /// set when no later attempt can succeed (the account is gone).
    QString connect(const QJsonObject& record, bool* lasting);

    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection;
    QString container;
    QString key;
};

/// How provider calls ended: the refusal in words, or empty; ended is set when the
/// program's end cut them short, whatever the words.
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
