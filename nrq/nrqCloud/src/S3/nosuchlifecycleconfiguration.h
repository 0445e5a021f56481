#pragma once

#include "Foundation/Exception/exception.h"

namespace NRQ {
namespace Cloud {
namespace Api {
namespace Exception {

/// The bucket has no lifecycle configuration (code 404, not retried).
class NoSuchLifecycleConfiguration : public Operation
{
public:
    NoSuchLifecycleConfiguration(const QByteArray& data, const QString& message);
    ~NoSuchLifecycleConfiguration() override;
};

} // namespace Exception
} // namespace Api
} // namespace Cloud
} // namespace NRQ
