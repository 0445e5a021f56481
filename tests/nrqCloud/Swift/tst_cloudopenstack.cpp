// test-peers: swift keystone
//
// The Swift connection against the real peers: Swift with tempauth (version 1) and the
// Keystone-checked Swift proxy (Keystone version 3) for the shared conformance suite,
// logins, static large objects and the safety of re-uploads, aborts (also of uploads an older
// build began) and deletions; the scripted server only for the logins no peer speaks (a 204
// version 1 reply, Keystone v2).

#include "connectionsuite.h"
#include "peers.h"
#include "scriptedhttpserver.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Swift/cloudopenstack.h"
#include "Swift/cloudopenstackprivate.h"
#include "Swift/cloudopenstackproviders.h"
#include "Swift/swiftpath.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QProcess>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

// Reaches the request frame, to look at the login state and send raw requests.
class ProbeOpenStack : public CloudOpenStack
{
public:
    // The type defaults to the plain OpenStack one, which openAccount relies on; the branded types
    // are built through CloudFactory in providerVariants instead.
    explicit ProbeOpenStack(Type type = TypeOpenstack)
        : CloudOpenStack(type)
    {
    }
    // The token, storage URL and region endpoints read through this pointer come from the login,
    // so the tests look at them after a call that talks to the server. The frame stays part of the
    // connection: use it while the connection lives and do not delete it.
    CloudOpenStackPrivate* frame() const { return d_func(); }
};

// Sets no AuthType, which is what separates it from v3Config. The CloudId is new on each call, so
// two connections to the same account still count as different clouds.
QVariantMap v1Config(const NrqTestPeers::SwiftPeer& peer)
{
    return {{Config::CloudType, TypeName::Openstack},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::Endpoint, peer.authUrl},
            {Config::UseSsl, false},
            {Config::OpenStack::Username, peer.user},
            {Config::OpenStack::ApiKey, peer.key},
            {Config::OpenStack::CreateTempUrlKey, true}};
}

// A complete, working Keystone login for one project in the peer's first region. Tests that need a
// variant take this map and overwrite a single key, so a different outcome can be put down to that
// key.
QVariantMap v3Config(const NrqTestPeers::KeystonePeer& peer)
{
    return {{Config::CloudType, TypeName::Openstack},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::Endpoint, peer.url},
            {Config::UseSsl, false},
            {Config::OpenStack::Username, peer.user},
            {Config::OpenStack::ApiKey, peer.password},
            {Config::OpenStack::AuthType, 3},
            {Config::OpenStack::DomainId, peer.domainId},
            {Config::OpenStack::RegionV3, peer.region},
            {Config::OpenStack::UseScope, true},
            {Config::OpenStack::ProjectName, peer.project},
            {Config::OpenStack::CreateTempUrlKey, true}};
}

// Null means that setConfig refused the configuration, so callers check the pointer before using
// it. Credentials are not judged here: keystoneRegions gets a connection for a wrong password and
// meets the refusal at checkConfig.
std::unique_ptr<ProbeOpenStack> openAccount(const QVariantMap& config)
{
    std::unique_ptr<ProbeOpenStack> connection(new ProbeOpenStack);
    if (!connection->setConfig(config))
        return nullptr;
    return connection;
}

// The form in which delete_ takes the object's name.
QJsonObject entry(const QString& name)
{
    return QJsonObject{{QStringLiteral("Name"), name}};
}

// Reads the whole object into memory and drops the metadata that came with it;
// resumedUploadKeepsMetadata calls download itself because it needs both.
QByteArray get(CloudOpenStack& connection, const QString& container, const QString& path)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    connection.download(container, path, buffer, metadata, QUuid());
    return buffer.data();
}

// Lists flat, with an empty delimiter, so names in deeper folders count too. The names come back
// without a leading slash, even where the prefix was an engine path with one; callers that compare
// them with a path cut its first character off.
QSet<QString> namesBelow(CloudOpenStack& connection, const QString& container, const QString& prefix)
{
    return NrqTest::ConnectionSuite::names(
        NrqTest::ConnectionSuite::listAll(connection, container, prefix, QString(), 1000));
}

// Uploads the parts as one large object; the whole content.
QByteArray multipartOf(CloudOpenStack& connection, const QString& container, const QString& path,
                       const QList<QByteArray>& parts, const QVariantMap& metadata)
{
    // The id ties the parts to this upload and has to be handed to each later call, up to the one
    // that ends or aborts it.
    const QByteArray id = connection.beginMultipartUpload(container, path, metadata);
    QList<QPair<quint64, QByteArray>> tags;
    QByteArray all;
    // Part numbers start at 1 and follow the order of the list, so {"new-", "content"} gives tags
    // for parts 1 and 2 and the stored object reads "new-content". Each tag is kept with its
    // number, since ending the upload needs the pairs.
    quint64 number = 1;
    for (const QByteArray& part : parts) {
        tags.append(qMakePair(number, connection.uploadMultipart(container, path, id, number, part, QUuid())));
        all += part;
        ++number;
    }
    connection.endMultipartUpload(container, path, id, tags);
    return all;
}

// Stores the parts as an older build did: segments directly in the object's segment folder,
// joined by a manifest; the whole content.
QByteArray olderBuildObject(ProbeOpenStack& connection, const QString& container, const QString& path,
                            const QList<QByteArray>& parts)
{
    // The folder begins and ends with a slash, which is why the segment name is appended to it
    // directly and why the container name can stand right before it in the manifest.
    const QString folder = connection.frame()->segmentPath(path);
    // The last component alone: "/run/aborted/x.bin" gives "x.bin", and the segments are then
    // called "x.bin_1", "x.bin_2" and so on. No upload id goes into the name, so two uploads of
    // one object in this layout would write to the same segments.
    const QString name = path.section(QLatin1Char('/'), -1);
    QJsonArray manifest;
    QByteArray all;
    int number = 1;
    for (const QByteArray& part : parts) {
        const QString segment = folder + name + QLatin1Char('_') + QString::number(number++);
        connection.upload(container, segment, QVariantMap(), part, QUuid());
        // Swift compares the etag and size of each manifest entry with the stored segment when it
        // takes the manifest, so the MD5 has to be that of the exact bytes uploaded above, in hex.
        const QByteArray md5 = QCryptographicHash::hash(part, QCryptographicHash::Md5).toHex();
        // A manifest path has the form "/container/object". The segment already starts with a
        // slash, so none is added after the container.
        manifest.append(QJsonObject{{QStringLiteral("path"), QLatin1Char('/') + container + segment},
                                    {QStringLiteral("etag"), QString::fromLatin1(md5)},
                                    {QStringLiteral("size_bytes"), part.size()}});
        all += part;
    }
    // With this query Swift reads the body as a list of segments; without it the JSON itself would
    // become the content of the object.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("multipart-manifest"), QStringLiteral("put"));
    CloudOpenStackPrivate::Headers headers{{"X-Static-Large-Object", "true"}};
    // Goes through the frame because the connection's upload takes no query. The object path is
    // encoded here first, whereas upload is given plain paths. The segments must be stored before
    // this call, or the manifest would be refused.
    connection.frame()->put(container, SwiftPath::encodeObjectPath(path), query, headers,
                            QJsonDocument(manifest).toJson(QJsonDocument::Compact), QUuid());
    return all;
}

