// The product-information query against a scripted stand-in of the maker's service.

#include "Core/IssueReport/productidentity.h"
#include "Core/ProductInfo/softwareinformation.h"
#include "Core/Settings/settingskeys.h"
#include "Core/Settings/settingsmanager.h"

#include "scriptedhttpserver.h"
#include "skoveltest.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::Core::Production::SoftwareInformation;
using NRQ::Skovel::Core::Settings::SettingsManager;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

// Points the product query at a chosen address by merging one key into the stored settings, so the
// other settings survive. The tests below check the address, the version rule and the parser as
// plain calls, and the network part through one sequence: store the endpoint, create the object,
// attach a spy to finished, call update() and wait. The expected states are 0 before any request,
// 1 while one runs, 2 after a parsed answer and 3 after a failure or refusal. The endpoint lives
// in the shared settings, so each network test has to store its own before calling update().
void useEndpoint(const QString& url)
{
    QJsonObject all = SettingsManager::instance().readSettings();
    all.insert(NRQ::Skovel::Core::Settings::Key::EndpointUpdate, url);
    QVERIFY(SettingsManager::writeSettings(all));
}

// Has no leading slash, so it can be appended directly to a base that ends in one, as in "/svc/" +
// productPath().
QString productPath()
{
    return QStringLiteral("api/products/%1/bvryqn").arg(NRQ::Skovel::Core::Production::productId());
}

// A reply is created as a child of its manager, so the children are the replies still alive.
// Deleted ones have left the list, and an empty list counts as ended.
bool repliesEnded(const QNetworkAccessManager& network)
{
    for (const QNetworkReply* reply : network.findChildren<QNetworkReply*>())
        if (!reply->isFinished())
            return false;
    return true;
}

} // namespace

// Lets a ScriptedReply travel through a QVariant, which addColumn and QFETCH need. It must stand
// outside the namespaces and before the first use.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

