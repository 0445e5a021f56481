// test-labels: slow
// The submission of an issue report over SOAP, against a scripted stand-in of the maker's
// service (the service has no real peer): request layout, answers, faults, retries and TLS.

#include "Core/IssueReport/productidentity.h"
#include "Core/IssueReport/sendfeedback.h"
#include "Core/Settings/settingskeys.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Ssl/sslcertificatemanager.h"
#include "Core/System/encrypthid.h"
#include "Core/apppaths.h"
#include "Core/editioninfo.h"
#include "Core/startup.h"
#include "Config/globalconfig.h"
#include "Ssl/sslcertificatecache.h"
#include "Ssl/sslstorage.h"

#include "scriptedhttpserver.h"
#include "skoveltest.h"
#include "tlsfixture.h"
#include "tlsrelay.h"

#include <QRandomGenerator>
#include <QXmlStreamReader>
#include <QtConcurrent>
#include <QtTest>

using NRQ::Skovel::Core::Production::SendFeedback;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

const QByteArray ServicePath = "/service/reportissue.asmx";
const QByteArray ResultTrue = "<SubmitNotRegistered5Result>true</SubmitNotRegistered5Result>";
const QByteArray ResultFalse = "<SubmitNotRegistered5Result>false</SubmitNotRegistered5Result>";
const QString ServiceNs = QStringLiteral("https://www.pellox.invalid/service");
const QString EnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

void setSetting(const QString& key, const QString& value)
{
    auto& settings = NRQ::Skovel::Core::Settings::SettingsManager::instance();
    QJsonObject all = settings.readSettings();
    all.insert(key, value);
    QVERIFY(settings.writeSettings(all));
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

void useEndpoint(const QString& url)
{
    setSetting(NRQ::Skovel::Core::Settings::Key::EndpointReportIssue, url);
}

QByteArray envelope(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body>"
        + body + "</soap:Body></soap:Envelope>";
}

QByteArray answer(const QByteArray& children)
{
    return envelope("<SubmitNotRegistered5Response xmlns=\"https://www.pellox.invalid/service\">" + children
                    + "</SubmitNotRegistered5Response>");
}

ScriptedReply xmlReply(int status, const QByteArray& body)
{
    return ScriptedReply(status, body).header("Content-Type", "text/xml; charset=utf-8");
}

ScriptedReply accepted()
{
    return xmlReply(200, answer("<SubmitNotRegistered5Result>true</SubmitNotRegistered5Result>"
                                "<supportCaseID>42</supportCaseID>"));
}

struct SoapRequest
{
    QStringList envelopePrefixes;
    bool hasHeader = false;
    int bodyElements = 0;
    QString operation;
    QString operationNs;
    QStringList childNames;
    QStringList childNamespaces;
    QMap<QString, QString> values;
    bool ok = false;
};

SoapRequest parseRequest(const QByteArray& xml)
{
    SoapRequest r;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1) {
                for (const QXmlStreamNamespaceDeclaration& d : reader.namespaceDeclarations())
                    r.envelopePrefixes << d.prefix().toString();
            } else if (depth == 2 && reader.name() == QLatin1String("Header")) {
                r.hasHeader = true;
            } else if (depth == 3) {
                ++r.bodyElements;
                r.operation = reader.name().toString();
                r.operationNs = reader.namespaceUri().toString();
            } else if (depth == 4) {
                const QString name = reader.name().toString();
                r.childNames << name;
                r.childNamespaces << reader.namespaceUri().toString();
                r.values.insert(name, reader.readElementText());
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    r.ok = !reader.hasError();
    return r;
}

// The stand-in's certificate as one of the fixture's identities.
enum Served { Leaf, SelfSigned, WrongHost };

const NrqTest::CertificateFiles& served(const NrqTest::TlsFixture& tls, int identity)
{
    switch (Served(identity)) {
    case SelfSigned:
        return tls.selfSigned();
    case WrongHost:
        return tls.wrongHost();
    case Leaf:
        break;
    }
    return tls.leaf();
}

// The trust the start-up leaves: the Certs folder configured, the built-in bundle installed
// there and the trusted store loaded. A given authority replaces the built-in ones, which
// vouch for no local stand-in and only slow the sanitizer build down.
bool trustAsAtStart(const QByteArray& authority, const QByteArray& userTrusted)
{
    NRQ::Skovel::Core::StartUp::configureLibraries();
    const NRQ::Skovel::Core::AppPaths paths;
    QFile::remove(paths.trustedCertificatesFile());
    if (!userTrusted.isEmpty()
        && !NRQ::Core::Ssl::Utility::SslStorage(paths.trustedCertificatesFile()).append(userTrusted))
        return false;
    NRQ::Skovel::Core::Ssl::SslCertificateManager::instance().init();
    if (!QFileInfo(paths.caCertificatesFile()).isFile())
        return false;
    return authority.isEmpty() || writeFile(paths.caCertificatesFile(), authority);
}

} // namespace

