#include "Ssl/systemtrust.h"

#include <mutex>

namespace NRQ {
namespace Core {
namespace Ssl {

namespace {

class NoSystemTrust : public SystemTrust
{
public:
    bool isTrusted(const QByteArray&) const override { return false; }
    QList<QByteArray> trustedCertificates() const override { return {}; }
};

std::mutex& trustMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const SystemTrust>& installed()
{
    static std::shared_ptr<const SystemTrust> trust = std::make_shared<NoSystemTrust>();
    return trust;
}

} // namespace

SystemTrust::~SystemTrust() = default;

std::shared_ptr<const SystemTrust> SystemTrust::current()
{
    std::lock_guard<std::mutex> lock(trustMutex());
    return installed();
}

void SystemTrust::setCurrent(std::shared_ptr<const SystemTrust> trust)
{
    std::lock_guard<std::mutex> lock(trustMutex());
    installed() = trust ? std::move(trust) : std::make_shared<NoSystemTrust>();
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