class TestSoftwareInformation : public QObject
{
    Q_OBJECT

private slots:
    // Both rows expect the same address: a missing final slash is added, an existing one is not
    // doubled.
    void requestAddress_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("with slash") << QStringLiteral("https://p.example/base/");
        QTest::newRow("without slash") << QStringLiteral("https://p.example/base");
    }

    void requestAddress()
    {
        QFETCH(QString, endpoint);
        QCOMPARE(SoftwareInformation::requestAddress(endpoint), "https://p.example/base/" + productPath());
        // The comparison above takes the product id from the same function as the code under test,
        // so it would accept an id of any form. This pins the form: upper-case hexadecimal groups
        // of 8-4-4-4-12.
        QVERIFY(QRegularExpression("/api/products/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/bvryqn$")
                    .match(SoftwareInformation::requestAddress(endpoint))
                    .hasMatch());
    }

    void versionRule_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("equal") << "1.2.0.280" << "1.2.0.280" << false;
        // Where one version is the beginning of the other, the shorter one does not count as
        // newer.
        QTest::newRow("shorter prefix") << "1.2.0" << "1.2.0.280" << false;
        QTest::newRow("next build") << "1.2.0.281" << "1.2.0.280" << true;
        QTest::newRow("minor") << "1.3" << "1.2.0.280" << true;
        QTest::newRow("older") << "1.1.9.999" << "1.2.0.280" << false;
        // Decided at the second segment, where 10 is greater than 9. As text, "1.10" would sort
        // before "1.9".
        QTest::newRow("segment numbers not text") << "1.10" << "1.9.9.9" << true;
        QTest::newRow("missing") << "" << "1.2.0.280" << false;
        // Text without a leading number is never newer, not even than 0.0.0.1.
        QTest::newRow("no number") << "latest" << "0.0.0.1" << false;
        QTest::newRow("suffix ignored") << "1.2.0.281-beta" << "1.2.0.280" << true;
    }

    void versionRule()
    {
        QFETCH(QString, last);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(SoftwareInformation::isNewerVersion(last, current), newer);
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("version");
        // The description is split at each line break and empty parts are kept: "One\n\nTwo\n"
        // gives four entries, the last one empty.
        QTest::newRow("full") << QByteArray("{\"lastVersion\":\"3.3.0.1\",\"releaseDescription\":\"One\\n\\nTwo\\n\","
                                            "\"downloadUrl\":\"https://d.example/x.dmg\",\"productPurchaseUrl\":\"p\"}")
                              << true << QStringList{"One", "", "Two", ""} << "3.3.0.1";
        // A valid document without the keys still succeeds. Splitting the absent description gives
        // a list with one empty string, not an empty list.
        QTest::newRow("missing keys") << QByteArray("{}") << true << QStringList{""} << QString();
        QTest::newRow("not strings") << QByteArray("{\"lastVersion\":3}") << true << QStringList{""} << QString();
        QTest::newRow("array") << QByteArray("[1,2]") << true << QStringList{""} << QString();
        // Only unreadable JSON fails, and the notes then stay a list without entries, unlike the
        // rows above.
        QTest::newRow("not JSON") << QByteArray("<html>") << false << QStringList() << QString();
    }

    void parse()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, notes);
        QFETCH(QString, version);
        SoftwareInformation info;
        QCOMPARE(info.parse(body), ok);
        QCOMPARE(info.releaseDescription, notes);
        QCOMPARE(info.lastVersion, version);
    }

    void answers_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("errorText");
        QTest::newRow("answer") << ScriptedReply(200, "{\"lastVersion\":\"9.0\",\"downloadUrl\":\"https://d.ex/\"}")
                                << 2 << "9.0" << false;
        // The transfer itself succeeded, so the state is 3 although no error text is expected.
        QTest::newRow("not JSON") << ScriptedReply(200, "<html>busy</html>") << 3 << QString() << false;
        // An error answer is never read as product information.
        QTest::newRow("HTTP error with JSON body") << ScriptedReply(500, "{\"lastVersion\":\"9.0\"}") << 3 << QString()
                                                   << true;
        QTest::newRow("not found") << ScriptedReply(404, "") << 3 << QString() << true;
        QTest::newRow("cut short") << ScriptedReply(200, "{\"lastVersion\":\"9.0\",\"x\":\"yyyyyyyy\"}").drop(45)
                                   << 3 << QString() << true;
    }

    void answers()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, state);
        QFETCH(QString, version);
        QFETCH(bool, errorText);
        ScriptedHttpServer server;
        server.enqueue(reply);
        useEndpoint(server.url("/svc").toString());
        QSharedPointer<QNetworkAccessManager> network(new QNetworkAccessManager);
        const QSharedPointer<SoftwareInformation> info = SoftwareInformation::create();
        // The spy has to exist before update(), or an early signal would be missed.
        QSignalSpy finished(info.data(), &SoftwareInformation::finished);
        QVERIFY(info->update(network));
        // Checked before the event loop runs again, so the answer cannot have been handled yet.
        QCOMPARE(info->state, 1);
        QVERIFY(finished.wait(30000));
        QCOMPARE(info->state, state);
        QCOMPARE(info->lastVersion, version);
        QCOMPARE(!info->errorMessage.isEmpty(), errorText);
        // Every reply of the manager has ended: none is left that could report again.
        QTRY_VERIFY_WITH_TIMEOUT(repliesEnded(*network), 60000);
        // Delivers what the last reply may have queued, so that a second finished signal would
        // show in the count below.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        const NrqTest::RecordedRequest request = server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, ("/svc/" + productPath()).toLatin1());
    }

    void unreachableBuiltInAddress()
    {
        useEndpoint(QString());
        QCOMPARE(SettingsManager::instance().endpointUpdate(), SettingsManager::DefaultEndpointUpdate);
        QVERIFY(SettingsManager::DefaultEndpointUpdate.startsWith("https://"));
        // The .invalid domain is reserved and never resolves, so the request below must fail
        // whatever network the test runs on.
        QVERIFY(SettingsManager::DefaultEndpointUpdate.endsWith(".invalid/"));
        QSharedPointer<QNetworkAccessManager> network(new QNetworkAccessManager);
        const QSharedPointer<SoftwareInformation> info = SoftwareInformation::create();
        QSignalSpy finished(info.data(), &SoftwareInformation::finished);
        QVERIFY(info->update(network));
        QVERIFY(finished.wait(30000));
        QCOMPARE(info->state, 3);
        QVERIFY(!info->errorMessage.isEmpty());
    }

    void addressesOtherThanTheServiceAreRefused_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("file") << QStringLiteral("file:///etc/");
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://products.pellox.invalid/");
        QTest::newRow("data") << QStringLiteral("data:text/plain,{}");
    }

    // A refusal is reported twice: update() returns false, and finished still arrives with state 3
    // and a text. The wait counts only signals emitted after it begins, so finished must come
    // later and not from inside update().
    void addressesOtherThanTheServiceAreRefused()
    {
        QFETCH(QString, endpoint);
        useEndpoint(endpoint);
        QSharedPointer<QNetworkAccessManager> network(new QNetworkAccessManager);
        const QSharedPointer<SoftwareInformation> info = SoftwareInformation::create();
        QSignalSpy finished(info.data(), &SoftwareInformation::finished);
        QVERIFY(!info->update(network));
        QVERIFY(finished.wait(30000));
        QCOMPARE(info->state, 3);
        QVERIFY(!info->errorMessage.isEmpty());
    }

    // Unlike a refused address, a null manager leaves the object untouched: state 0 and no signal
    // at all.
    void nullManager()
    {
        const QSharedPointer<SoftwareInformation> info = SoftwareInformation::create();
        QSignalSpy finished(info.data(), &SoftwareInformation::finished);
        QVERIFY(!info->update(QSharedPointer<QNetworkAccessManager>()));
        QCOMPARE(info->state, 0);
        // Nothing was sent, so only a posted signal could still come.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
    }
};

SKOVEL_TEST_MAIN(TestSoftwareInformation)
#include "tst_softwareinformation.moc"