// The HTTP status of a GET of the link; -1 when curl gave none.
int linkStatus(const QString& link)
{
    // A separate process knows nothing of the connection's token, so the answer depends on the
    // link's own signature. The -g option stops curl from treating brackets and braces in the link
    // as patterns, the body is thrown away, and -w prints the status as the sole output.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("-o"),
                                        QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                        QStringLiteral("%{http_code}"), link});
    // False both when curl cannot be started and when it needs more than 30 seconds.
    if (!curl.waitForFinished(30000))
        return -1;
    // Tells output that is no number from a real value. Without any response curl prints 000,
    // which parses as 0; like -1 that is not 200, so the polling caller simply tries again.
    bool number = false;
    const int status = curl.readAllStandardOutput().toInt(&number);
    return number ? status : -1;
}

// Creates the account's temp-URL key where it has none, and waits, bounded, until the proxy
// honours it. A proxy caches an account's metadata (a minute by default), and a request
// that read the account before the key was stored can put the keyless copy back after the
// key's write cleared it: the first links signed with a new key may be refused meanwhile.
bool tempUrlKeyInForce(CloudOpenStack& connection, const QString& container, QString* why)
{
    // One fixed name is enough, since each account is probed in its own container. The object has
    // to exist before the link is tried: a valid link to a missing object would answer 404 and
    // look like a key that is not in force.
    const QString path = QStringLiteral("/key-probe.bin");
    connection.upload(container, path, QVariantMap(), QByteArray("probe"), QUuid());
    // Valid for 600 seconds, longer than the 180 seconds of polling below, so a link that is still
    // refused at the end was not refused for having expired.
    const QString link =
        connection.signUrl(container, path, false, QDateTime::currentDateTimeUtc().addSecs(600));
    if (link.isEmpty()) {
        *why = QStringLiteral("no link signed");
        return false;
    }
    // Lives outside the lambda so that the last status seen is still there for the message once
    // the wait gives up.
    int status = 0;
    // Three minutes leave room for more than one round of the one-minute cache. The limit is
    // checked between attempts, and one attempt can block for up to 30 seconds in linkStatus, so
    // the wait may run somewhat over.
    QTest::qWaitFor([&] { return (status = linkStatus(link)) == 200; }, 180000);
    *why = QStringLiteral("the probe's link still answers %1").arg(status);
    // Judged by the last answer, so a timeout and a success go through the same line.
    return status == 200;
}

} // namespace

