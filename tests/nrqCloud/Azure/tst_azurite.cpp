// test-peers: azurite
// The Azure Blob connection against azurite: the shared conformance suite over https on
// the account host, and what is Azure's own: the shared key refused when wrong,
// containers, block lists with resume and parked metadata, access tiers and
// rehydration, SAS links (expired, and "spr=https" over http), header injection.

#include "azuretestsupport.h"
#include "connectionsuite.h"
#include "peers.h"

#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"
#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/multipartlistpartobject.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using NRQ::Core::GlobalConfig;
using NrqTest::ConnectionSuite;

namespace {

// A status of 0 means that no HTTP answer came: curl did not start, did not finish in time, or
// reported "000" because it got no response.
struct Fetched
{
    int status = 0;
    QByteArray body;
};

// curl as an independent client of a link.
Fetched fetch(const QString& link, const QString& caFile)
{
    QProcess curl;
    // No option makes curl fail on an HTTP error, so the body of a refusal can be read too. "-g"
    // keeps it from expanding brackets in the link, and "-w" prints the status on a line of its
    // own after the body.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--noproxy"),
                                        QStringLiteral("*"), QStringLiteral("--cacert"), caFile,
                                        QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), link});
    Fetched result;
    if (!curl.waitForFinished(30000))
        return result;
    QByteArray out = curl.readAllStandardOutput();
    // Splits at the last line feed, because the body may hold some itself: "a\nb\n200" gives the
    // body "a\nb" and status 200.
    const int split = out.lastIndexOf('\n');
    result.status = out.mid(split + 1).toInt();
    result.body = out.left(split);
    return result;
}

// Signed links carry no port, while the plain-http instance listens on one of its own. Setting it
// does not spoil the signature, which covers the account and the blob but no host or port. Strict
// parsing and full encoding keep the escapes in the query, such as "%3D" in the signature.
QString withPort(const QString& link, int port)
{
    QUrl url(link, QUrl::StrictMode);
    url.setPort(port);
    return url.toString(QUrl::FullyEncoded);
}

// Turns an expected failure into a number to compare. 0 means that the action threw nothing; an
// exception of another kind is not caught and fails the test.
int codeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception::Operation& error) {
        return error.code();
    }
    return 0;
}

// The size is free text that need not fit the data. Tests use it as a mark, such as "111" and
// "222", to see whose metadata a blob ended up with.
QVariantMap metaData(const QString& realSize)
{
    return {{CloudFileMetaData::RealSize, realSize}, {CloudFileMetaData::FilePermissions, QStringLiteral("420")}};
}

} // namespace

// The tests share one running azurite and one container, made in initTestCase and removed in
// cleanupTestCase, and keep apart by using paths or containers of their own. They open their
// connections through connect or connectHttp, so nothing held in a connection passes from test to
// test. What the public connection does not show, such as a blob's tier, is read through a
// CloudAzureBlobPrivate set up with the same account. Links are tried with curl, which shares no
// code with the connection.
class TestAzurite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void conformance_data();
    void conformance();

    void factoryConnectionWorks();
    void wrongKeyRefused();
    void containersCreateListRemove();
    void blockUploadResumes();
    void metadataParkedPerContainer();
    void resumeWithoutBlocksStartsOver();
    void foreignBlocksSkipped();
    void tiersAndRehydration();
    void sasLinks();
    void sasHttpsOnlyOverHttpRefused();
    void headerInjectionRefused();

private:
    std::unique_ptr<CloudAzureBlob> connect(const QVariantMap& extra = QVariantMap()) const;
    std::unique_ptr<CloudAzureBlob> connectHttp() const;
    bool exists(CloudAzureBlob& connection, const QString& path) const;
    QByteArray tierOf(const QString& path) const;

    // Filled once in initTestCase. It describes two instances: the endpoint belongs to the https
    // one, the port to the plain-http one.
    NrqTestPeers::AzuritePeer m_peer;
    QString m_container;
    // The certificate setting is global to the process, so the former value is kept here and put
    // back at the end.
    QString m_previousBundle;
};

