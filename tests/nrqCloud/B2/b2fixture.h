#pragma once

// What every B2 test needs: TLS material (made once per test program), the fake B2
// service with one account key and one bucket, connections to it, and the pauses of the
// B2 retry loop recorded instead of slept.

#include "b2fakeserver.h"
#include "logcapture.h"
#include "thrown.h"
#include "tlsfixture.h"

#include "B2/b2retryloop.h"
#include "B2/cloudbackblaze.h"
#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

namespace NrqTest {

/// The pauses the B2 retry loop asked for, in order; nothing is slept.
class B2Pauses
{
public:
    static void install()
    {
        NRQ::Cloud::Api::B2RetryLoop::setSleep([](quint32 ms) {
            QMutexLocker lock(&mutex());
            list().append(ms);
        });
    }
    static QList<quint32> taken()
    {
        QMutexLocker lock(&mutex());
        return list();
    }
    static quint64 total()
    {
        quint64 sum = 0;
        for (quint32 ms : taken())
            sum += ms;
        return sum;
    }
    static void clear()
    {
        QMutexLocker lock(&mutex());
        list().clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QList<quint32>& list()
    {
        static QList<quint32> l;
        return l;
    }
};

using B2Log = LogCapture;

class B2Fixture
{
public:
    static constexpr const char* KeyId = "K001";
    static constexpr const char* AppKey = "app-key-secret-0123456789";
    static constexpr const char* Bucket = "photos-bucket";

    /// The process's TLS material; made on first use.
    static TlsFixture& tls()
    {
        static TlsFixture fixture;
        static const bool made = fixture.create();
        Q_UNUSED(made)
        return fixture;
    }

    /// Test-program set-up: trust the test CA, no real pauses, every log line kept.
    static bool initProcess()
    {
        if (tls().ca().certificate.isEmpty() || !QFile::exists(tls().leaf().certificate))
            return false;
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        config.setSslCertificateInfo(tls().ca().certificate);
        config.setSslEnableVerifyPeer(true);
        config.setRetryTimeout(1);
        config.setSpecialRetryTimeout(1000);
        // The curl command of the shared suite fetches links from the fake service.
        qputenv("CURL_CA_BUNDLE", tls().ca().certificate.toLocal8Bit());
        B2Pauses::install();
        B2Log::install();
        return true;
    }

    B2Fixture()
        : server(tls().leaf())
    {
        server.addKey(KeyId, AppKey, B2FakeServer::allCapabilities());
        bucketId = server.addBucket(QString::fromLatin1(Bucket));
        B2Pauses::clear();
        B2Log::clear();
    }

    /// "bucket name|bucket id".
    QString container() const { return QString::fromLatin1(Bucket) + QLatin1Char('|') + bucketId; }

    QVariantMap config(const QByteArray& keyId = KeyId, const QByteArray& appKey = AppKey) const
    {
        return {{QStringLiteral("CloudType"), QStringLiteral("BackBlaze")},
                {QStringLiteral("CloudId"), QStringLiteral("{5b0ee4c2-0b57-4c4c-9d39-1f4f5b3a6a11}")},
                {QStringLiteral("Endpoint"), server.endpoint()},
                {QStringLiteral("AccountId"), QString::fromLatin1(keyId)},
                {QStringLiteral("ApplicationKey"), QString::fromLatin1(appKey)}};
    }

    /// A connection made as the engine makes it, through the connection factory.
    std::unique_ptr<NRQ::Cloud::Api::CloudBackBlaze> connect(const QVariantMap& settings) const
    {
        NRQ::Cloud::Api::IConnection* made = NRQ::Cloud::Api::CloudFactory::create(settings);
        auto* b2 = dynamic_cast<NRQ::Cloud::Api::CloudBackBlaze*>(made);
        if (!b2)
            delete made;
        return std::unique_ptr<NRQ::Cloud::Api::CloudBackBlaze>(b2);
    }
    std::unique_ptr<NRQ::Cloud::Api::CloudBackBlaze> connect() const { return connect(config()); }

    B2FakeServer server;
    QString bucketId;
};

} // namespace NrqTest
