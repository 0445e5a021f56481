#pragma once

#include "Swift/cloudopenstack.h"

namespace NRQ {
namespace Cloud {
namespace Api {

// Swift-based services: the OpenStack connection with the provider type (and so the
// capability record) of the service; nothing else differs.

class CloudOracle : public CloudOpenStack
{
public:
    CloudOracle();
    ~CloudOracle() override;
};

class CloudRackspace : public CloudOpenStack
{
public:
    CloudRackspace();
    ~CloudRackspace() override;
};

class CloudSoftLayer : public CloudOpenStack
{
public:
    CloudSoftLayer();
    ~CloudSoftLayer() override;
};

/// Also made for "HPHelion"; such a connection reports the type HPCloud.
class CloudHPCloud : public CloudOpenStack
{
public:
    CloudHPCloud();
    ~CloudHPCloud() override;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