// Entries in extra are added to the peer's configuration, for example a StorageClass. The result
// is null when the configuration is refused.
std::unique_ptr<CloudAzureBlob> TestAzurite::connect(const QVariantMap& extra) const
{
    std::unique_ptr<CloudAzureBlob> connection(new CloudAzureBlob());
    if (!connection->setConfig(AzureTest::config(m_peer.account, m_peer.key, m_peer.endpoint, extra)))
        return nullptr;
    return connection;
}

// A connection to the plain-http instance (a store of its own).
std::unique_ptr<CloudAzureBlob> TestAzurite::connectHttp() const
{
    // What is written here cannot be seen through connect, and the other way round, so a test on
    // this connection has to create its own container.
    return AzureTest::portedConnection(
        m_peer.port, AzureTest::config(m_peer.account, m_peer.key, m_peer.endpoint, {{"UseSsl", false}}));
}

// Asks for the names that begin with the path, then looks for the exact name, so a longer name
// with the same beginning does not count. Listed names have no leading slash, which is why mid(1)
// cuts it off.
bool TestAzurite::exists(CloudAzureBlob& connection, const QString& path) const
{
    const QJsonArray all = ConnectionSuite::listAll(connection, m_container, path, QString(), 1000);
    return ConnectionSuite::names(all).contains(path.mid(1));
}

// The tier as a blob's properties (a HEAD) report it; a download does not carry it.
QByteArray TestAzurite::tierOf(const QString& path) const
{
    CloudAzureBlobPrivate engine;
    engine.setConfig(AzureTest::config(m_peer.account, m_peer.key, m_peer.endpoint));
    engine.setEndpoint(QUrl(m_peer.endpoint));
    CloudAzureBlobPrivate::Headers headers;
    // The second half of the answer holds the response headers. If the blob reports no tier, the
    // result is empty.
    return engine.head(m_container, path, QUrlQuery(), headers).second.value("x-ms-access-tier");
}

void TestAzurite::initTestCase()
{
    QString error;
    // When this fails, Qt Test runs none of the other tests, so they may rely on the peer and the
    // container being there.
    QVERIFY2(NrqTestPeers::azurite(&m_peer, &error), qPrintable(error));
    // The https instance's certificate comes from the peer's own test CA.
    m_previousBundle = GlobalConfig::instance().sslCertificateInfo();
    // Must come before the first connection, which would otherwise not accept the peer's
    // certificate. Verification is switched on explicitly, so the tests prove the https path with
    // its certificate check.
    GlobalConfig::instance().setSslCertificateInfo(m_peer.caFile);
    GlobalConfig::instance().setSslEnableVerifyPeer(true);

    m_container = NrqTestPeers::uniqueName(QStringLiteral("conformance"));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QVERIFY(connection);
    QVERIFY(connection->createContainers(QJsonObject{{"name", m_container}}));
}

// Failures while tidying up are swallowed so that they do not hide the results of the tests.
void TestAzurite::cleanupTestCase()
{
    if (std::unique_ptr<CloudAzureBlob> connection = connect()) {
        try {
            // The whole listing is collected before the first deletion, so removing blobs cannot
            // upset the paging.
            for (const QJsonValue& entry : ConnectionSuite::listAll(*connection, m_container, QString(), QString(), 1000))
                connection->delete_(m_container, entry.toObject());
            connection->removeContainers(m_container);
        } catch (const std::exception&) {
            // Clean-up only.
        }
    }
    // Stands outside the try block, so the setting is restored even if the connection could not be
    // made or the removal failed.
    GlobalConfig::instance().setSslCertificateInfo(m_previousBundle);
}

// The rows come from the suite itself, so a case added there runs here without a change to this
// file.
void TestAzurite::conformance_data()
{
    QTest::addColumn<QString>("operation");
    for (const QString& name : ConnectionSuite::cases())
        QTest::newRow(qPrintable(name)) << name;
}

