#pragma once

// A storage connection whose answers a test scripts, registered with the connection
// factory under a provider type that no provider folder registers ("RVM_CLOUD"), for the
// application's one-shot calls: call counts, exceptions of any kind, calls that block.

#include "../nrqCloud/Foundation/Connection/connectionfixtures.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/cloudtype.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace FakeConnection {

inline constexpr NRQ::Cloud::Type Type = NRQ::Cloud::TypeRvmCloud;

struct Script
{
    std::function<QJsonDocument(const QString& container, const QString& prefix, QString& marker)> listing;
    std::function<void(const QString& container, QVariantMap& config)> checkConfig;
    std::atomic<int> listingCalls{0};
    std::atomic<int> checkConfigCalls{0};
};

inline Script& script()
{
    static Script s;
    return s;
}

inline void reset()
{
    script().listing = nullptr;
    script().checkConfig = nullptr;
    script().listingCalls = 0;
    script().checkConfigCalls = 0;
}

class Connection : public ConnectionFixtures::PlainConnection
{
public:
    // The local-folder kind gives the base its capability record; the factory knows the
    // fake under its own type.
    Connection()
        : ConnectionFixtures::PlainConnection(NRQ::Cloud::TypeFileSystem)
    {
    }

    bool checkConfig(const QString& container, QVariantMap& config) override
    {
        ++script().checkConfigCalls;
        if (script().checkConfig)
            script().checkConfig(container, config);
        return true;
    }

    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker, const QString&,
                          ushort) override
    {
        ++script().listingCalls;
        return script().listing ? script().listing(container, prefix, marker) : QJsonDocument(QJsonArray());
    }
};

/// Registers the fake once per process; false when the type is taken by a real provider.
inline bool registerOnce()
{
    static const bool registered =
        NRQ::Cloud::Api::CloudFactory::registerType(Type, [] { return new Connection; });
    return registered;
}

inline QVariantMap config()
{
    return QVariantMap{{QStringLiteral("CloudType"), NRQ::Cloud::cloudTypeName(Type)},
                       {QStringLiteral("CloudId"), QUuid::createUuid().toString()},
                       {QStringLiteral("Name"), QStringLiteral("Fake")}};
}

} // namespace FakeConnection
