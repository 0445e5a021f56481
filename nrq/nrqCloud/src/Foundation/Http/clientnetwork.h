#pragma once

#include "Foundation/Http/clientcurl.h"

namespace NRQ {
namespace Cloud {
namespace Api {

/// Request runner of the non-HTTP network transfers (SFTP, FTP): the common handle
/// set-up plus libcurl's low-speed limit and a throttled upload source.
class ClientNetwork : public ClientCurl
{
public:
    QSharedPointer<curlpp::Easy> item(QIODevice* body, QIODevice* header, QIODevice* verbose,
                                      const QUuid& id) override;

    /// Binds the throttled upload source to the device; call after item().
    void setReadCallback(QIODevice* device);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