void TestAzurite::conformance()
{
    QFETCH(QString, operation);
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QVERIFY(connection);
    ConnectionSuite::Options options;
    options.container = m_container;
    // A new prefix for each row keeps the blobs of one case out of the listings of another,
    // although all rows share one container.
    options.prefix = NrqTestPeers::uniqueName(QStringLiteral("run")) + QLatin1Char('/');
    options.partSize = 256 * 1024;
    options.signedLinkSsl = true;
    options.signedLinkCaFile = m_peer.caFile;
    // Facts of the Azure interface: blob names without "/", ETags that are no digests,
    // block ids as part tags, no tag for a committed list, 404 for a missing blob, no folders.
    options.listedNamesRooted = false;
    options.etag = ConnectionSuite::Options::Etag::Opaque;
    options.partTag = ConnectionSuite::Options::PartTag::Opaque;
    options.endReturnsEtag = false;
    options.deleteMissingSucceeds = false;
    options.emptyFolders = false;
    ConnectionSuite::run(operation, *connection, options);
}

void TestAzurite::factoryConnectionWorks()
{
    // The factory returns only the interface. The casts below check that the configuration led to
    // the Azure class and that archive operations can be reached from the same object.
    std::unique_ptr<IConnection> connection(
        CloudFactory::create(AzureTest::config(m_peer.account, m_peer.key, m_peer.endpoint)));
    QVERIFY(connection);
    QVERIFY(dynamic_cast<CloudAzureBlob*>(connection.get()));
    QVERIFY(dynamic_cast<IArchive*>(connection.get()));
    QString marker;
    // A prefix that matches nothing is no error: the list is empty, and the empty marker says that
    // no further page follows.
    QCOMPARE(connection->listing(m_container, QStringLiteral("/nothing-here/"), marker, QStringLiteral("/"), 10)
                 .array()
                 .size(),
             0);
    QVERIFY(marker.isEmpty());
}

void TestAzurite::wrongKeyRefused()
{
    // The key is changed in its decoded form and encoded again. It thus stays valid Base64 of the
    // same length, setConfig accepts it, and the refusal has to come from the server.
    QByteArray key = QByteArray::fromBase64(m_peer.key.toLatin1());
    key[3] = char(key.at(3) ^ 0x20);
    std::unique_ptr<CloudAzureBlob> connection(new CloudAzureBlob());
    QVERIFY(connection->setConfig(
        AzureTest::config(m_peer.account, QString::fromLatin1(key.toBase64()), m_peer.endpoint)));
    bool refused = false;
    try {
        QString marker;
        connection->listing(m_container, QString(), marker, QString(), 10);
    } catch (const Exception::Operation& error) {
        // azurite names the refusal AuthorizationFailure (the service: AuthenticationFailed,
        // whose mapping the scripted-server tests check).
        refused = true;
        QCOMPARE(error.code(), 403);
        QVERIFY(!error.retry());
        QVERIFY2(error.message().startsWith(QLatin1String("Server failed to authenticate the request")),
                 qPrintable(error.message()));
    }
    QVERIFY(refused);
    // Nothing was written with the wrong key either.
    QCOMPARE(codeOf([&] { connection->upload(m_container, QStringLiteral("/wrong-key.txt"), {}, "x", QUuid()); }),
             403);
    std::unique_ptr<CloudAzureBlob> right = connect();
    // The check needs the right key, because the connection with the wrong one cannot list
    // anything.
    QVERIFY(!exists(*right, QStringLiteral("/wrong-key.txt")));
}