// Qt Test runs initTestCase first and runs no test when it fails, so the tests can count on both
// containers and both temp-URL keys. Beyond that each test opens its own connections and uses its
// own object names, and can be run alone. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestCloudOpenStack : public QObject
{
    Q_OBJECT

private:
    // These fields are set once in initTestCase and only read afterwards. The run prefix ends with
    // a slash but does not start with one: it is used as it stands for listing names, and gets a
    // slash in front for engine paths.
    NrqTestPeers::SwiftPeer m_swift;
    NrqTestPeers::KeystonePeer m_keystone;
    QString m_container;
    QString m_keystoneContainer;
    QString m_runPrefix;

private slots:
    // The order matters: peers first, then one container in each account, then the probes, which
    // upload into those containers.
    void initTestCase()
    {
        // Request traces of thousands of requests would bury the results.
        QLoggingCategory::setFilterRules(QStringLiteral("d.nrq.log=false"));
        NRQ_REQUIRE_SWIFT(swift);
        NRQ_REQUIRE_KEYSTONE(keystone);
        // The macros above leave the peers in local variables; the copies keep them for the tests
        // that run after this slot has returned.
        m_swift = swift;
        m_keystone = keystone;
        m_container = NrqTestPeers::uniqueName(QStringLiteral("swift"));
        m_keystoneContainer = NrqTestPeers::uniqueName(QStringLiteral("keystone"));
        m_runPrefix = NrqTestPeers::uniqueName(QStringLiteral("run")) + QLatin1Char('/');
        auto v1 = openAccount(v1Config(m_swift));
        QVERIFY(v1);
        // A missing container would make each later upload into it fail, so a refused creation
        // ends the whole run here.
        QVERIFY(v1->createContainers(QJsonObject{{QStringLiteral("Name"), m_container}}));
        auto v3 = openAccount(v3Config(m_keystone));
        QVERIFY(v3);
        QVERIFY(v3->createContainers(QJsonObject{{QStringLiteral("Name"), m_keystoneContainer}}));
        // The links the suite checks are signed once each account's key is in force.
        QString why;
        // The temp-URL key belongs to the account, and the two peers have separate accounts, so
        // success on one says nothing about the other.
        QVERIFY2(tempUrlKeyInForce(*v1, m_container, &why), qPrintable(why));
        QVERIFY2(tempUrlKeyInForce(*v3, m_keystoneContainer, &why), qPrintable(why));
    }

    void conformance_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("keystone");
        // Each case of the shared suite gives two rows, one for each login version. The version is
        // part of the row's name, so a single combination can be picked on the command line.
        for (const QString& name : NrqTest::ConnectionSuite::cases()) {
            QTest::newRow(qPrintable(QStringLiteral("v1 ") + name)) << name << false;
            QTest::newRow(qPrintable(QStringLiteral("v3 ") + name)) << name << true;
        }
    }

    void conformance()
    {
        QFETCH(QString, operation);
        QFETCH(bool, keystone);
        // A fresh connection for each row, so no login state or open upload is carried from one
        // case to the next.
        auto connection = openAccount(keystone ? v3Config(m_keystone) : v1Config(m_swift));
        QVERIFY(connection);
        NrqTest::ConnectionSuite::Options options;
        // The container has to match the login, because each was created in one account only. The
        // version in the prefix keeps the objects of the two series apart as well.
        options.container = keystone ? m_keystoneContainer : m_container;
        options.prefix = m_runPrefix + (keystone ? QStringLiteral("v3/") : QStringLiteral("v1/"));
        // Swift lists names without a leading slash; the suite has to know this to compare them
        // with the paths it wrote.
        options.listedNamesRooted = false;
        // The tag of an uploaded part is a JSON object and not a bare checksum;
        // reuploadKeepsStoredObject parses one and changes its PartNumber.
        options.partTag = NrqTest::ConnectionSuite::Options::PartTag::JsonRecord;
        options.emptyFolders = false;
        NrqTest::ConnectionSuite::run(operation, *connection, options);
    }

    // One login of each kind, each followed by a container listing at the storage URL it gave.
    void logins_data()
    {
        // The string picks the branch in logins that builds the configuration and, for the
        // scripted kinds, queues the replies.
        QTest::addColumn<QString>("kind");
        QTest::newRow("v1 on tempauth") << QStringLiteral("v1");
        QTest::newRow("v1 answered 204") << QStringLiteral("v1-204");
        QTest::newRow("Keystone v2") << QStringLiteral("v2");
        QTest::newRow("Keystone v3 on keystone") << QStringLiteral("v3");
    }

    void logins()
    {
        QFETCH(QString, kind);
        // Started for each row, though only the 204 and the v2 login talk to it; the other two
        // rows go to the real peers.
        NrqTest::ScriptedHttpServer server;
        QVERIFY(server.isListening());
        const QByteArray listing = "[{\"name\": \"a b.txt\", \"bytes\": 3, \"hash\": \"h\", "
                                   "\"last_modified\": \"2024-01-02T03:04:05.678900\"}]";
        // The storage URL that the scripted logins hand out. It points back at the same server, so
        // the listing after the login arrives there too and can be inspected.
        const QString account = server.url(QStringLiteral("/v1/AUTH_scripted")).toString();
        QVariantMap config;
        QString container = QStringLiteral("c");
        // The connection keeps storage URLs with a closing slash even when the server sent none,
        // so the expected value gets one as well.
        QString expectedStorage = account + QLatin1Char('/');
        if (kind == QLatin1String("v1")) {
            config = v1Config(m_swift);
            container = m_container;
            expectedStorage = m_swift.storageUrl + QLatin1Char('/');
        } else if (kind == QLatin1String("v3")) {
            config = v3Config(m_keystone);
            container = m_keystoneContainer;
            // Empty means that no exact URL is compared: the Keystone peer's account part is not
            // known in advance, so the branch further down checks the beginning of the URL
            // instead.
            expectedStorage.clear();
        } else if (kind == QLatin1String("v1-204")) {
            // No AuthType is given, as in v1Config, and the login is sent as a version 1 request.
            config = {{Config::CloudId, QUuid::createUuid().toString()},
                      {Config::Endpoint, server.url(QStringLiteral("/auth/v1.0")).toString()},
                      {Config::UseSsl, false},
                      {Config::OpenStack::Username, QStringLiteral("acct:user")},
                      {Config::OpenStack::ApiKey, QStringLiteral("secret")}};
            // Replies are used up in the order they are queued: this one answers the login, the
            // next one the listing. The two token headers differ on purpose, so the listing
            // request shows which one was taken.
            server.enqueue(NrqTest::ScriptedReply(204)
                               .header("X-Auth-Token", "AUTH_tk_old")
                               .header("X-Subject-Token", "AUTH_tk_subject")
                               .header("X-Storage-Url", account.toUtf8()));
            server.enqueue(NrqTest::ScriptedReply(200, listing).header("Content-Type", "application/json"));
        } else {
            config = {{Config::CloudId, QUuid::createUuid().toString()},
                      {Config::Endpoint, server.url(QStringLiteral("/v2.0/")).toString()},
                      {Config::UseSsl, false},
                      {Config::OpenStack::Username, QStringLiteral("user")},
                      {Config::OpenStack::ApiKey, QStringLiteral("secret")},
                      {Config::OpenStack::AuthType, 2},
                      {Config::OpenStack::TenantName, QStringLiteral("tenant")},
                      {Config::OpenStack::Region, QStringLiteral("east")}};
            // The wanted endpoint is never the first candidate. The compute service comes first
            // and also has an "east" region, and within object-store "west" comes before "east".
            // Taking the first service, the first endpoint, or any endpoint with a matching region
            // would therefore give a wrong URL.
            const QByteArray reply =
                "{\"access\": {\"token\": {\"id\": \"v2-token\", \"expires\": \"2099-01-01T00:00:00Z\"},"
                "\"serviceCatalog\": [{\"type\": \"compute\", \"endpoints\": [{\"region\": \"east\", \"publicURL\": \"http://compute\"}]},"
                "{\"type\": \"object-store\", \"endpoints\": [{\"region\": \"west\", \"publicURL\": \"http://west/v1/x\"},"
                "{\"region\": \"east\", \"publicURL\": \"" + account.toUtf8() + "\"}]}]}}";
            server.enqueue(NrqTest::ScriptedReply(200, reply).header("Content-Type", "application/json"));
            // Queued after the login reply, since the connection logs in first and then sends the
            // listing with the token it got.
            server.enqueue(NrqTest::ScriptedReply(200, listing).header("Content-Type", "application/json"));
        }

        // Opening the account sends nothing to the scripted server that the request count below
        // would not notice: exactly two requests are expected, login and listing.
        auto connection = openAccount(config);
        QVERIFY(connection);
        // Empty to start with the first page; listing takes it by reference to report where the
        // next page would begin.
        QString marker;
        const QJsonArray page = connection->listing(container, QString(), marker, QStringLiteral("/"), 1000).array();
        CloudOpenStackPrivate* frame = connection->frame();
        QVERIFY(!frame->token().isEmpty());
        if (!expectedStorage.isEmpty())
            QCOMPARE(frame->storageUrl().toString(), expectedStorage);

        if (kind == QLatin1String("v3")) {
            // The account id after "AUTH_" is assigned by the peer, so the comparison stops there.
            QVERIFY2(frame->storageUrl().toString().startsWith(m_keystone.swiftUrl + QStringLiteral("/v1/AUTH_")),
                     qPrintable(frame->storageUrl().toString()));
            // The keys of the map come back sorted, not in the order of the catalogue, so this
            // comparison also needs the peer's first region to sort before its second.
            QCOMPARE(frame->regionEndpoints().keys(), (QStringList{m_keystone.region, m_keystone.region2}));
            // A token that is valid for more than ten minutes shows that the expiry was read from
            // the reply; an unset date would compare as earlier.
            QVERIFY(frame->tokenExpires() > QDateTime::currentDateTimeUtc().addSecs(600));
        }
        if (kind == QLatin1String("v1-204") || kind == QLatin1String("v2")) {
            QCOMPARE(page.size(), 1);
            QCOMPARE(page.at(0).toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("a b.txt"));
            const QList<NrqTest::RecordedRequest> requests = server.requests();
            // One login and one listing. A repeated login or a retried listing would raise the
            // count, and the indexes used below rest on there being just these two.
            QCOMPARE(requests.size(), 2);
            const NrqTest::RecordedRequest& listed = requests.at(1);
            // The container comes right after the account path from the storage URL, with a
            // closing slash.
            QCOMPARE(listed.path(), QByteArray("/v1/AUTH_scripted/c/"));
            if (kind == QLatin1String("v1-204")) {
                QCOMPARE(requests.at(0).method, QByteArray("GET"));
                QCOMPARE(requests.at(0).header("X-Auth-User"), QByteArray("acct:user"));
                QCOMPARE(requests.at(0).header("X-Auth-Key"), QByteArray("secret"));
                // A 204 login names the token "x-subject-token" first.
                QCOMPARE(listed.header("X-Auth-Token"), QByteArray("AUTH_tk_subject"));
            } else {
                QCOMPARE(requests.at(0).method, QByteArray("POST"));
                // The endpoint was given as "/v2.0/" and the connection adds "tokens" to it; a
                // doubled or lost slash would show up here.
                QCOMPARE(requests.at(0).path(), QByteArray("/v2.0/tokens"));
                const QJsonObject auth = QJsonDocument::fromJson(requests.at(0).body).object().value(QStringLiteral("auth")).toObject();
                QCOMPARE(auth.value(QStringLiteral("tenantName")).toString(), QStringLiteral("tenant"));
                QCOMPARE(auth.value(QStringLiteral("passwordCredentials")).toObject().value(QStringLiteral("password")).toString(),
                         QStringLiteral("secret"));
                QCOMPARE(listed.header("X-Auth-Token"), QByteArray("v2-token"));
                QCOMPARE(frame->regionEndpoints().value(QStringLiteral("west")).toString(), QStringLiteral("http://west/v1/x/"));
            }
        }
    }

    // Each block below starts from the working v3Config and changes one key, so the first block's
    // connection can serve as the reference for the ones after it.
    void keystoneRegions()
    {
        auto connection = openAccount(v3Config(m_keystone));
        QVERIFY(connection);
        // The configured region lists its containers, each labelled with the region.
        const QJsonArray own = connection->containers().array();
        // Carried through the loop with "or", so a container listed later cannot reset it. The
        // check after the loop also fails on an empty list, in which the region comparison would
        // never run.
        bool found = false;
        for (const QJsonValue& value : own) {
            const QJsonObject object = value.toObject();
            QCOMPARE(object.value(QStringLiteral("Region")).toString(), m_keystone.region);
            found = found || object.value(QStringLiteral("Name")).toString() == m_keystoneContainer;
        }
        QVERIFY(found);

        // The other region of the catalogue reaches the same proxy.
        QVariantMap config = v3Config(m_keystone);
        config.insert(Config::OpenStack::RegionV3, m_keystone.region2);
        auto second = openAccount(config);
        QVERIFY(second);
        // checkConfig does the login, which fills in the storage URL compared below. The reference
        // connection got its own URL from the container listing above.
        QVERIFY(second->checkConfig(QString(), config));
        QCOMPARE(second->frame()->storageUrl(), connection->frame()->storageUrl());

        // The internal interface: the catalogue's internal endpoint of the region.
        config = v3Config(m_keystone);
        config.insert(Config::OpenStack::UseInternalUrl, true);
        auto internal = openAccount(config);
        QVERIFY(internal);
        QVERIFY(internal->checkConfig(QString(), config));
        // The host is what tells the endpoints apart here: the peer's catalogue names localhost
        // for the internal interface.
        QCOMPARE(internal->frame()->storageUrl().host(), QStringLiteral("localhost"));
        QString marker;
        // The result is not looked at: the call throws when the request fails, so returning at all
        // shows that the internal URL can be used.
        internal->listing(m_keystoneContainer, QString(), marker, QString(), 10);

        // A region the catalogue lacks is a refused login.
        config = v3Config(m_keystone);
        config.insert(Config::OpenStack::RegionV3, QStringLiteral("Nowhere"));
        // The configuration is well formed, so it is accepted; the missing region can be noticed
        // only once the login has brought the catalogue.
        auto nowhere = openAccount(config);
        QVERIFY(nowhere);
        QVERIFY_EXCEPTION_THROWN(nowhere->checkConfig(QString(), config), Exception::InvalidAutorizationAccount);

        // A wrong password is refused by Keystone itself.
        config = v3Config(m_keystone);
        config.insert(Config::OpenStack::ApiKey, QStringLiteral("wrong"));
        auto refused = openAccount(config);
        QVERIFY(refused);
        // Written out instead of using the exception macro because the message is checked too. The
        // text is Keystone's own, so it also shows that the server's explanation reaches the
        // caller.
        try {
            refused->checkConfig(QString(), config);
            QFAIL("a wrong password was accepted");
        } catch (const Exception::InvalidAutorizationAccount& error) {
            QCOMPARE(error.message(), QStringLiteral("The request you have made requires authentication."));
        }
    }

    // More segments than one listing page: listed to the end, read whole, deleted whole.
    void largeObjectOfManySegments()
    {
        auto connection = openAccount(v3Config(m_keystone));
        QVERIFY(connection);
        const QString path = QLatin1Char('/') + m_runPrefix + QStringLiteral("many/big file.bin");
        // Three more than the 1000 names that namesBelow asks for in one page, so a listing that
        // stopped after its first page would come out short.
        const int count = 1003;
        const QByteArray id = connection->beginMultipartUpload(m_keystoneContainer, path, QVariantMap());
        QList<QPair<quint64, QByteArray>> tags;
        QByteArray all;
        for (int i = 1; i <= count; ++i) {
            // Each part is its number padded to six digits and a semicolon: part 7 is "000007;".
            // All have seven bytes but different content, so a lost, doubled or swapped segment
            // changes the object, whose full size is 1003 * 7 = 7021 bytes.
            const QByteArray part = QByteArray::number(i).rightJustified(6, '0') + ';';
            all += part;
            tags.append(qMakePair(quint64(i), connection->uploadMultipart(m_keystoneContainer, path, id, i, part, QUuid())));
        }
        // In and out: zero asks for the parts from the start, and zero afterwards says that none
        // are left. All 1003 have to come from this single call.
        quint64 marker = 0;
        const QJsonArray listed = connection->listPartsMultipart(m_keystoneContainer, path, id, marker);
        QCOMPARE(listed.size(), count);
        QCOMPARE(marker, quint64(0));
        // Resumed parts give the same tags as the uploads did.
        QCOMPARE(connection->checkUploadPart(1002, listed, QByteArray("001002;")).second, tags.at(1001).second);

        const QJsonObject result = connection->endMultipartUpload(m_keystoneContainer, path, id, tags);
        // Compared as double because that is how a JSON number is read; 7021 is represented
        // exactly.
        QCOMPARE(result.value(QStringLiteral("Size")).toDouble(), double(all.size()));
        QCOMPARE(get(*connection, m_keystoneContainer, path), all);

        const QString segments = connection->frame()->segmentPath(path);
        // The finished object is a manifest that refers to its segments, so they have to stay. The
        // exact count also shows that the upload left nothing else of its own in the folder.
        QCOMPARE(namesBelow(*connection, m_keystoneContainer, segments).size(), count);
        QVERIFY(connection->delete_(m_keystoneContainer, entry(path)));
        // Deleting just the manifest would leave the segments behind with nothing that refers to
        // them, so the folder and the object's name are checked separately.
        QCOMPARE(namesBelow(*connection, m_keystoneContainer, segments).size(), 0);
        QCOMPARE(namesBelow(*connection, m_keystoneContainer, path).size(), 0);
    }

    // A second upload of a stored large object, aborted or failed, leaves the object readable.
    void reuploadKeepsStoredObject()
    {
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        const QString path = QLatin1Char('/') + m_runPrefix + QStringLiteral("again/object.bin");
        // Three segments, one more than the later replacement has, so a leftover third one would
        // show in the final count.
        const QByteArray stored = multipartOf(*connection, m_container, path, {"first-", "stored-", "object"}, QVariantMap());
        QCOMPARE(get(*connection, m_container, path), stored);

        // Aborted after writing parts of the same numbers.
        const QByteArray aborted = connection->beginMultipartUpload(m_container, path, QVariantMap());
        connection->uploadMultipart(m_container, path, aborted, 1, QByteArray("XXXXXX"), QUuid());
        connection->uploadMultipart(m_container, path, aborted, 2, QByteArray("YYYYYYY"), QUuid());
        // Checked before the abort as well as after it: the first read shows that writing the
        // parts did no harm, the second that removing them did none.
        QCOMPARE(get(*connection, m_container, path), stored);
        connection->abortMultipartUpload(m_container, path, aborted);
        QCOMPARE(get(*connection, m_container, path), stored);

        // Failed: the manifest names a part that was never written.
        const QByteArray failed = connection->beginMultipartUpload(m_container, path, QVariantMap());
        const QByteArray tag = connection->uploadMultipart(m_container, path, failed, 1, QByteArray("ZZZ"), QUuid());
        // Starts from a real tag and changes just the part number, so the record is well formed
        // and it is the segment it points to that does not exist.
        QJsonObject missing = QJsonDocument::fromJson(tag).object();
        missing.insert(QStringLiteral("PartNumber"), QStringLiteral("9"));
        // Set in the handler, so the check after the block fails when the manifest is accepted; an
        // exception of an unrelated type is not caught and fails the test too.
        bool refused = false;
        try {
            connection->endMultipartUpload(m_container, path, failed,
                                           {qMakePair(quint64(1), tag),
                                            qMakePair(quint64(9), QJsonDocument(missing).toJson())});
        } catch (const Exception::Operation&) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(get(*connection, m_container, path), stored);
        // A failed finish does not clean up after itself, so the abort is what removes part 1.
        // Were it left, the count of two further down would not hold.
        connection->abortMultipartUpload(m_container, path, failed);

        // A finished re-upload replaces the object and tidies the old segments away.
        const QByteArray replaced = multipartOf(*connection, m_container, path, {"new-", "content"}, QVariantMap());
        QCOMPARE(get(*connection, m_container, path), replaced);
        const QSet<QString> left = namesBelow(*connection, m_container, connection->frame()->segmentPath(path));
        // Just the segments of "new-" and "content". The three of the first object and the parts
        // of the two abandoned uploads are gone.
        QCOMPARE(left.size(), 2);
        QVERIFY(connection->delete_(m_container, entry(path)));
        QCOMPARE(namesBelow(*connection, m_container, connection->frame()->segmentPath(path)).size(), 0);
    }

    // Segment names with escapes, blanks, "+" and non-ASCII: the manifest finds every segment.
    void largeObjectWithAwkwardName()
    {
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        // Each character catches a different slip: "%41" turns into "A" if decoded once too often,
        // "+" may turn into a blank, "?" and "#" would cut the URL short, "&" and "=" belong to
        // queries, and "ü" takes two bytes in UTF-8.
        const QString path = QLatin1Char('/') + m_runPrefix + QString::fromUtf8("odd/a b%41+c ü &=?#.bin");
        const QByteArray all = multipartOf(*connection, m_container, path, {"one-", "two-", "three"}, QVariantMap());
        // The names pass through two encodings, the URL of each segment upload and the path in the
        // manifest. A whole read shows that both name the same objects.
        QCOMPARE(get(*connection, m_container, path), all);
        QVERIFY(connection->delete_(m_container, entry(path)));
        QCOMPARE(namesBelow(*connection, m_container, connection->frame()->segmentPath(path)).size(), 0);
    }

    // An upload finished by a process that did not begin it (so has no entry for it in its
    // registry of open uploads) keeps its metadata.
    void resumedUploadKeepsMetadata()
    {
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        const QString path = QLatin1Char('/') + m_runPrefix + QStringLiteral("resumed/meta.bin");
        // Two numbers and a string. They are stored as text, which is why they are compared as
        // strings after the download.
        const QVariantMap metadata{{CloudFileMetaData::RealSize, 1234},
                                   {CloudFileMetaData::FilePermissions, 420},
                                   {CloudFileMetaData::EncryptionHeader, QStringLiteral("2;1234;AES;32;AAEC;1")}};
        const QByteArray begun = connection->beginMultipartUpload(m_container, path, metadata);
        const QString folder = connection->frame()->segmentUploadFolder(path, begun);
        const QSet<QString> written = namesBelow(*connection, m_container, folder);
        // Before any part is sent the upload's folder already holds one object: the saved
        // metadata, from which a process without the registry entry can take it up.
        QCOMPARE(written.size(), 1);
        const QString saved = *written.begin();

        // The other process: an upload id this one never made, the same saved state.
        const QByteArray resumed = QUuid::createUuid().toString().toLatin1();
        const QString resumedFolder = connection->frame()->segmentUploadFolder(path, resumed);
        // The listing name lacks the leading slash that the folder has, so the folder takes up one
        // character less in it. With folder "/s/u/" and saved name "s/u/state", mid(4) gives
        // "state", which is appended to the new folder.
        connection->upload(m_container, resumedFolder + saved.mid(folder.size() - 1), QVariantMap(),
                           get(*connection, m_container, QLatin1Char('/') + saved), QUuid());
        // Has to come after the copy, which reads the original. With the first upload's folder
        // gone, the copied state is the one place the metadata can come from.
        connection->abortMultipartUpload(m_container, path, begun);
        const QByteArray tag = connection->uploadMultipart(m_container, path, resumed, 1, QByteArray("resumed"), QUuid());

        auto second = openAccount(v1Config(m_swift));
        QVERIFY(second);
        quint64 marker = 0;
        const QJsonArray listed = second->listPartsMultipart(m_container, path, resumed, marker);
        // The folder now holds the saved state and one part; the state must not be reported as a
        // part.
        QCOMPARE(listed.size(), 1);
        // The first value says whether the stored part matches the given bytes, the second is the
        // tag to finish with. The tag equals the one from the upload, so a resumed part can stand
        // in for a sent one.
        const QPair<bool, QByteArray> held = second->checkUploadPart(1, listed, QByteArray("resumed"));
        QVERIFY(held.first);
        QCOMPARE(held.second, tag);
        second->endMultipartUpload(m_container, path, resumed, {qMakePair(quint64(1), held.second)});

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // Filled by download from the headers of the object, which is why the get helper is not
        // used here.
        QVariantMap got;
        second->download(m_container, path, buffer, got, QUuid());
        QCOMPARE(buffer.data(), QByteArray("resumed"));
        QCOMPARE(got.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("1234"));
        QCOMPARE(got.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
        QCOMPARE(got.value(CloudFileMetaData::EncryptionHeader).toString(), QStringLiteral("2;1234;AES;32;AAEC;1"));
        // Only the one segment stays beside the object; the saved state is gone.
        QCOMPARE(namesBelow(*second, m_container, second->frame()->segmentPath(path)).size(), 1);
        QVERIFY(second->delete_(m_container, entry(path)));
    }

    // An upload begun by a build that kept every segment directly in the object's segment
    // folder, without a folder of the upload: its resume finds them, reuses the ones that
    // match, sends the others again, and leaves nothing behind once the object goes.
    void resumeFindsSegmentsOfTheObjectFolder_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("beside the object") << QString();
        QTest::newRow("below a segment prefix") << QStringLiteral("backup");
    }

    void resumeFindsSegmentsOfTheObjectFolder()
    {
        QFETCH(QString, prefix);
        QVariantMap config = v1Config(m_swift);
        // The key is left out altogether in the row without a prefix; deleteUnderSegmentPrefix
        // covers the case where it is present but empty.
        if (!prefix.isEmpty())
            config.insert(Config::OpenStack::SegmentPrefix, prefix);
        auto connection = openAccount(config);
        QVERIFY(connection);
        // The row's name, with blanks turned into underscores, becomes the file name, as in
        // "beside_the_object.bin". Each row thus has its own object and segment folder, and rows
        // cannot see each other's leftovers.
        const QString path = QLatin1Char('/') + m_runPrefix + QStringLiteral("shared/") +
                             QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) +
                             QStringLiteral(".bin");
        const QString folder = connection->frame()->segmentPath(path);
        const QString name = path.section(QLatin1Char('/'), -1);
        // Part 1 as the source has it, part 2 of the same size but other bytes, part 3 missing.
        connection->upload(m_container, folder + name + QStringLiteral("_1"), QVariantMap(), QByteArray("first-"), QUuid());
        connection->upload(m_container, folder + name + QStringLiteral("_2"), QVariantMap(), QByteArray("stale--"), QUuid());
        // An upload of this build of the same object has its own folder inside; none of its part.
        const QByteArray other = connection->beginMultipartUpload(m_container, path, QVariantMap());
        // Number 4 is not used by the resumed upload, so it would stand out as a third entry if
        // the listing below looked into this folder.
        connection->uploadMultipart(m_container, path, other, 4, QByteArray("other"), QUuid());

        // In the form of a listing name, without the leading slash, to be looked up in what
        // namesBelow returns.
        const QString stale = (folder + name + QStringLiteral("_2")).mid(1);
        // Makes the later check mean something: that the name is gone proves nothing unless it was
        // there before.
        QVERIFY(namesBelow(*connection, m_container, folder).contains(stale));

        const QByteArray resumed = QUuid::createUuid().toString().toLatin1();
        quint64 marker = 0;
        const QJsonArray listed = connection->listPartsMultipart(m_container, path, resumed, marker);
        // Parts 1 and 2 from the object's folder. The id has no folder yet, so the listing falls
        // back to that one, but it leaves out part 4 of the other upload.
        QCOMPARE(listed.size(), 2);
        const QPair<bool, QByteArray> one = connection->checkUploadPart(1, listed, QByteArray("first-"));
        QVERIFY(one.first);
        QVERIFY(!connection->checkUploadPart(2, listed, QByteArray("second")).first);
        QVERIFY(!connection->checkUploadPart(3, listed, QByteArray("third")).first);
        // Written into the folder of the resumed upload, not over the old segment. The finished
        // manifest therefore draws on two places: part 1 from the object's folder, parts 2 and 3
        // from the upload's own.
        const QByteArray two = connection->uploadMultipart(m_container, path, resumed, 2, QByteArray("second"), QUuid());
        const QByteArray three = connection->uploadMultipart(m_container, path, resumed, 3, QByteArray("third"), QUuid());
        connection->endMultipartUpload(m_container, path, resumed,
                                       {qMakePair(quint64(1), one.second), qMakePair(quint64(2), two),
                                        qMakePair(quint64(3), three)});
        QCOMPARE(get(*connection, m_container, path), QByteArray("first-secondthird"));
        // The stale segment the manifest does not name is gone.
        QVERIFY(!namesBelow(*connection, m_container, folder).contains(stale));

        // The other upload is still open and finishing the resumed one leaves it alone, so it has
        // to be aborted for the folder to end up empty.
        connection->abortMultipartUpload(m_container, path, other);
        QVERIFY(connection->delete_(m_container, entry(path)));
        // Part 1 sat directly in the object's folder but belongs to the finished manifest, so the
        // deletion has to remove it along with the segments in the upload's folder.
        QCOMPARE(namesBelow(*connection, m_container, folder), QSet<QString>());
    }

    // An aborted upload takes what its own folder holds with it, but never a segment that
    // the object stored under the name still uses, nor one an older build wrote directly
    // into the object's folder: those names are shared by every upload of that build.
    void abortLeavesTheStoredObject_data()
    {
        // The second column says what lies under the name beforehand: nothing, an object in the
        // older layout, or one uploaded the present way. The third says whether the aborted upload
        // was begun by this connection or just has an id.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("begunHere");
        QTest::newRow("older build's upload, nothing stored") << QString() << QString() << false;
        QTest::newRow("older build's upload beside its object") << QString() << QStringLiteral("older") << false;
        QTest::newRow("older build's upload beside its object, segment prefix")
            << QStringLiteral("backup") << QStringLiteral("older") << false;
        QTest::newRow("older build's upload beside an object of this build")
            << QString() << QStringLiteral("this") << false;
        QTest::newRow("upload of this build beside an older object") << QString() << QStringLiteral("older") << true;
    }

    void abortLeavesTheStoredObject()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, stored);
        QFETCH(bool, begunHere);
        QVariantMap config = v1Config(m_swift);
        if (!prefix.isEmpty())
            config.insert(Config::OpenStack::SegmentPrefix, prefix);
        auto connection = openAccount(config);
        QVERIFY(connection);
        const QString path = QLatin1Char('/') + m_runPrefix + QStringLiteral("aborted/") +
                             QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) +
                             QStringLiteral(".bin");
        const QString folder = connection->frame()->segmentPath(path);
        // Stays empty in the row without a stored object, where the read at the end is left out.
        QByteArray content;
        if (stored == QLatin1String("older"))
            content = olderBuildObject(*connection, m_container, path, {"older-", "object"});
        else if (stored == QLatin1String("this"))
            content = multipartOf(*connection, m_container, path, {"this-", "object"}, QVariantMap());
        // Taken before anything else is written, so it holds the stored object's segments and
        // nothing more: two names for either kind of object, none when nothing is stored.
        const QSet<QString> used = namesBelow(*connection, m_container, folder);

        // Parts an older build wrote directly into the object's folder, numbered past the
        // stored object's, and one part sent since into the upload's own folder.
        const QString name = path.section(QLatin1Char('/'), -1);
        QSet<QString> stale;
        // The stored objects have segments 1 and 2. Numbers 3 and 4 therefore overwrite nothing in
        // the older layout and are named by no manifest.
        for (const QString& number : {QStringLiteral("3"), QStringLiteral("4")}) {
            const QString segment = folder + name + QLatin1Char('_') + number;
            connection->upload(m_container, segment, QVariantMap(), QByteArray("stale-") + number.toLatin1(), QUuid());
            stale.insert(segment.mid(1));
        }
        // With begunHere the abort meets an upload this connection knows and whose state is saved;
        // otherwise it has just a random id and whatever lies in the folder made from it.
        const QByteArray upload = begunHere ? connection->beginMultipartUpload(m_container, path, QVariantMap())
                                            : QUuid::createUuid().toString().toLatin1();
        connection->uploadMultipart(m_container, path, upload, 5, QByteArray("since"), QUuid());
        const QString own = connection->frame()->segmentUploadFolder(path, upload);
        // Also shows that a part sent under an unknown id goes into the upload's own folder, which
        // gives the abort below something to remove.
        QVERIFY(!namesBelow(*connection, m_container, own).isEmpty());

        connection->abortMultipartUpload(m_container, path, upload);
        QCOMPARE(namesBelow(*connection, m_container, own), QSet<QString>());
        // The upload's own folder lies inside this one, so the comparison catches both kinds of
        // mistake: a part that was left and a segment that was taken. Beside an older object that
        // makes 2 + 2 = 4 names.
        QCOMPARE(namesBelow(*connection, m_container, folder), used + stale);
        if (!stored.isEmpty())
            QCOMPARE(get(*connection, m_container, path), content);
    }

    // With a segment prefix the segments are found where they were written, whichever form
    // of the name (engine path or listing name) the deletion gets.
    void deleteUnderSegmentPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("listingName");
        QTest::newRow("prefix, engine path") << QStringLiteral("backup") << false;
        QTest::newRow("prefix, listing name") << QStringLiteral("backup") << true;
        QTest::newRow("empty prefix, listing name") << QString() << true;
    }

    void deleteUnderSegmentPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, listingName);
        QVariantMap config = v1Config(m_swift);
        // Set even when it is empty, so the third row tests a key that is present without a value.
        config.insert(Config::OpenStack::SegmentPrefix, prefix);
        auto connection = openAccount(config);
        QVERIFY(connection);
        // The form in which a listing gives the name; the path below is the same with a leading
        // slash. delete_ gets one or the other.
        const QString name = m_runPrefix + QStringLiteral("prefixed/") + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString path = QLatin1Char('/') + name;
        multipartOf(*connection, m_container, path, {"one", "two"}, QVariantMap());
        const QString segments = connection->frame()->segmentPath(path);
        // The prefix comes before the "~segments/" folder. The check is written with the
        // connection's own prefix, so it holds for the empty one too.
        QVERIFY2(segments.startsWith(connection->frame()->segmentPrefix() + QStringLiteral("~segments/")), qPrintable(segments));
        QCOMPARE(namesBelow(*connection, m_container, segments).size(), 2);
        // Both forms have to lead to the same segment folder. If the missing slash changed the
        // computed path, the object would go but its two segments would stay.
        QVERIFY(connection->delete_(m_container, entry(listingName ? name : path)));
        QCOMPARE(namesBelow(*connection, m_container, segments).size(), 0);
        QVERIFY(!namesBelow(*connection, m_container, m_runPrefix + QStringLiteral("prefixed/")).contains(name));
    }

    // Names stay inside their container: dot segments are kept, never resolved.
    void namesStayInTheirContainer()
    {
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        // A real second container in the same account: a name that escaped would find a place to
        // land, and the empty listing below would notice it.
        const QString other = NrqTestPeers::uniqueName(QStringLiteral("other"));
        QVERIFY(connection->createContainers(QJsonObject{{QStringLiteral("Name"), other}}));
        // If the dots were resolved, "/v1/account/container/../other/escaped.txt" would turn into
        // an object "escaped.txt" in the other container.
        const QString path = QStringLiteral("/../") + other + QStringLiteral("/escaped.txt");
        connection->upload(m_container, path, QVariantMap(), QByteArray("inside"), QUuid());
        QString marker;
        QCOMPARE(connection->listing(other, QString(), marker, QString(), 10).array().size(), 0);
        QCOMPARE(get(*connection, m_container, path), QByteArray("inside"));
        QVERIFY(connection->delete_(m_container, entry(path)));

        // Both names would change the meaning of the URL: an empty one addresses the account
        // itself, and "a/b" addresses an object "b" in a container "a".
        for (const QString& bad : {QString(), QStringLiteral("a/b")}) {
            QVERIFY_EXCEPTION_THROWN(connection->upload(bad, QStringLiteral("/x"), QVariantMap(), QByteArray("x"), QUuid()),
                                     Exception::InvalidContainerName);
            QVERIFY_EXCEPTION_THROWN(connection->createContainers(QJsonObject{{QStringLiteral("Name"), bad}}),
                                     Exception::InvalidContainerName);
        }
        // Nothing remains of this path once the leading slash is taken off, and a PUT without an
        // object name would address the container.
        QVERIFY_EXCEPTION_THROWN(connection->upload(m_container, QStringLiteral("/"), QVariantMap(), QByteArray("x"), QUuid()),
                                 Exception::InvalidObjectName);
        // The key is "Names", not "Name". A request without a name is answered with false, whereas
        // a name that is present but bad throws, as in the loop above.
        QVERIFY(!connection->createContainers(QJsonObject{{QStringLiteral("Names"), other}}));
        // The container exists and is empty, and the expected answer is still false.
        QVERIFY(!connection->removeContainers(other));
    }

    void providerVariants_data()
    {
        QTest::addColumn<QString>("typeName");
        // Carried as int, which spares the enum a registration as a metatype for the data table.
        QTest::addColumn<int>("type");
        QTest::newRow("Openstack") << TypeName::Openstack << int(TypeOpenstack);
        QTest::newRow("OracleCloud") << TypeName::OracleCloud << int(TypeOracleCloud);
        QTest::newRow("Rackspace") << TypeName::Rackspace << int(TypeRackspace);
        QTest::newRow("SoftLayer") << TypeName::SoftLayer << int(TypeSoftLayer);
        QTest::newRow("HPCloud") << TypeName::HPCloud << int(TypeHPCloud);
        // Two type names share one type: the connection reports TypeHPCloud for HPHelion as well.
        QTest::newRow("HPHelion") << TypeName::HPHelion << int(TypeHPCloud);
    }

    // Every branded type logs in and lists like the plain one; only the record differs.
    void providerVariants()
    {
        QFETCH(QString, typeName);
        QFETCH(int, type);
        QVariantMap config = v1Config(m_swift);
        config.insert(Config::CloudType, typeName);
        // Built by the factory from the configured type name, not by openAccount, since the choice
        // of class and type is what is tested.
        std::unique_ptr<IConnection> connection(CloudFactory::create(config));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<CloudOpenStack*>(connection.get()));
        QCOMPARE(int(connection->type()), type);
        // The one difference between the types checked here: 2048 parts for OracleCloud, 1000 for
        // each of the others.
        QCOMPARE(connection->maximumChunkCount(), type == TypeOracleCloud ? qint64(2048) : qint64(1000));
        QString marker;
        // The first request, and so the login. Nothing is compared: a refused login or listing
        // would throw.
        connection->listing(m_container, QString(), marker, QStringLiteral("/"), 10);
        QVERIFY_EXCEPTION_THROWN(connection->header(m_container, QStringLiteral("/x")), Exception::UnsupportedOperation);
        // The Swift type refuses what it cannot use.
        config.remove(Config::Endpoint);
        // The factory answers with a null pointer instead of throwing. The temporary owner frees
        // the connection should one be returned after all.
        QVERIFY(!std::unique_ptr<IConnection>(CloudFactory::create(config)));
    }
};

// Starts a QCoreApplication, so the tests have an event loop for the network but need no display.
// The moc output is included below because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestCloudOpenStack)
#include "tst_cloudopenstack.moc"