Q_DECLARE_METATYPE(QList<NrqTest::ScriptedReply>)

class TestSendFeedbackSoap : public QObject
{
    Q_OBJECT

private:
    QList<int> m_pauses;
    // Made once: the certificates take a few seconds.
    NrqTest::TlsFixture m_tls;
    bool m_tlsMade = false;

    const NrqTest::TlsFixture* tls()
    {
        if (!m_tlsMade)
            m_tlsMade = m_tls.create();
        return m_tlsMade ? &m_tls : nullptr;
    }

    // A sender whose pauses are recorded instead of waited.
    void arm(SendFeedback& feedback)
    {
        m_pauses.clear();
        feedback.setPause([this](int seconds) {
            m_pauses << seconds;
            return true;
        });
    }

private slots:
    void init()
    {
        NRQ::Core::GlobalConfig& config = NRQ::Core::GlobalConfig::instance();
        config.setRetryCount(5);
        config.setSslCertificatePath(QString());
        config.setSslCertificateInfo(QString());
        config.setSslTrustedCertificate(QString());
        NRQ::Core::Ssl::SslCertificateCache::instance().update({});
    }

    void requestLayout()
    {
        ScriptedHttpServer server;
        QVERIFY(server.isListening());
        server.enqueue(accepted());
        useEndpoint(server.url(QString::fromLatin1(ServicePath)).toString());

        SendFeedback feedback;
        arm(feedback);
        const QString message = QString::fromUtf8("Line one & <two>\nZeile drei: Größe 😀");
        feedback.setName(QString::fromUtf8("Zoë \"Z\""));
        feedback.setEmail(QStringLiteral("zoe@example.org"));
        feedback.setMessage(message);
        const QPair<bool, QString> result = feedback.send();
        QCOMPARE(result, qMakePair(true, QString()));
        QCOMPARE(server.requestCount(), 1);

        const NrqTest::RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path(), ServicePath);
        QCOMPARE(request.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
        QCOMPARE(request.header("SOAPAction"),
                 QByteArray("\"https://www.pellox.invalid/service/SubmitNotRegistered5\""));
        QVERIFY(!request.chunked);
        QCOMPARE(request.header("Content-Length").toInt(), request.body.size());

        const SoapRequest soap = parseRequest(request.body);
        QVERIFY2(soap.ok, request.body.constData());
        QStringList prefixes = soap.envelopePrefixes;
        prefixes.sort();
        QCOMPARE(prefixes, (QStringList{"Ri1", "SOAP-ENC", "SOAP-ENV", "xsd", "xsi"}));
        QVERIFY(!soap.hasHeader);
        QCOMPARE(soap.bodyElements, 1);
        QCOMPARE(soap.operation, QStringLiteral("SubmitNotRegistered5"));
        QCOMPARE(soap.operationNs, ServiceNs);
        QCOMPARE(soap.childNames, (QStringList{"alias", "buildNumber", "userName", "userEmail", "message",
                                               "postToForum", "data", "serial", "licenseKey"}));
        QCOMPARE(soap.childNamespaces, QStringList(QVector<QString>(9, ServiceNs).toList()));
        QCOMPARE(soap.values.value("alias"), QStringLiteral("bvryqn"));
        QCOMPARE(soap.values.value("buildNumber"), NRQ::Skovel::Core::applicationVersion());
        QCOMPARE(soap.values.value("userName"), QString::fromUtf8("Zoë \"Z\""));
        QCOMPARE(soap.values.value("userEmail"), QStringLiteral("zoe@example.org"));
        QCOMPARE(soap.values.value("message"), message);
        QCOMPARE(soap.values.value("postToForum"), QStringLiteral("false"));
        // Without a prepared bundle the data element is there and empty.
        QCOMPARE(soap.values.value("data"), QString());
        QVERIFY(soap.values.contains("data"));
        QCOMPARE(soap.values.value("serial"),
                 QString::fromLatin1(NRQ::Skovel::Core::System::encryptHid(
                     NRQ::Skovel::Core::Production::hostUuid().toUtf8())));
        QCOMPARE(soap.values.value("licenseKey"), QStringLiteral("00000000-0000-0000-0000-000000000000"));
        QVERIFY(m_pauses.isEmpty());
    }