void TestAzurite::containersCreateListRemove()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    const QString open = NrqTestPeers::uniqueName(QStringLiteral("public"));
    const QString closed = NrqTestPeers::uniqueName(QStringLiteral("private"));
    // Without a name the call returns false instead of throwing, unlike errors that come from the
    // server.
    QVERIFY(!connection->createContainers(QJsonObject{{"AccessType", "blob"}}));
    QVERIFY(connection->createContainers(QJsonObject{{"name", open}, {"AccessType", "blob"}}));
    QVERIFY(connection->createContainers(QJsonObject{{"name", closed}, {"AccessType", ""}}));

    QSet<QString> names;
    for (const QJsonValue& entry : connection->containers().array())
        names.insert(entry.toObject().value(QStringLiteral("Name")).toString());
    QVERIFY(names.contains(open));
    QVERIFY(names.contains(closed));
    QVERIFY(names.contains(m_container));

    // Public read of blobs only where the access level was given.
    connection->upload(open, QStringLiteral("/read me.txt"), {}, "public", QUuid());
    connection->upload(closed, QStringLiteral("/read me.txt"), {}, "private", QUuid());
    // Built by hand and without a signature, so that the request is truly anonymous and only the
    // container's access level can open the blob.
    const QString https = QStringLiteral("https://%1.%2/").arg(m_peer.account, QUrl(m_peer.endpoint).host());
    const Fetched anonymous = fetch(https + open + QStringLiteral("/read%20me.txt"), m_peer.caFile);
    QCOMPARE(anonymous.status, 200);
    QCOMPARE(anonymous.body, QByteArray("public"));
    // Any error status will do here; what matters is that the blob cannot be read without a key.
    QVERIFY(fetch(https + closed + QStringLiteral("/read%20me.txt"), m_peer.caFile).status >= 400);

    // Both containers still hold a blob. Removing a container takes its contents with it.
    QVERIFY(connection->removeContainers(open));
    QVERIFY(connection->removeContainers(closed));
    names.clear();
    for (const QJsonValue& entry : connection->containers().array())
        names.insert(entry.toObject().value(QStringLiteral("Name")).toString());
    QVERIFY(!names.contains(open));
    // A container that is gone is reported as 404, so a second removal is not silently accepted.
    QCOMPARE(codeOf([&] { connection->removeContainers(open); }), 404);
}

