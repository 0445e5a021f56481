#pragma once

// Job functions of the bucket lifecycle policies; rows "Amazon_LifecyclePolicy_Load",
// "Amazon_LifecyclePolicy_Save" and "Amazon_LifecyclePolicy_Delete" of the engine's
// dispatch table. Each needs a connection with lifecycle policies (the Amazon S3 ones),
// else it answers code 8.

#include <QJsonDocument>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

namespace Api {
class IConnection;
}

namespace Amazon {

/// "result_data" is the bucket's policy as text, empty when it has none.
QJsonDocument loadLifecyclePolicy(Api::IConnection* connection, const QJsonObject& job);
/// Writes "Policy"; "Error" without message or code when the connection says no.
QJsonDocument saveLifecyclePolicy(Api::IConnection* connection, const QJsonObject& job);
/// Removes the bucket's policy; "Error" without message or code when the connection says no.
QJsonDocument deleteLifecyclePolicy(Api::IConnection* connection, const QJsonObject& job);

} // namespace Amazon
} // namespace Cloud
} // namespace NRQ