    void preparedBundleTravelsAsBase64()
    {
        ScriptedHttpServer server;
        server.enqueue(accepted());
        useEndpoint(server.url(QString::fromLatin1(ServicePath)).toString());
        SendFeedback feedback;
        arm(feedback);
        feedback.setName(QStringLiteral("n"));
        QVERIFY(feedback.prepare());
        QVERIFY(!feedback.archiveData().isEmpty());
        QVERIFY(feedback.send().first);
        const SoapRequest soap = parseRequest(server.lastRequest().body);
        QCOMPARE(soap.values.value("data").toLatin1(), feedback.archiveData().toBase64());
    }

    void outcomes_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("pauses");
        const QList<int> none;
        const QList<int> all{4, 6, 8, 10, 12};

        QTest::newRow("result then case id") << QList<ScriptedReply>{accepted()} << true << 1 << QString() << none;
        QTest::newRow("case id then result")
            << QList<ScriptedReply>{xmlReply(200, answer("<supportCaseID>7</supportCaseID>"
                                                         "<SubmitNotRegistered5Result>1</SubmitNotRegistered5Result>"))}
            << true << 1 << QString() << none;
        QTest::newRow("unknown element skipped")
            << QList<ScriptedReply>{xmlReply(200, answer("<SubmitNotRegistered5Result>true</SubmitNotRegistered5Result>"
                                                         "<Extra><Deep a=\"1\">x</Deep></Extra>"
                                                         "<supportCaseID>7</supportCaseID>"))}
            << true << 1 << QString() << none;
        // The service saying it did not take the report is a failure, and not tried again.
        QTest::newRow("result false")
            << QList<ScriptedReply>{xmlReply(200, answer(ResultFalse + "<supportCaseID>0</supportCaseID>"))}
            << false << 1 << QStringLiteral("The issue-report service did not accept the report") << none;
        QTest::newRow("case id missing (44)")
            << QList<ScriptedReply>{xmlReply(200, answer(ResultTrue))}
            << false << 1 << QString() << none;
        QTest::newRow("empty response element (44)") << QList<ScriptedReply>{xmlReply(200, answer(""))} << false << 1
                                                     << QString() << none;
        QTest::newRow("not a boolean (4)")
            << QList<ScriptedReply>{xmlReply(200, answer("<SubmitNotRegistered5Result>yes</SubmitNotRegistered5Result>"
                                                         "<supportCaseID>7</supportCaseID>"))}
            << false << 1 << QString() << none;
        QTest::newRow("empty boolean (52)")
            << QList<ScriptedReply>{xmlReply(200, answer("<SubmitNotRegistered5Result></SubmitNotRegistered5Result>"
                                                         "<supportCaseID>7</supportCaseID>"))}
            << false << 1 << QString() << none;
        QTest::newRow("fault tried once")
            << QList<ScriptedReply>{xmlReply(500, envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                                           "<faultstring>Service is down</faultstring></soap:Fault>"))}
            << false << 1 << QStringLiteral("Service is down") << none;
        QTest::newRow("not SOAP") << QList<ScriptedReply>{xmlReply(200, "<html><body>Gateway</body></html>")}
                                  << false << 1 << QString() << none;
        // A reply cut short ends like a dropped connection.
        QTest::newRow("truncated XML") << QVector<ScriptedReply>(6, xmlReply(200, "<soap:Envelope><oops")).toList()
                                       << false << 6 << QString() << all;
        QTest::newRow("503 tried six times")
            << QVector<ScriptedReply>(6, ScriptedReply(503, "busy")).toList() << false << 6 << QString() << all;
        QTest::newRow("503 then accepted")
            << QList<ScriptedReply>{ScriptedReply(503, "busy"), accepted()} << true << 2 << QString()
            << QList<int>{4};
        QTest::newRow("dropped connection tried again")
            << QList<ScriptedReply>{ScriptedReply(200).drop(0), ScriptedReply(200).drop(20), accepted()} << true << 3
            << QString() << QList<int>{4, 6};
    }

    void outcomes()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        QFETCH(QString, message);
        QFETCH(QList<int>, pauses);
        ScriptedHttpServer server;
        server.enqueue(replies);
        server.setDefaultReply(ScriptedReply(599, "script used up"));
        useEndpoint(server.url(QString::fromLatin1(ServicePath)).toString());
        SendFeedback feedback;
        arm(feedback);
        const QPair<bool, QString> result = feedback.send();
        QCOMPARE(result.first, ok);
        if (!message.isEmpty())
            QCOMPARE(result.second, message);
        QCOMPARE(server.requestCount(), requests);
        QCOMPARE(m_pauses, pauses);
    }

    void refusedPortTriedSixTimes()
    {
        const quint16 port = NrqTest::freeLocalPort();
        QVERIFY(port != 0);
        useEndpoint(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromLatin1(ServicePath)));
        SendFeedback feedback;
        arm(feedback);
        QVERIFY(!feedback.send().first);
        QCOMPARE(m_pauses, (QList<int>{4, 6, 8, 10, 12}));
    }

    void stalledServerEndsByTheTimeLimit()
    {
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        ScriptedHttpServer server;
        server.setDefaultReply(ScriptedReply(200, "never").stall(0));
        useEndpoint(server.url(QString::fromLatin1(ServicePath)).toString());
        SendFeedback feedback;
        arm(feedback);
        feedback.setTimeLimits({5, 1});
        QVERIFY(!feedback.send().first);
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(m_pauses, QList<int>{4});
    }

    void plainHttpOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("http elsewhere") << QStringLiteral("http://reportissue.pellox.invalid/service/reportissue.asmx");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/service/reportissue.asmx");
        QTest::newRow("no host") << QStringLiteral("https:///service/reportissue.asmx");
    }

    void plainHttpOnlyToThisMachine()
    {
        QFETCH(QString, endpoint);
        useEndpoint(endpoint);
        SendFeedback feedback;
        arm(feedback);
        const QPair<bool, QString> result = feedback.send();
        QVERIFY(!result.first);
        QCOMPARE(result.second, QStringLiteral("The issue-report address must be an https address"));
        QVERIFY(m_pauses.isEmpty());
    }

    void httpsTrustsAsTheCloudConnections_data()
    {
        QTest::addColumn<int>("identity");
        // The bundle holds the stand-in's CA, or else the built-in authorities.
        QTest::addColumn<bool>("caInBundle");
        QTest::addColumn<bool>("userTrusts");
        // What the failure says; empty when the report is sent.
        QTest::addColumn<QString>("failure");
        const QString unverified = QStringLiteral("certificate verify failed");

        QTest::newRow("the bundle's CA vouches") << int(Leaf) << true << false << QString();
        QTest::newRow("issuer not in the installed bundle") << int(Leaf) << false << false << unverified;
        QTest::newRow("self-signed the user trusts") << int(SelfSigned) << true << true << QString();
        // The chain verifies; gSOAP's host-name check refuses it.
        QTest::newRow("another host name the user trusts") << int(WrongHost) << true << true
                                                           << QStringLiteral("SSL/TLS error");
    }

    // Configured as the start-up does: the Certs folder, its bundle and the user's trusted store.
    void httpsTrustsAsTheCloudConnections()
    {
        QFETCH(int, identity);
        QFETCH(bool, caInBundle);
        QFETCH(bool, userTrusts);
        QFETCH(QString, failure);
        const NrqTest::TlsFixture* fixture = tls();
        QVERIFY2(fixture, qPrintable(m_tls.errorString()));
        const NrqTest::CertificateFiles& certificate = served(*fixture, identity);
        QVERIFY(trustAsAtStart(caInBundle ? fixture->ca().certificatePem() : QByteArray(),
                               userTrusts ? certificate.certificatePem() : QByteArray()));
        ScriptedHttpServer server;
        server.setDefaultReply(accepted());
        NrqTest::TlsRelay relay;
        QVERIFY(relay.start(certificate.certificate, certificate.key, server.port()));
        NRQ::Core::GlobalConfig::instance().setRetryCount(0);
        useEndpoint(relay.url() + QString::fromLatin1(ServicePath));
        SendFeedback feedback;
        arm(feedback);
        const QPair<bool, QString> result = feedback.send();
        if (failure.isEmpty()) {
            QCOMPARE(result, qMakePair(true, QString()));
            QCOMPARE(server.requestCount(), 1);
            QCOMPARE(parseRequest(server.lastRequest().body).operation, QStringLiteral("SubmitNotRegistered5"));
        } else {
            QVERIFY(!result.first);
            QVERIFY2(result.second.contains(failure), qPrintable(result.second));
            QCOMPARE(server.requestCount(), 0);
        }
    }

    void selfSignedServerRefused()
    {
        const NrqTest::TlsFixture* fixture = tls();
        QVERIFY2(fixture, qPrintable(m_tls.errorString()));
        const NrqTest::TlsFixture& tls = *fixture;
        ScriptedHttpServer server;
        server.setDefaultReply(accepted());
        NrqTest::TlsRelay relay;
        QVERIFY(relay.start(tls.selfSigned().certificate, tls.selfSigned().key, server.port()));
        NRQ::Core::GlobalConfig::instance().setSslCertificateInfo(tls.ca().certificate);
        // A refused handshake counts as a TLS failure, which is tried again.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        useEndpoint(relay.url() + QString::fromLatin1(ServicePath));
        SendFeedback feedback;
        arm(feedback);
        QVERIFY(!feedback.send().first);
        QCOMPARE(server.requestCount(), 0);
        QCOMPARE(m_pauses, QList<int>{4});
    }

    // The peer closes while a large report is still being written over TLS: a failure.
    void tlsPeerClosingWhileWritingIsAFailure()
    {
        const NrqTest::TlsFixture* fixture = tls();
        QVERIFY2(fixture, qPrintable(m_tls.errorString()));
        NrqTest::PlainHttpServer closing;
        QVERIFY(closing.start());
        NrqTest::TlsRelay relay;
        QVERIFY(relay.start(fixture->leaf().certificate, fixture->leaf().key, closing.port()));
        NRQ::Core::GlobalConfig::instance().setSslCertificateInfo(fixture->ca().certificate);
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        useEndpoint(relay.url() + QString::fromLatin1(ServicePath));

        QSharedPointer<SendFeedback> feedback(new SendFeedback);
        // Random, so the archive stays as large as the log.
        QVector<quint32> noise(1024 * 1024);
        QRandomGenerator::global()->fillRange(noise.data(), noise.size());
        const QByteArray big(reinterpret_cast<const char*>(noise.constData()), noise.size() * 4);
        feedback->setMessage(QString(4000, QLatin1Char('m')));
        QVERIFY(writeFile(NRQ::Skovel::Core::AppPaths().logPath() + QStringLiteral("big.log"), big));
        QVERIFY(feedback->prepare());
        QVERIFY(QFile::remove(NRQ::Skovel::Core::AppPaths().logPath() + QStringLiteral("big.log")));
        QVERIFY(feedback->archiveData().size() > 4 * 1000 * 1000);
        feedback->setPause([](int) { return true; });
        QFuture<QPair<bool, QString>> running = QtConcurrent::run([feedback]() { return feedback->send(); });
        // The closing server is served by this thread's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 60000);
        QVERIFY(!running.result().first);
    }

    void unusableCaBundleEndsTheAttempt_data()
    {
        const QString setUp = QStringLiteral("The secure connection to the issue-report service cannot be set up: ");
        const NRQ::Skovel::Core::AppPaths paths;
        const QString bundle = paths.caCertificatesFile();
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("none configured") << QString() << QByteArray()
                                         << setUp + QStringLiteral("no CA bundle is configured");
        QTest::newRow("file missing") << bundle << QByteArray()
                                      << setUp + QStringLiteral("the CA bundle %1 is missing").arg(bundle);
        QTest::newRow("the Certs folder in its place")
            << paths.certsPath() << QByteArray()
            << setUp + QStringLiteral("the CA bundle %1 is not a file").arg(paths.certsPath());
        QTest::newRow("no certificate in it") << bundle << QByteArray("not a certificate\n")
                                              << setUp + QStringLiteral("the CA bundle %1 cannot be loaded").arg(bundle);
    }

    void unusableCaBundleEndsTheAttempt()
    {
        QFETCH(QString, caFile);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QFile::remove(NRQ::Skovel::Core::AppPaths().caCertificatesFile());
        if (!content.isEmpty())
            QVERIFY(writeFile(caFile, content));
        NRQ::Core::GlobalConfig::instance().setSslCertificateInfo(caFile);
        ScriptedHttpServer server;
        useEndpoint(QStringLiteral("https://127.0.0.1:%1%2").arg(server.port()).arg(QString::fromLatin1(ServicePath)));
        SendFeedback feedback;
        arm(feedback);
        QCOMPARE(feedback.send(), qMakePair(false, message));
        QCOMPARE(server.connectionCount(), 0);
        QVERIFY(m_pauses.isEmpty());
    }

    // The real pause between attempts ends at once when the report is cancelled.
    void cancelEndsThePause()
    {
        ScriptedHttpServer server;
        server.setDefaultReply(ScriptedReply(503, "busy"));
        useEndpoint(server.url(QString::fromLatin1(ServicePath)).toString());
        QSharedPointer<SendFeedback> feedback(new SendFeedback);
        QFuture<QPair<bool, QString>> running = QtConcurrent::run([feedback]() { return feedback->send(); });
        QVERIFY(server.waitForRequests(1, 30000));
        feedback->cancel();
        running.waitForFinished();
        QCOMPARE(running.result(), qMakePair(false, QStringLiteral("The report was cancelled")));
        QCOMPARE(server.requestCount(), 1);
    }
};

SKOVEL_TEST_MAIN(TestSendFeedbackSoap)
#include "tst_sendfeedbacksoap.moc"