// Plays an interrupted upload. The first connection sends parts 1 and 3 and leaves a gap; the
// second finds out what is there, sends part 2 and commits. The 3007 bytes split into 1000, 1000
// and 1007.
void TestAzurite::blockUploadResumes()
{
    const QString path = QStringLiteral("/resume/") + NrqTestPeers::uniqueName(QStringLiteral("blocks")) + ".bin";
    const QByteArray data = ConnectionSuite::pattern(3 * 1000 + 7, 17);
    const QByteArray one = data.left(1000);
    const QByteArray two = data.mid(1000, 1000);
    const QByteArray three = data.mid(2000);

    std::unique_ptr<CloudAzureBlob> first = connect();
    const QByteArray uploadId = first->beginMultipartUpload(m_container, path, metaData("3007"));
    QCOMPARE(uploadId.size(), 24);
    // The id is the MD5 of the path in Base64, 16 bytes giving 24 characters. Since it depends on
    // nothing else, another process can work it out again without having stored anything.
    QCOMPARE(uploadId, QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toBase64());

    // A device that holds more than the part: only the part's bytes are sent and hashed.
    QSharedPointer<QIODevice> device(new QBuffer());
    static_cast<QBuffer*>(device.data())->setData(one + two + three);
    QVERIFY(device->open(QIODevice::ReadOnly));
    const QByteArray tagOne = first->uploadMultipart(m_container, path, uploadId, 1, device, one.size(), QUuid());
    // Sending the same part again, now from memory instead of the device, must give the same tag.
    // A tag follows from the part and not from the way or the time it was sent.
    QCOMPARE(tagOne, first->uploadMultipart(m_container, path, uploadId, 1, one, QUuid()));
    // The tag is dropped on purpose; it has to be regained from the listing further down.
    first->uploadMultipart(m_container, path, uploadId, 3, three, QUuid());

    // The interruption: another connection only knows the path.
    std::unique_ptr<CloudAzureBlob> second = connect();
    // The marker goes in as the start of the listing and comes back as 0 when there is nothing
    // more to fetch.
    quint64 marker = 0;
    const QJsonArray listed = second->listPartsMultipart(m_container, path, uploadId, marker);
    QCOMPARE(marker, quint64(0));
    QCOMPARE(listed.size(), 2);
    const MultipartListPartObject part(listed.at(0).toObject());
    QCOMPARE(part.partNumber(), quint64(1));
    QCOMPARE(part.size(), quint64(1000));
    // The listed tag is the MD5 of the part's bytes in hex. This lets a resuming program compare
    // its local data without downloading the part.
    QCOMPARE(part.eTag(), QCryptographicHash::hash(one, QCryptographicHash::Md5).toHex());
    // The resuming side begins the upload again: the id is the same and the blocks already sent
    // stay valid. The metadata is handed in anew, as this connection has not seen it before.
    QCOMPARE(second->beginMultipartUpload(m_container, path, metaData("3007")), uploadId);

    // Compares the number and the content with the listing. On a match the second value is the tag
    // needed for the commit, so the part does not have to be sent again.
    const QPair<bool, QByteArray> heldOne = second->checkUploadPart(1, listed, one);
    QVERIFY(heldOne.first);
    QCOMPARE(heldOne.second, tagOne);
    QVERIFY(second->checkUploadPart(3, listed, three).first);
    QVERIFY(!second->checkUploadPart(2, listed, two).first);
    // The bytes of part 2 under number 1 have the right size but another content. The refusal
    // shows that the size alone does not decide.
    QVERIFY(!second->checkUploadPart(1, listed, two.left(1000)).first);
    const QByteArray tagTwo = second->uploadMultipart(m_container, path, uploadId, 2, two, QUuid());
    const QByteArray tagThree = second->checkUploadPart(3, listed, three).second;

    // The blob consists of the parts named here, in this order. Two of the tags come from
    // checkUploadPart and one from a fresh upload; the commit treats them alike.
    const QJsonObject result = second->endMultipartUpload(
        m_container, path, uploadId, {qMakePair(quint64(1), heldOne.second), qMakePair(quint64(2), tagTwo),
                                      qMakePair(quint64(3), tagThree)});
    QCOMPARE(result.value(QStringLiteral("Name")).toString(), path);
    // The answer to the commit carries neither size nor ETag, so the size reads 0. Callers must
    // not take it for the length of the blob.
    QCOMPARE(result.value(QStringLiteral("Size")).toDouble(), 0.0);
    QVERIFY(!result.contains(QStringLiteral("Etag")));

    QBuffer target;
    target.open(QIODevice::WriteOnly);
    QVariantMap meta;
    first->download(m_container, path, target, meta, QUuid());
    QCOMPARE(target.data(), data);
    QCOMPARE(meta.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("3007"));

    // After the commit the list holds the committed blocks, still of this naming.
    marker = 0;
    QCOMPARE(second->listPartsMultipart(m_container, path, uploadId, marker).size(), 3);
}

// The upload id comes from the path alone, so the same path in two containers gives the same id.
// Metadata kept by id only would be overwritten: the second begin would replace "111" with "222"
// for both blobs. The steps of the two uploads are interleaved to provoke just that.
void TestAzurite::metadataParkedPerContainer()
{
    const QString other = NrqTestPeers::uniqueName(QStringLiteral("other"));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QVERIFY(connection->createContainers(QJsonObject{{"name", other}}));
    const QString path = QStringLiteral("/same/path.bin");

    const QByteArray idA = connection->beginMultipartUpload(m_container, path, metaData("111"));
    const QByteArray idB = connection->beginMultipartUpload(other, path, metaData("222"));
    QCOMPARE(idA, idB);
    const QByteArray tagB = connection->uploadMultipart(other, path, idB, 1, "bbb", QUuid());
    const QByteArray tagA = connection->uploadMultipart(m_container, path, idA, 1, "aaa", QUuid());
    connection->endMultipartUpload(other, path, idB, {qMakePair(quint64(1), tagB)});
    connection->endMultipartUpload(m_container, path, idA, {qMakePair(quint64(1), tagA)});

    QVariantMap metaA;
    QVariantMap metaB;
    // The range includes both ends, so 0 to 2 means three bytes.
    QCOMPARE(connection->download(m_container, path, 0, 2, metaA, QUuid()), QByteArray("aaa"));
    QCOMPARE(connection->download(other, path, 0, 2, metaB, QUuid()), QByteArray("bbb"));
    QCOMPARE(metaA.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("111"));
    QCOMPARE(metaB.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("222"));

    connection->delete_(other, QJsonObject{{"Name", path}});
    connection->delete_(m_container, QJsonObject{{"Name", path}});
    QVERIFY(connection->removeContainers(other));
}

