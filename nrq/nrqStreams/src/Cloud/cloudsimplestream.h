#pragma once

#include "Cloud/icloudstream.h"

namespace NRQ {
namespace Cloud {
namespace Api {
class IConnection;
}
} // namespace Cloud

namespace Stream {
namespace Cloud {

/// Reads an object on demand: every read of the device is one ranged download
/// through a storage connection of its own, made at the first open. The transfer
/// runs in the reader's thread; connection failures reach the reader as the cloud
/// library's exceptions.
class CloudSimpleStream : public ICloudStream
{
    Q_OBJECT

public:
    CloudSimpleStream(const QVariantMap& config, const QString& path, quint64 size, QObject* parent = nullptr);
    ~CloudSimpleStream() override;

    /// Makes the connection; false once it was made (a second open) or when none can be made.
    bool open(OpenMode mode) override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private:
    NRQ::Cloud::Api::IConnection* m_connection = nullptr;
};

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
