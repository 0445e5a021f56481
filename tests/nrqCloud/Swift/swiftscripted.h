#pragma once

// A Swift connection on the scripted HTTP server, for replies the real peers do not give:
// a version 1 login whose storage URL is the scripted server itself, and Swift's error
// pages. Tests that reach the request frame use the probe.

#include "demangledname.h"
#include "scriptedhttpserver.h"

#include "../Foundation/Connection/connectionfixtures.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Swift/cloudopenstack.h"
#include "Swift/cloudopenstackprivate.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace SwiftScripted {

using NRQ::Cloud::Api::CloudOpenStack;
using NRQ::Cloud::Api::CloudOpenStackPrivate;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;
using LogCapture = ConnectionFixtures::LogCapture;

/// The storage account path the scripted logins hand out.
inline const QByteArray Account = "/v1/AUTH_t";

class Probe : public CloudOpenStack
{
public:
    Probe() = default;
    CloudOpenStackPrivate* frame() const { return d_func(); }
};

inline QVariantMap v1Config(const ScriptedHttpServer& server, const QVariantMap& extra = QVariantMap())
{
    namespace Config = NRQ::Cloud::Config;
    QVariantMap config{{Config::CloudId, QUuid::createUuid().toString()},
                       {Config::Endpoint, server.url(QStringLiteral("/auth/v1.0")).toString()},
                       {Config::UseSsl, false},
                       {Config::OpenStack::Username, QStringLiteral("acct:user")},
                       {Config::OpenStack::ApiKey, QStringLiteral("key-secret")}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

inline std::unique_ptr<Probe> open(const QVariantMap& config)
{
    std::unique_ptr<Probe> connection(new Probe);
    if (!connection->setConfig(config))
        return nullptr;
    return connection;
}

/// A version 1 login answered with the token and the scripted server's account.
inline ScriptedReply login(const ScriptedHttpServer& server, const QByteArray& token = "tk-1")
{
    return ScriptedReply(200)
        .header("X-Auth-Token", token)
        .header("X-Auth-Token-Expires", "3600")
        .header("X-Storage-Url", server.url(QString::fromLatin1(Account)).toString().toUtf8());
}

/// Swift's error page: an "h1" title and a "p" explanation.
inline ScriptedReply page(int status, const QByteArray& title, const QByteArray& text)
{
    return ScriptedReply(status, "<html><h1>" + title + "</h1><p>" + text + "</p></html>")
        .header("Content-Type", "text/html; charset=UTF-8");
}

/// What the call threw: the exception's class name without namespaces, or "none".
struct Outcome
{
    QString kind = QStringLiteral("none");
    int code = 0;
    QString message;
    bool retry = false;
};

inline Outcome outcome(const std::function<void()>& call)
{
    namespace E = NRQ::Cloud::Api::Exception;
    Outcome o;
    try {
        call();
    } catch (const E::Operation& e) {
        o.kind = NrqTest::demangledName(e).section(QStringLiteral("::"), -1);
        o.code = e.code();
        o.message = e.message();
        o.retry = e.retry();
    } catch (const E::Base& e) {
        o.kind = NrqTest::demangledName(e).section(QStringLiteral("::"), -1);
        o.message = e.message();
        o.retry = e.retry();
    }
    return o;
}

/// Short pauses between the engine's repeats, for the length of a test.
class FastRetries
{
public:
    FastRetries()
        : m_timeout(NRQ::Core::GlobalConfig::instance().retryTimeout())
    {
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
    }
    ~FastRetries() { NRQ::Core::GlobalConfig::instance().setRetryTimeout(m_timeout); }

private:
    uint m_timeout;
};

} // namespace SwiftScripted