void TestAzurite::resumeWithoutBlocksStartsOver()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // Starts at a value other than 0 to prove that the call resets it, rather than leaving it as
    // it was.
    quint64 marker = 5;
    const QJsonArray parts =
        connection->listPartsMultipart(m_container, QStringLiteral("/never/uploaded.bin"), QByteArray(), marker);
    // A blob that does not exist counts as an upload with no parts yet. The caller then simply
    // sends everything from the start.
    QCOMPARE(parts.size(), 0);
    QCOMPARE(marker, quint64(0));
    // A missing container is no such case: it stays an error.
    QCOMPARE(codeOf([&] {
                 quint64 m = 0;
                 connection->listPartsMultipart(NrqTestPeers::uniqueName(QStringLiteral("absent")),
                                                QStringLiteral("/x.bin"), QByteArray(), m);
             }),
             404);
}

// Blocks that another program put on the blob do not count, nor break the listing.
void TestAzurite::foreignBlocksSkipped()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    const QString path = QStringLiteral("/foreign/") + NrqTestPeers::uniqueName(QStringLiteral("blob"));
    CloudAzureBlobPrivate engine;
    QVERIFY(engine.setConfig(AzureTest::config(m_peer.account, m_peer.key, m_peer.endpoint)));
    engine.setEndpoint(QUrl(m_peer.endpoint));
    // The service wants every block id of a blob of one length: 64 bytes, as ours.
    for (QByteArray name : {QByteArray("plain-name-without-bars"), QByteArray("x|y|"), QByteArray("7|zz|"),
                            QByteArray("0|") + QByteArray(32, 'a') + '|'}) {
        // Pads with "0" up to 64 bytes. A shorter name is filled up, and the longest one here has
        // 35 characters, so none exceeds that length.
        name = name.leftJustified(64, '0');
        QUrlQuery query;
        // The id goes out in Base64, whose "+", "/" and "=" have to be escaped to survive in a
        // query.
        query.addQueryItem(QStringLiteral("blockid"), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(name.toBase64()))));
        query.addQueryItem(QStringLiteral("comp"), QStringLiteral("block"));
        CloudAzureBlobPrivate::Headers headers;
        engine.put(m_container, path, query, headers, QByteArray("foreign"), QUuid());
    }
    // Our own block goes on the same blob, last, so the listing has to pick one out of five. The
    // upload id is empty, as the path is enough to find the blob.
    connection->uploadMultipart(m_container, path, QByteArray(), 2, "ours", QUuid());
    quint64 marker = 0;
    const QJsonArray parts = connection->listPartsMultipart(m_container, path, QByteArray(), marker);
    QCOMPARE(parts.size(), 1);
    QCOMPARE(MultipartListPartObject(parts.at(0).toObject()).partNumber(), quint64(2));
}

