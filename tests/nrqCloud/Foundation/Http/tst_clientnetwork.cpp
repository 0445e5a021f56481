#include <QtTest>

#include "Config/globalconfig.h"
#include "Foundation/Http/clientnetwork.h"

#include "curltestsupport.h"
#include "scriptedhttpserver.h"

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>
#include <curlpp/Options.hpp>

using NRQ::Cloud::Api::ClientNetwork;
using NRQ::Core::GlobalConfig;
using NrqTest::performCode;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

class TestClientNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.isListening()); }

    void cleanup()
    {
        m_server.reset();
        GlobalConfig::instance().setTimeout(60);
    }

    void readCallbackNeedsHandle()
    {
        const QByteArray data(70000, 'u');
        QBuffer source;
        source.setData(data);
        QVERIFY(source.open(QIODevice::ReadOnly));
        ClientNetwork client;
        // Without a handle there is nothing to bind to.
        client.setReadCallback(&source);

        QSharedPointer<curlpp::Easy> easy = client.item(nullptr, nullptr, nullptr, QUuid());
        client.setReadCallback(&source);
        easy->setOpt(curlpp::options::Url(m_server.url(QStringLiteral("/file")).toString().toStdString()));
        easy->setOpt(curlpp::options::Upload(true));
        easy->setOpt(curlpp::options::InfileSizeLarge(data.size()));
        QCOMPARE(int(performCode(*easy)), int(CURLE_OK));
        QVERIFY(m_server.lastRequest().body == data);
    }

    void lowSpeedLimitUsesConfiguredTimeout()
    {
        GlobalConfig::instance().setTimeout(2);
        m_server.enqueue(ScriptedReply(200, "never").stall(0));
        ClientNetwork client;
        QByteArray body;
        QBuffer sink(&body);
        QVERIFY(sink.open(QIODevice::WriteOnly));
        QSharedPointer<curlpp::Easy> easy = client.item(&sink, nullptr, nullptr, QUuid());
        easy->setOpt(curlpp::options::Url(m_server.url().toString().toStdString()));
        easy->setOpt(curlpp::options::Timeout(30L));
        // libcurl's own low-speed check ends the transfer before the progress rule does.
        QCOMPARE(int(performCode(*easy)), int(CURLE_OPERATION_TIMEDOUT));
    }

private:
    ScriptedHttpServer m_server;
};

QTEST_GUILESS_MAIN(TestClientNetwork)
#include "tst_clientnetwork.moc"