void TestAzurite::tiersAndRehydration()
{
    std::unique_ptr<CloudAzureBlob> cool = connect({{"StorageClass", "Cool"}});
    const QString path = QStringLiteral("/tiers/") + NrqTestPeers::uniqueName(QStringLiteral("blob")) + ".txt";
    cool->upload(m_container, path, {}, "tiered", QUuid());
    QVariantMap meta;
    // Both ends of the range count: bytes 0 to 4 of "tiered" are the five letters "tiere".
    QCOMPARE(cool->download(m_container, path, 0, 4, meta, QUuid()), QByteArray("tiere"));
    QCOMPARE(tierOf(path), QByteArray("Cool"));
    // A cool blob can be read at once, so it counts as ready without any preparation.
    QVERIFY(cool->checkReadyForDownload(m_container, path));

    // Archive: stored, not readable until rehydrated. A map that holds a download's answer
    // asks for the version it names: the archived blob's downloads start from an empty one.
    meta.clear();
    std::unique_ptr<CloudAzureBlob> archive = connect({{"StorageClass", "Archive"}});
    archive->upload(m_container, path + ".archive", {}, "cold", QUuid());
    QVERIFY(!archive->checkReadyForDownload(m_container, path + ".archive"));
    // The refusal has its own exception type, which lets a caller tell an archived blob from a
    // wrong key, although both carry code 403.
    bool refused = false;
    try {
        archive->download(m_container, path + ".archive", 0, 3, meta, QUuid());
    } catch (const Exception::InvalidObjectState& error) {
        refused = true;
        QCOMPARE(error.code(), 403);
    }
    QVERIFY(refused);

    // Rehydration: the service accepts the move to hot (azurite finishes it at once).
    archive->prepareForDownload(m_container, path + ".archive", QJsonObject{{"Days", 3}});
    // Ready straight away only because azurite does the move at once. Other callers have to ask
    // repeatedly until this returns true.
    QVERIFY(archive->checkReadyForDownload(m_container, path + ".archive"));
    QCOMPARE(archive->download(m_container, path + ".archive", 0, 3, meta, QUuid()), QByteArray("cold"));
    QCOMPARE(tierOf(path + ".archive"), QByteArray("Hot"));
    // Ends the temporary stay in the hot tier. The blob goes back to the archive and needs a new
    // rehydration before the next download.
    archive->finalizeDownloaded(m_container, path + ".archive");
    QCOMPARE(tierOf(path + ".archive"), QByteArray("Archive"));
    QVERIFY(!archive->checkReadyForDownload(m_container, path + ".archive"));

    // A missing blob: the HEAD's 404 has no body.
    QCOMPARE(codeOf([&] { archive->checkReadyForDownload(m_container, path + ".absent"); }), 404);
    // Either connection can delete both blobs; the storage class matters for what is written, not
    // for what can be reached.
    archive->delete_(m_container, QJsonObject{{"Name", path}});
    archive->delete_(m_container, QJsonObject{{"Name", path + ".archive"}});
}

void TestAzurite::sasLinks()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // A blank and a plus sign in the name check that the link's encoding and the signed plain name
    // still fit together on a real server.
    const QString path = QStringLiteral("/sas/a b+c.txt");
    connection->upload(m_container, path, {}, "shared", QUuid());

    const QString link = connection->signUrl(m_container, path, true, QDateTime::currentDateTimeUtc().addSecs(300));
    QVERIFY(link.startsWith(QStringLiteral("https://%1.").arg(m_peer.account)));
    QVERIFY(link.contains(QStringLiteral("spr=https")));
    Fetched got = fetch(link, m_peer.caFile);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body, QByteArray("shared"));

    // The link reads, and nothing else: a write with it is refused.
    QProcess put;
    // The body is thrown away and only the status printed, so the output is a bare number and
    // needs no splitting. The blob type header is what a proper upload would send, which leaves
    // the link's read permission as the reason for the refusal.
    put.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                       QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--cacert"),
                                       m_peer.caFile, QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("-H"),
                                       QStringLiteral("x-ms-blob-type: BlockBlob"), QStringLiteral("--data-binary"),
                                       QStringLiteral("changed"), link});
    QVERIFY(put.waitForFinished(30000));
    QCOMPARE(put.readAllStandardOutput().toInt(), 403);

    // A link made while the clock said ten minutes ago, expiring five minutes ago.
    CloudAzureBlobPrivate engine;
    QVERIFY(engine.setConfig(AzureTest::config(m_peer.account, m_peer.key, m_peer.endpoint)));
    engine.setEndpoint(QUrl(m_peer.endpoint));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // signUrl gives no link for an expiry that is not ahead of its clock. Seen from ten minutes
    // ago, an expiry five minutes ago still lies 300 seconds in the future, so the link is made,
    // but the server finds it expired.
    engine.setClock([now] { return now.addSecs(-600); });
    const QString expired = engine.signUrl(m_container, path, true, now.addSecs(-300));
    QVERIFY(!expired.isEmpty());
    got = fetch(expired, m_peer.caFile);
    QCOMPARE(got.status, 403);
    // Either error name is accepted, as azurite and the service do not use the same one for a
    // refused signature.
    QVERIFY2(got.body.contains("AuthenticationFailed") || got.body.contains("AuthorizationFailure"), got.body.constData());
}

// The https-only link must not work over plain http, while the same blob is readable
// over http with a link that allows both.
void TestAzurite::sasHttpsOnlyOverHttpRefused()
{
    std::unique_ptr<CloudAzureBlob> connection = connectHttp();
    QVERIFY(connection);
    // The shared container exists only in the https instance, so this test makes and removes one
    // of its own.
    const QString container = NrqTestPeers::uniqueName(QStringLiteral("plain"));
    QVERIFY(connection->createContainers(QJsonObject{{"name", container}}));
    const QString path = QStringLiteral("/spr.txt");
    connection->upload(container, path, {}, "over http", QUuid());
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addSecs(300);

    const QString httpsOnly = connection->signUrl(container, path, true, expiry);
    // Only scheme and port change. The query with its signature stays as it was made, so the
    // refusal must come from the protocol rule and not from a spoilt signature.
    QUrl overHttp(httpsOnly, QUrl::StrictMode);
    overHttp.setScheme(QStringLiteral("http"));
    Fetched got = fetch(withPort(overHttp.toString(QUrl::FullyEncoded), m_peer.port), m_peer.caFile);
    QCOMPARE(got.status, 403);
    // The status alone would not do, as an expired or wrongly signed link is answered with 403
    // too. The error name shows that the protocol was the cause.
    QVERIFY2(got.body.contains("AuthorizationProtocolMismatch"), got.body.constData());

    const QString either = connection->signUrl(container, path, false, expiry);
    QVERIFY(!either.contains(QStringLiteral("spr=")));
    // Same blob, same expiry and same address; only the protocol limit is gone. Without this check
    // the refusal above could have had another cause.
    got = fetch(withPort(either, m_peer.port), m_peer.caFile);
    QCOMPARE(got.status, 200);
    QCOMPARE(got.body, QByteArray("over http"));

    connection->delete_(container, QJsonObject{{"Name", path}});
    QVERIFY(connection->removeContainers(container));
}

void TestAzurite::headerInjectionRefused()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    const QString path = QStringLiteral("/inject.txt");
    // Sent as it stands, the text after the line break would become a header of its own. Metadata
    // reaches the request as header values, so the check has to cover them as well as headers set
    // directly.
    const QVariantMap meta{{CloudFileMetaData::EncryptionHeader, QStringLiteral("x\r\nx-ms-meta-evil: 1")}};
    bool refused = false;
    try {
        connection->upload(m_container, path, meta, "data", QUuid());
    } catch (const Exception::InvalidArgument& error) {
        refused = true;
        // The exception names the header whose value was refused, so a caller can tell which piece
        // of metadata is at fault.
        QCOMPARE(error.argument(), QStringLiteral("x-ms-meta-nrencryptioninfo"));
    }
    QVERIFY(refused);
    // Looks on the server as well: the refusal has to come before anything is stored, not after.
    QVERIFY(!exists(*connection, path));
}

QTEST_GUILESS_MAIN(TestAzurite)
#include "tst_azurite.moc"
