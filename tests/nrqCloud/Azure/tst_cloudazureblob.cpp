// The Azure Blob connection's configuration and the requests it makes, checked on a
// scripted server: listing queries and reply reading, container pages, tiers after
// uploads, metadata headers, ranges, deletion, the block-list flow and the archive steps.

#include "azuretestsupport.h"
#include "scriptedhttpserver.h"

#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Info/azureblob.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QMutex>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
namespace E = NRQ::Cloud::Api::Exception;
using NrqTest::ScriptedHttpServer;
using NrqTest::ScriptedReply;

namespace {

// The target is kept as it went over the wire, so the part after the first '?' comes back still
// percent-encoded, and a test can see how a parameter was escaped. A target without '?' gives an
// empty string.
QString queryOf(const NrqTest::RecordedRequest& request)
{
    const int mark = request.target.indexOf('?');
    return mark < 0 ? QString() : QString::fromLatin1(request.target.mid(mark + 1));
}

// The NextMarker element is written only for a marker that is not null. The default argument is
// null, so leaving it out gives a last page with no such element at all, while an empty literal
// would give an empty element.
QByteArray blobsReply(const QByteArray& entries, const QByteArray& nextMarker = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><EnumerationResults ContainerName=\"c\"><Blobs>" + entries
           + "</Blobs>" + (nextMarker.isNull() ? QByteArray() : "<NextMarker>" + nextMarker + "</NextMarker>")
           + "</EnumerationResults>";
}

// Rebuilds the expected text of a block name on its own: part number, bar, MD5 of the part as 32
// hex digits, bar, then '0' up to 64 characters. Part 1 takes 1+1+32+1 = 35 characters and gets 29
// zeros. Even a 20-digit number needs only 54, so the padded text has the same length for any part
// number.
QByteArray blockNameText(quint64 number, const QByteArray& data)
{
    return (QByteArray::number(number) + '|' + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + '|')
        .leftJustified(64, '0');
}

// 64 bytes are 21 groups of three and one byte over, so the Base64 form is 88 characters long and
// ends in "==". The equal length matters because Azure wants block ids of one length within a
// blob.
QByteArray blockName(quint64 number, const QByteArray& data)
{
    return blockNameText(number, data).toBase64();
}

// The name is written as given, without encoding or checking, so that listBlocks() can also put
// names into the reply that do not follow the block name format.
QByteArray blockEntry(const QByteArray& base64Name, int size)
{
    return "<Block><Name>" + base64Name + "</Name><Size>" + QByteArray::number(size) + "</Size></Block>";
}

// Runs the action and turns a thrown E::Operation, or a type derived from it, into its code. 0
// stands for "nothing was thrown"; an exception of another type passes through and fails the test.
template <typename Action>
int codeOf(Action action)
{
    try {
        action();
    } catch (const E::Operation& error) {
        return error.code();
    }
    return 0;
}

// Collects the log lines written while it lives.
class Log
{
public:
    // The list of lines is static and shared by the instances, so it is emptied here; otherwise
    // lines of an earlier test would be counted. It also means that a second Log created while one
    // is alive drops what the first has collected.
    Log() { m_previous = qInstallMessageHandler(&Log::handler); lines().clear(); }
    // Puts back the handler that was active before, so that messages of later tests go to the test
    // log again. While a Log lives, its lines are collected and not passed on.
    ~Log() { qInstallMessageHandler(m_previous); }
    // Returns a copy of the lines that contain the text, case-sensitively. The lock is needed
    // because Qt calls a message handler on whichever thread writes the message.
    QStringList matching(const QString& text) const
    {
        QMutexLocker locker(&mutex());
        return lines().filter(text);
    }

private:
    // Qt takes a plain function pointer as message handler, so this has to be static and has no
    // object to write to. That is why the mutex and the list are statics too.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker locker(&mutex());
        lines().append(text);
    }
    // A static inside the function is created on first use and outlives the Log objects, so a
    // message cannot meet a mutex that is not built yet.
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler m_previous;
};

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the one of the same name ending in
// "_data", which supplies its rows. init() is the exception: it runs before each test function
// and, for one with data, before each row. The declaration order is the order of running, but no
// test relies on what another left behind.
class TestCloudAzureBlob : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void configuration_data();
    void configuration();
    void storageClass_data();
    void storageClass();
    void checkConfigChangesNothing();

    void listingQuery_data();
    void listingQuery();
    void listingReply();
    void listingDatesInAnyLocale();
    void listingUnreadable();
    void containerPages();
    void containerRequests();

    void uploadTier_data();
    void uploadTier();
    void tierRefusedAfterStore();
    void metadataHeaders();
    void rangesAndDownloads();
    void deletion();
    void unsupported();

    void blockIds();
    void devicePartHashesOnlyThePart();
    void commitBodyAndMetadata();
    void listBlocks();
    void checkUploadPart();
    void archiveSteps_data();
    void archiveSteps();

private:
    // This name hides QObject::connect inside the class; a signal connection made in here would
    // have to be written with the QObject:: prefix.
    std::unique_ptr<CloudAzureBlob> connect(const QVariantMap& extra = QVariantMap());

    // Belongs to the test object and is replaced in init(), so it outlives the connections, which
    // are locals of the test functions. Note the two resets: m_server.reset() replaces the server,
    // m_server->reset() keeps it and its port and starts the request record afresh.
    std::unique_ptr<ScriptedHttpServer> m_server;
};

void TestCloudAzureBlob::init()
{
    // A new server for each run, so no queued reply or recorded request carries over. The port can
    // differ from run to run, which is why connect() asks for it at the time of the call.
    m_server.reset(new ScriptedHttpServer);
    // When a check in init() fails, QtTest does not run the test function that follows, so no test
    // goes on without a listening server.
    QVERIFY(m_server->isListening());
}

// Entries in extra go into the scripted account configuration, for example a "StorageClass".
// Connecting sends nothing by itself, so replies may be queued before or after this call;
// checkConfigChangesNothing() would see a stray request in its count of 0.
std::unique_ptr<CloudAzureBlob> TestCloudAzureBlob::connect(const QVariantMap& extra)
{
    return AzureTest::portedConnection(m_server->port(), AzureTest::scriptedConfig(extra));
}

void TestCloudAzureBlob::configuration_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("log"); // a line holding this text; empty: not checked

    // The smallest map the rows start from: the single-key removals below show that user name,
    // password and account id are each required.
    const QVariantMap base{{"CloudType", "AzureBlob"}, {"CloudId", "{7d4b3f5e-1c2a-4b8e-9f00-0a1b2c3d4e5f}"},
                           {"Username", "acct"}, {"Password", "a2V5"}};
    // insert() replaces the value of a key that is already there, so a row can override a base
    // entry as well as add one.
    const auto with = [&base](const QVariantMap& extra) {
        QVariantMap map = base;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    const auto without = [&base](const QString& key) {
        QVariantMap map = base;
        map.remove(key);
        return map;
    };
    // Has a port and a path, so the rows that keep the endpoint show that it is taken over whole
    // and not just by its host.
    const QString stack = QStringLiteral("https://stack.example:8443/blob/");

    QTest::newRow("public default") << base << true << "https://blob.core.windows.net/" << "";
    QTest::newRow("plain http") << with({{"UseSsl", false}}) << true << "http://blob.core.windows.net/" << "";
    // A national cloud has a fixed host, so the endpoint given in the same map is ignored. For the
    // kinds below that keep it, the same value of stack comes back unchanged.
    QTest::newRow("Germany replaces the endpoint")
        << with({{"Type", "Germany"}, {"Endpoint", stack}}) << true << "https://blob.core.cloudapi.de/" << "";
    QTest::newRow("China") << with({{"Type", "China"}}) << true << "https://blob.core.chinacloudapi.cn/" << "";
    QTest::newRow("Government over http")
        << with({{"Type", "Government"}, {"UseSsl", false}}) << true << "http://blob.core.usgovcloudapi.net/" << "";
    QTest::newRow("Public keeps the endpoint") << with({{"Type", "Public"}, {"Endpoint", stack}}) << true << stack
                                               << "";
    // The kind is spelled in lower case here and counts as unknown. That is not an error: the
    // account is accepted and uses the endpoint it was given.
    QTest::newRow("unknown kind keeps the endpoint") << with({{"Type", "public"}, {"Endpoint", stack}}) << true
                                                     << stack << "";
    QTest::newRow("AzureStack with its endpoint") << with({{"Type", "AzureStack"}, {"Endpoint", stack}}) << true
                                                  << stack << "";
    // AzureStack has no host to fall back on, so it is refused without an endpoint. The missing
    // key and the empty value in the next row lead to the same log line.
    QTest::newRow("AzureStack without endpoint") << with({{"Type", "AzureStack"}}) << false << ""
                                                 << "Endpoint for AzureStack account type is empty!";
    QTest::newRow("AzureStack with an empty endpoint") << with({{"Type", "AzureStack"}, {"Endpoint", ""}}) << false
                                                       << "" << "Endpoint for AzureStack account type is empty!";
    // A missing key is refused, whereas a key with an empty value is accepted for the account
    // name, as the last row shows. The check is on the key being there, not on the text being
    // filled.
    QTest::newRow("no account name") << without("Username") << false << "" << "";
    QTest::newRow("no key") << without("Password") << false << "" << "";
    QTest::newRow("no account id") << without("CloudId") << false << "" << "";
    QTest::newRow("empty map") << QVariantMap() << false << "" << "Cloud config is empty";
    // A dot and a slash cannot be part of a single host label, so the account is refused with a
    // log line of its own.
    QTest::newRow("account name that is no host label") << with({{"Username", "evil.example/x"}}) << false << ""
                                                        << "Storage account name is not a valid host name label";
    QTest::newRow("empty account name") << with({{"Username", ""}}) << true << "https://blob.core.windows.net/" << "";
}

void TestCloudAzureBlob::configuration()
{
    QFETCH(QVariantMap, config);
    QFETCH(bool, accepted);
    QFETCH(QString, endpoint);
    QFETCH(QString, log);

    // Has to exist before setConfig() is called, as the lines are written during that call.
    Log lines;
    CloudAzureBlob connection;
    QCOMPARE(connection.setConfig(config), accepted);
    // Endpoint, id and type are compared for accepted maps only; what a refused map leaves in the
    // connection is not fixed by this test.
    if (accepted) {
        QCOMPARE(connection.endpoint().toString(), endpoint);
        QCOMPARE(connection.id(), QUuid(QStringLiteral("{7d4b3f5e-1c2a-4b8e-9f00-0a1b2c3d4e5f}")));
        QCOMPARE(connection.type(), TypeAzureBlob);
    }
    // Exactly one line: the reason must be logged, and not twice.
    if (!log.isEmpty())
        QCOMPARE(lines.matching(log).size(), 1);
    // Checked for refused rows as well: the default endpoint comes from the cloud's description
    // and does not follow the configured one.
    QCOMPARE(connection.defaultEndpoint(), Info::AzureBlob().defaultEndpoint());
}

void TestCloudAzureBlob::storageClass_data()
{
    QTest::addColumn<QVariant>("value"); // invalid: no "StorageClass" key
    // The tier set before the configuration is read. Starting from something other than Default is
    // what tells "kept" from "reset" in the last three rows.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("Hot") << QVariant("Hot") << int(CloudAzureBlob::Default) << int(CloudAzureBlob::Hot);
    QTest::newRow("Cool") << QVariant("Cool") << int(CloudAzureBlob::Default) << int(CloudAzureBlob::Cool);
    QTest::newRow("Archive") << QVariant("Archive") << int(CloudAzureBlob::Default) << int(CloudAzureBlob::Archive);
    QTest::newRow("lower case keeps the tier") << QVariant("hot") << int(CloudAzureBlob::Cool)
                                               << int(CloudAzureBlob::Cool);
    // The text "Default" is not a way back to the default tier: an engine at Hot stays at Hot.
    // Only leaving the key out resets it, as the next row shows with Archive.
    QTest::newRow("Default keeps the tier") << QVariant("Default") << int(CloudAzureBlob::Hot)
                                            << int(CloudAzureBlob::Hot);
    QTest::newRow("absent resets it") << QVariant() << int(CloudAzureBlob::Archive) << int(CloudAzureBlob::Default);
}

// Works on the engine directly, because the test needs to set a tier first and then read the
// configuration over it. The tiers are compared as int, which QtTest can print when they differ.
void TestCloudAzureBlob::storageClass()
{
    QFETCH(QVariant, value);
    QFETCH(int, before);
    QFETCH(int, after);
    CloudAzureBlobPrivate engine;
    QCOMPARE(int(engine.storageClass()), int(CloudAzureBlob::Default));
    engine.setStorageClass(static_cast<CloudAzureBlob::StorageClass>(before));
    QVariantMap config = AzureTest::scriptedConfig();
    // An invalid QVariant means the key is left out altogether, which is a different case from a
    // key with an unknown value.
    if (value.isValid())
        config.insert(QStringLiteral("StorageClass"), value);
    QVERIFY(engine.setConfig(config));
    QCOMPARE(int(engine.storageClass()), after);
}

void TestCloudAzureBlob::checkConfigChangesNothing()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QVariantMap config = AzureTest::scriptedConfig();
    const QVariantMap before = config;
    Log lines;
    // The check answers yes without contacting the service: the map stays as it was, no request is
    // made and one log line says so. The text below has to match that line letter for letter.
    QVERIFY(connection->checkConfig(QStringLiteral("c"), config));
    QCOMPARE(config, before);
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(lines.matching(QStringLiteral("this function dont support... sorry...")).size(), 1);
}

void TestCloudAzureBlob::listingQuery_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("query");
    // The expected queries have their parameters in alphabetical order, and an optional one that
    // is empty is left out. A change in the order of building the query shows up here.
    QTest::newRow("nothing optional") << "" << "" << "" << "comp=list&maxresults=1000&restype=container";
    QTest::newRow("prefix loses one leading slash")
        << "/docs/" << "" << "" << "comp=list&maxresults=1000&prefix=docs%2F&restype=container";
    QTest::newRow("prefix without slash") << "docs/" << "" << "" << "comp=list&maxresults=1000&prefix=docs%2F&restype=container";
    // The prefix is dropped only if it was empty from the start. "/" is not empty, so the
    // parameter stays, and after losing its slash it is sent as "prefix=" with no value.
    QTest::newRow("prefix that is only a slash") << "/" << "" << "" << "comp=list&maxresults=1000&prefix=&restype=container";
    // Traced: "/a+b 100%/" loses its first slash, then '+' becomes %2B, the space %20, '%' %25 and
    // the closing slash %2F. An unescaped '+' could be read as a space by the server and would
    // list another folder.
    QTest::newRow("plus and percent stay text")
        << "/a+b 100%/" << "" << "" << "comp=list&maxresults=1000&prefix=a%2Bb%20100%25%2F&restype=container";
    QTest::newRow("all of them") << "/p/" << "2!12!MDAw" << "/"
                                 << "comp=list&delimiter=%2F&marker=2%2112%21MDAw&maxresults=1000&prefix=p%2F&restype=container";
}

void TestCloudAzureBlob::listingQuery()
{
    QFETCH(QString, prefix);
    QFETCH(QString, marker);
    QFETCH(QString, delimiter);
    QFETCH(QString, query);
    // A page with no entries is enough, as only the request is looked at.
    m_server->enqueue(ScriptedReply(200, blobsReply(QByteArray())));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    connection->listing(QStringLiteral("c"), prefix, marker, delimiter, 1000);
    const NrqTest::RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path(), QByteArray("/c"));
    QCOMPARE(queryOf(request), query);
    // The type is expected on this request although a GET has no body; deletion() expects the same
    // on a DELETE.
    QCOMPARE(request.header("Content-Type"), QByteArray("text/html"));
}

void TestCloudAzureBlob::listingReply()
{
    // Four entries for the reader: a complete blob, a folder prefix, an element of unknown kind,
    // and a blob whose size is no number and whose date has nothing but the zone.
    m_server->enqueue(ScriptedReply(
        200, blobsReply("<Blob><Name>docs/a.txt</Name><Properties><Last-Modified>Mon, 27 Mar 2017 14:05:09 GMT"
                        "</Last-Modified><Etag>0x8D4BCC2E4835CD0</Etag><Content-Length>12</Content-Length>"
                        "</Properties></Blob>"
                        "<BlobPrefix><Name>docs/sub/</Name></BlobPrefix>"
                        "<Other><Name>ignored</Name></Other>"
                        "<Blob><Name>docs/b.txt</Name><Properties><Content-Length>lots</Content-Length>"
                        "<Last-Modified>GMT</Last-Modified></Properties></Blob>",
                        "2!next")));
    m_server->enqueue(ScriptedReply(200, blobsReply(QByteArray())));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QString marker;
    const QJsonArray page = connection->listing(QStringLiteral("c"), QStringLiteral("/docs/"), marker,
                                                QStringLiteral("/"), 10)
                                .array();
    // The unknown element is skipped without disturbing its neighbours, so three of the four
    // entries arrive, in the order of the reply.
    QCOMPARE(page.size(), 3);
    QCOMPARE(marker, QStringLiteral("2!next"));

    const ListingObject blob(page.at(0).toObject());
    QCOMPARE(blob.name(), QStringLiteral("docs/a.txt"));
    QCOMPARE(blob.size(), quint64(12));
    QCOMPARE(blob.eTag(), QByteArray("0x8D4BCC2E4835CD0"));
    QCOMPARE(blob.lastModified(), QDateTime(QDate(2017, 3, 27), QTime(14, 5, 9), Qt::UTC));
    // Two QDateTime values are equal when they mean the same instant, even if one is in local
    // time. The time spec is therefore checked separately.
    QCOMPARE(blob.lastModified().timeSpec(), Qt::UTC);
    // A blob has no "isFolder" key at all, not one set to false; code that asks for the key can
    // rely on that.
    QVERIFY(!page.at(0).toObject().contains(QStringLiteral("isFolder")));

    const QJsonObject prefix = page.at(1).toObject();
    QCOMPARE(prefix.value(QStringLiteral("Name")).toString(), QStringLiteral("docs/sub/"));
    QVERIFY(prefix.value(QStringLiteral("isFolder")).toBool());
    // A folder prefix has no size and no tag. The keys are absent, so that a folder is not taken
    // for a blob of zero bytes.
    QVERIFY(!prefix.contains(QStringLiteral("Size")) && !prefix.contains(QStringLiteral("Etag")));

    // Unreadable values do not reject the page: the size "lots" becomes 0 and the date becomes an
    // invalid QDateTime, while the entry itself is kept.
    const ListingObject odd(page.at(2).toObject());
    QCOMPARE(odd.size(), quint64(0));
    QVERIFY(!odd.lastModified().isValid());

    // A page without a marker ends the paging.
    connection->listing(QStringLiteral("c"), QString(), marker, QString(), 10);
    // The marker is input and output in one: "2!next" from the first page went out with the second
    // request, and the reply without a marker then cleared it. A caller can loop until it is
    // empty.
    QVERIFY(marker.isEmpty());
    QVERIFY(queryOf(m_server->lastRequest()).contains(QStringLiteral("marker=2%21next")));
}

// Guards the parsing of HTTP dates, whose day and month names are English whatever the user's
// locale is. In German "Tue" and "Dec" would be "Di" and "Dez", so a parser using the default
// locale would find no date.
void TestCloudAzureBlob::listingDatesInAnyLocale()
{
    // A default-constructed QLocale is a copy of the current default, taken here so that it can be
    // restored.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    m_server->enqueue(ScriptedReply(
        200, blobsReply("<Blob><Name>a</Name><Properties><Last-Modified>Tue, 05 Dec 2017 09:08:07 GMT"
                        "</Last-Modified></Properties></Blob>")));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QString marker;
    const QJsonArray page = connection->listing(QStringLiteral("c"), QString(), marker, QString(), 10).array();
    // The default locale applies to the whole process, so it is put back before the comparison: a
    // failing QCOMPARE leaves the function at once and later tests would run in German.
    QLocale::setDefault(previous);
    QCOMPARE(ListingObject(page.at(0).toObject()).lastModified(),
             QDateTime(QDate(2017, 12, 5), QTime(9, 8, 7), Qt::UTC));
}

void TestCloudAzureBlob::listingUnreadable()
{
    // The status is 200 but the XML stops with elements still open, so the failure is found in the
    // reading and not in the status.
    m_server->enqueue(ScriptedReply(200, "<EnumerationResults><Blobs>"));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    QString marker = QStringLiteral("kept");
    Log lines;
    bool refused = false;
    try {
        connection->listing(QStringLiteral("c"), QString(), marker, QString(), 10);
    } catch (const E::InvalidData& error) {
        refused = true;
        // The exception carries the body as received, which lets a caller see what could not be
        // read.
        QCOMPARE(error.data(), QByteArray("<EnumerationResults><Blobs>"));
    }
    QVERIFY(refused);
    // The marker is changed only after a page was read completely. A caller can therefore repeat
    // the same page after the error.
    QCOMPARE(marker, QStringLiteral("kept"));
    QCOMPARE(lines.matching(QStringLiteral("error on result content format:")).size(), 1);
}

void TestCloudAzureBlob::containerPages()
{
    // Unlike blobsReply(), this writes the NextMarker element on every page. An empty one, as in
    // the second page below, must end the paging just like a missing one.
    const auto page = [](const QByteArray& names, const QByteArray& next) {
        QByteArray entries;
        for (const QByteArray& name : names.split(','))
            entries += "<Container><Name>" + name + "</Name><Properties/></Container>";
        return "<EnumerationResults><Containers>" + entries + "</Containers><NextMarker>" + next
               + "</NextMarker></EnumerationResults>";
    };
    m_server->enqueue(ScriptedReply(200, page("one,two", "/acct/three")));
    m_server->enqueue(ScriptedReply(200, page("three", "")));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // Here the paging is done inside the call: containers() follows the markers and joins the
    // pages, while listing() returns one page and hands the marker to its caller.
    const QJsonArray all = connection->containers().array();
    QCOMPARE(QJsonDocument(all).toJson(QJsonDocument::Compact),
             QByteArray(R"([{"Name":"one"},{"Name":"two"},{"Name":"three"}])"));
    const QList<NrqTest::RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target, QByteArray("/?comp=list"));
    // The marker contains slashes, which have to arrive as %2F within the query.
    QCOMPARE(requests.at(1).target, QByteArray("/?comp=list&marker=%2Facct%2Fthree"));

    // A service that hands back the same marker again is not followed for ever.
    m_server->reset();
    m_server->setDefaultReply(ScriptedReply(200, page("loop", "again")));
    // Each reply names the marker "again". The first request has none, the second sends "again"
    // and gets it back, and there the loop stops. The page of that second request still counts,
    // hence two entries.
    QCOMPARE(connection->containers().array().size(), 2);
    QCOMPARE(m_server->requestCount(), 2);
}

void TestCloudAzureBlob::containerRequests()
{
    m_server->setDefaultReply(ScriptedReply(201));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // Without a "name" the call returns false and sends nothing. The key is in lower case here,
    // whereas delete_() takes the blob's name from "Name".
    QVERIFY(!connection->createContainers(QJsonObject{{"AccessType", "blob"}}));
    QCOMPARE(m_server->requestCount(), 0);

    QVERIFY(connection->createContainers(QJsonObject{{"name", "pics"}, {"AccessType", "container"}}));
    NrqTest::RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.target, QByteArray("/pics?restype=container"));
    QCOMPARE(request.header("x-ms-blob-public-access"), QByteArray("container"));
    // A PUT without a body still has to state its length as 0.
    QCOMPARE(request.header("Content-Length"), QByteArray("0"));

    // An empty access type means that the header is left out, not sent empty. Azure treats a
    // container created without it as private.
    QVERIFY(connection->createContainers(QJsonObject{{"name", "private"}, {"AccessType", ""}}));
    QVERIFY(!m_server->lastRequest().hasHeader("x-ms-blob-public-access"));

    m_server->reset();
    m_server->enqueue(ScriptedReply(202));
    QVERIFY(connection->removeContainers(QStringLiteral("pics")));
    request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("DELETE"));
    QCOMPARE(request.target, QByteArray("/pics?restype=container"));
    m_server->enqueue(ScriptedReply(404, "<Error><Code>ContainerNotFound</Code><Message>none</Message></Error>"));
    // A refusal by the service is not reported as false but thrown, with the HTTP status as the
    // code.
    QCOMPARE(codeOf([&] { connection->removeContainers(QStringLiteral("pics")); }), 404);
}

void TestCloudAzureBlob::uploadTier_data()
{
    QTest::addColumn<QString>("storageClass");
    QTest::addColumn<QByteArray>("tier"); // empty: no tier request
    QTest::newRow("Default") << "Default" << QByteArray();
    QTest::newRow("Hot") << "Hot" << QByteArray("Hot");
    QTest::newRow("Cool") << "Cool" << QByteArray("Cool");
    QTest::newRow("Archive") << "Archive" << QByteArray("Archive");
}

void TestCloudAzureBlob::uploadTier()
{
    QFETCH(QString, storageClass);
    QFETCH(QByteArray, tier);
    // The first reply answers the storing of the blob, the default reply the tier request after
    // it, if there is one.
    m_server->enqueue(ScriptedReply(201).header("ETag", "\"0x8D5\""));
    m_server->setDefaultReply(ScriptedReply(200));
    std::unique_ptr<CloudAzureBlob> connection = connect({{"StorageClass", storageClass}});

    // Has the characters that would change the meaning of a URL if sent plainly: '%' would begin
    // an escape, '#' a fragment and '?' the query. The slashes stay, as they separate the parts of
    // the path.
    const QString path = QStringLiteral("/dir/100% #1?.txt");
    const QJsonObject record = connection->upload(QStringLiteral("c"), path, {}, QByteArray("hello"), QUuid());
    // The record has the path as the caller gave it, with its leading slash and without escapes;
    // only the request is encoded.
    QCOMPARE(record.value(QStringLiteral("Name")).toString(), path);
    QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), 5.0);
    // The tag is passed on with the quotes the header has, exactly as received.
    QCOMPARE(record.value(QStringLiteral("Etag")).toString(), QStringLiteral("\"0x8D5\""));

    const QList<NrqTest::RecordedRequest> requests = m_server->requests();
    // The tier is set by a request of its own after the upload. The Default tier asks for nothing,
    // so that row must stop at one request.
    QCOMPARE(requests.size(), tier.isEmpty() ? 1 : 2);
    QCOMPARE(requests.at(0).target, QByteArray("/c/dir/100%25%20%231%3F.txt"));
    QCOMPARE(requests.at(0).header("x-ms-blob-type"), QByteArray("BlockBlob"));
    QCOMPARE(requests.at(0).body, QByteArray("hello"));
    if (!tier.isEmpty()) {
        QCOMPARE(requests.at(1).method, QByteArray("PUT"));
        QCOMPARE(requests.at(1).target, QByteArray("/c/dir/100%25%20%231%3F.txt?comp=tier"));
        QCOMPARE(requests.at(1).header("x-ms-access-tier"), tier);
        QCOMPARE(requests.at(1).header("Content-Length"), QByteArray("0"));
    }

    // From a device, an empty body: no length of its own, no tag when the reply has none.
    m_server->reset();
    m_server->setDefaultReply(ScriptedReply(201));
    QSharedPointer<QIODevice> device(new QBuffer());
    device->open(QIODevice::ReadOnly);
    // For the rows with a tier this upload is followed by a tier request as well, which is why the
    // check below looks at request 0 and not at the last one.
    const QJsonObject empty = connection->upload(QStringLiteral("c"), QStringLiteral("/e"), {}, device, 0, QUuid());
    QCOMPARE(empty.value(QStringLiteral("Size")).toDouble(), 0.0);
    // Without an ETag header the key is absent from the record rather than present with an empty
    // value.
    QVERIFY(!empty.contains(QStringLiteral("Etag")));
    QCOMPARE(m_server->requests().at(0).header("Content-Length"), QByteArray("0"));
}

// The blob is stored when the tier request is refused; the upload still reports the
// refusal, as the account's tier setting was not applied.
void TestCloudAzureBlob::tierRefusedAfterStore()
{
    m_server->enqueue(ScriptedReply(201));
    m_server->enqueue(ScriptedReply(
        400, "<Error><Code>BlobAccessTierNotSupportedForAccountType</Code><Message>no</Message></Error>"));
    std::unique_ptr<CloudAzureBlob> connection = connect({{"StorageClass", "Cool"}});
    bool refused = false;
    try {
        connection->upload(QStringLiteral("c"), QStringLiteral("/a"), {}, QByteArray("x"), QUuid());
    } catch (const E::NotSupportedStorageClass&) {
        refused = true;
    }
    QVERIFY(refused);
    // Two requests show that the refusal came from the second step, after the blob had been
    // accepted.
    QCOMPARE(m_server->requestCount(), 2);
}

void TestCloudAzureBlob::metadataHeaders()
{
    CloudAzureBlobPrivate engine;
    // Values of several types: text, an int and a 64-bit number, which all become text in the
    // headers. "Other" is a key without a header and must be left out.
    const QVariantMap meta{{CloudFileMetaData::ContentEncoding, QStringLiteral("gzip")},
                           {CloudFileMetaData::FilePermissions, 420},
                           {CloudFileMetaData::RealSize, qint64(1048576)},
                           {CloudFileMetaData::EncryptionHeader, QStringLiteral("2;10;AES;32;AAEC;1")},
                           {CloudFileMetaData::ContentType, QStringLiteral("text/plain")},
                           {QStringLiteral("Other"), QStringLiteral("not sent")}};
    const CloudAzureBlobPrivate::Headers headers = engine.header(meta);
    // The names are stored with the blob and read back later, so writing and reading must agree on
    // them letter for letter; a changed spelling would make the values of existing blobs
    // unreachable.
    QCOMPARE(headers, (CloudAzureBlobPrivate::Headers{{"Content-Type", "text/plain"},
                                                      {"x-ms-blob-content-encoding", "gzip"},
                                                      {"x-ms-meta-nrencryptioninfo", "2;10;AES;32;AAEC;1"},
                                                      {"x-ms-meta-nrrealsize", "1048576"},
                                                      {"x-ms-meta-nrunixpermissons", "420"}}));
    QVERIFY(engine.header(QVariantMap()).isEmpty());

    // The way back: the four known headers turn into the metadata keys, the others stay under
    // their own names. The names are in lower case here.
    const QVariantMap back = engine.metaDataFromHeader({{"content-encoding", "gzip"},
                                                        {"x-ms-meta-nrrealsize", "1048576"},
                                                        {"x-ms-meta-nrunixpermissons", "420"},
                                                        {"x-ms-meta-nrencryptioninfo", "enc"},
                                                        {"content-length", "7"},
                                                        {"x-ms-access-tier", "Hot"}});
    QCOMPARE(back.value(CloudFileMetaData::ContentEncoding).toString(), QStringLiteral("gzip"));
    QCOMPARE(back.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("1048576"));
    QCOMPARE(back.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
    QCOMPARE(back.value(CloudFileMetaData::EncryptionHeader).toString(), QStringLiteral("enc"));
    QCOMPARE(back.value(QStringLiteral("content-length")).toString(), QStringLiteral("7"));
    QCOMPARE(back.value(QStringLiteral("x-ms-access-tier")).toString(), QStringLiteral("Hot"));
    // Six headers give six entries, so a header that is renamed does not also remain under its old
    // name.
    QCOMPARE(back.size(), 6);
}

void TestCloudAzureBlob::rangesAndDownloads()
{
    m_server->setDefaultReply(ScriptedReply(206, "part").header("x-ms-meta-nrrealsize", "9"));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // The old entry shows that the map is replaced by the headers of the reply, not merged with
    // them.
    QVariantMap meta{{QStringLiteral("stale"), 1}};
    // The second number is not the length but the distance to the last byte. Offset 100 and 99
    // give bytes=100-199, which are 100 bytes, as both ends of an HTTP range are included.
    QCOMPARE(connection->download(QStringLiteral("c"), QStringLiteral("/a"), 100, 99, meta, QUuid()),
             QByteArray("part"));
    QCOMPARE(m_server->lastRequest().header("x-ms-range"), QByteArray("bytes=100-199"));
    // The range travels in the x-ms-range header alone; a Range header beside it would state the
    // same thing twice.
    QVERIFY(!m_server->lastRequest().hasHeader("Range"));
    QVERIFY(!meta.contains(QStringLiteral("stale")));
    QCOMPARE(meta.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("9"));
    // The length is that of the four bytes in this reply, while RealSize is the 9 from the blob's
    // own metadata. The two are independent values.
    QCOMPARE(meta.value(QStringLiteral("content-length")).toString(), QStringLiteral("4"));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    connection->download(QStringLiteral("c"), QStringLiteral("/a"), 0, 99, out, meta, QUuid());
    QCOMPARE(m_server->lastRequest().header("x-ms-range"), QByteArray("bytes=0-99"));
    QCOMPARE(out.data(), QByteArray("part"));

    // A negative range is refused before anything is sent.
    const int before = m_server->requestCount();
    // The code 400 is made on the client side here: the request count does not move, although the
    // default reply would have been 206.
    QCOMPARE(codeOf([&] { connection->download(QStringLiteral("c"), QStringLiteral("/a"), -1, 5, meta, QUuid()); }),
             400);
    QCOMPARE(m_server->requestCount(), before);

    // A failed download leaves the caller's metadata as it was.
    m_server->reset();
    m_server->setDefaultReply(ScriptedReply(404, "<Error><Code>BlobNotFound</Code><Message>gone</Message></Error>"));
    QVariantMap kept{{QStringLiteral("kept"), 1}};
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    bool missing = false;
    try {
        connection->download(QStringLiteral("c"), QStringLiteral("/a"), none, kept, QUuid());
    } catch (const E::NoContent& error) {
        missing = true;
        // The code is the HTTP status and the message is the text of the Message element in the
        // error body.
        QCOMPARE(error.code(), 404);
        QCOMPARE(error.message(), QStringLiteral("gone"));
    }
    QVERIFY(missing);
    QVERIFY(kept.contains(QStringLiteral("kept")));
    // The error body must not end up in the target device, where it would look like file content.
    QCOMPARE(none.data(), QByteArray());
}

void TestCloudAzureBlob::deletion()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    m_server->enqueue(ScriptedReply(202));
    // A name without a leading slash gets one between container and path. The second deletion has
    // its own slash, and it is not doubled.
    QVERIFY(connection->delete_(QStringLiteral("c"), QJsonObject{{"Name", "a/b c.txt"}}));
    QCOMPARE(m_server->lastRequest().method, QByteArray("DELETE"));
    QCOMPARE(m_server->lastRequest().target, QByteArray("/c/a/b%20c.txt"));
    QCOMPARE(m_server->lastRequest().header("Content-Type"), QByteArray("text/html"));
    // Both 202 and 200 count as a successful deletion.
    m_server->enqueue(ScriptedReply(200));
    QVERIFY(connection->delete_(QStringLiteral("c"), QJsonObject{{"Name", "/a/b.txt"}}));
    QCOMPARE(m_server->lastRequest().target, QByteArray("/c/a/b.txt"));
    m_server->enqueue(ScriptedReply(404, "<Error><Code>BlobNotFound</Code><Message>gone</Message></Error>"));
    QCOMPARE(codeOf([&] { connection->delete_(QStringLiteral("c"), QJsonObject{{"Name", "/a/b.txt"}}); }), 404);
}

void TestCloudAzureBlob::unsupported()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    bool refused = false;
    try {
        // Caught by hand because the message is compared too; for the next two calls the exception
        // type is enough.
        connection->setHeader(QStringLiteral("c"), QStringLiteral("/a"), {{"x", "y"}});
    } catch (const E::UnsupportedOperation& error) {
        refused = true;
        QCOMPARE(error.message(), QStringLiteral("Operation is not supported in this cloud"));
    }
    QVERIFY(refused);
    QVERIFY_EXCEPTION_THROWN(connection->header(QStringLiteral("c"), QStringLiteral("/a")), E::UnsupportedOperation);
    // Only the overload for a list of blobs is refused; a single object can be deleted, as
    // deletion() shows.
    QVERIFY_EXCEPTION_THROWN(connection->delete_(QStringLiteral("c"), QJsonArray{QJsonObject{{"Name", "a"}}}),
                             E::UnsupportedOperation);
    // Unlike the calls above, aborting does not throw. It returns quietly and sends nothing, which
    // the request count below covers for the whole test.
    connection->abortMultipartUpload(QStringLiteral("c"), QStringLiteral("/a"), QByteArray("id"));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestCloudAzureBlob::blockIds()
{
    m_server->setDefaultReply(ScriptedReply(201));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    const QByteArray data("block data");
    // The upload id is passed empty: the block's name is made from the part number and the data
    // alone.
    const QByteArray id = connection->uploadMultipart(QStringLiteral("c"), QStringLiteral("/big"), QByteArray(), 1,
                                                      data, QUuid());
    QCOMPARE(id.size(), 88);
    QVERIFY(id.endsWith("=="));
    const QByteArray text = QByteArray::fromBase64(id);
    QCOMPARE(text, blockNameText(1, data));
    // The text for part 1 has 35 characters before the padding, which leaves 29 zeros.
    QVERIFY(text.endsWith('|' + QByteArray(29, '0')));
    const NrqTest::RecordedRequest request = m_server->lastRequest();
    // The id is Base64 and contains '=', perhaps also '+' or '/', so it has to be escaped in the
    // query. The unescaped form is what the call returns.
    QCOMPARE(request.target, "/c/big?blockid=" + QUrl::toPercentEncoding(QString::fromLatin1(id)) + "&comp=block");
    QCOMPARE(request.body, data);

    // With five digits the text before the padding is 5+1+32+1 = 39 characters long, so 25 zeros
    // follow and the total stays 64.
    const QByteArray far = QByteArray::fromBase64(
        connection->uploadMultipart(QStringLiteral("c"), QStringLiteral("/big"), QByteArray(), 12345, data, QUuid()));
    QVERIFY(far.startsWith("12345|"));
    QVERIFY(far.endsWith('|' + QByteArray(25, '0')));
    QCOMPARE(far.size(), 64);

    // Upload ids: the path's digest, the same for every call and container.
    const QByteArray uploadId = connection->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/big"), {});
    QCOMPARE(uploadId, QCryptographicHash::hash("/big", QCryptographicHash::Md5).toBase64());
    // An MD5 digest has 16 bytes, which make 24 characters in Base64.
    QCOMPARE(uploadId.size(), 24);
    // As two containers can share an id, the id alone cannot tell their uploads apart.
    // commitBodyAndMetadata() checks that their metadata is kept apart nevertheless.
    QCOMPARE(connection->beginMultipartUpload(QStringLiteral("other"), QStringLiteral("/big"), {}), uploadId);
}

void TestCloudAzureBlob::devicePartHashesOnlyThePart()
{
    m_server->setDefaultReply(ScriptedReply(201));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    const QByteArray part("the part");
    QSharedPointer<QIODevice> device(new QBuffer());
    // Bytes before and after the part make a wrong start or a missing limit visible: either would
    // change both the digest and the body. The cast is needed as setData() belongs to QBuffer, and
    // it has to happen before the device is opened.
    static_cast<QBuffer*>(device.data())->setData("skip" + part + "and what follows it");
    // Closed devices are opened for reading.
    QVERIFY(device->open(QIODevice::ReadOnly));
    // Moves past "skip". This has to come after open(), which starts the buffer at position 0.
    device->seek(4);
    const QByteArray id = connection->uploadMultipart(QStringLiteral("c"), QStringLiteral("/d"), QByteArray(), 2,
                                                      device, part.size(), QUuid());
    QCOMPARE(id, blockName(2, part));
    // The overload for a byte array must give the same name for the same number and content, so a
    // part may come from either source.
    QCOMPARE(id, connection->uploadMultipart(QStringLiteral("c"), QStringLiteral("/d"), QByteArray(), 2, part, QUuid()));
    QCOMPARE(m_server->requests().at(0).body, part);

    // A file in a directory that does not exist cannot be opened, which leads into the error path
    // of a device that is still closed.
    QSharedPointer<QIODevice> unopenable(new QFile(QStringLiteral("/nonexistent/nrq-part")));
    Log lines;
    QVERIFY_EXCEPTION_THROWN(connection->uploadMultipart(QStringLiteral("c"), QStringLiteral("/d"), QByteArray(), 3,
                                                         unopenable, 4, QUuid()),
                             E::InvalidData);
    QCOMPARE(lines.matching(QStringLiteral("Error on open data stream... for multipart upload")).size(), 1);
    // The two requests are those of the uploads above; the failed one did not reach the server.
    QCOMPARE(m_server->requestCount(), 2);
}

void TestCloudAzureBlob::commitBodyAndMetadata()
{
    m_server->setDefaultReply(ScriptedReply(201));
    std::unique_ptr<CloudAzureBlob> connection = connect({{"StorageClass", "Cool"}});
    const QVariantMap meta{{CloudFileMetaData::RealSize, 77}, {CloudFileMetaData::ContentType, "text/plain"}};
    const QByteArray id = connection->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/m"), meta);
    // An upload of the same path to another container parks metadata of its own.
    connection->beginMultipartUpload(QStringLiteral("other"), QStringLiteral("/m"),
                                     {{CloudFileMetaData::RealSize, 99}});
    // Beginning an upload only stores the metadata in the connection. It is sent with the commit.
    QCOMPARE(m_server->requestCount(), 0);

    // The pairs are given as 2, then 1, and the body below keeps that order: the part numbers are
    // not used for sorting. Azure joins the blocks in the order of the list, so the caller has to
    // supply it correctly.
    const QJsonObject result = connection->endMultipartUpload(
        QStringLiteral("c"), QStringLiteral("/m"), id, {qMakePair(quint64(2), QByteArray("Mg==")), qMakePair(quint64(1), QByteArray("MQ=="))});
    // The size is reported as 0, as the commit is given block names but no lengths.
    QCOMPARE(QJsonDocument(result).toJson(QJsonDocument::Compact), QByteArray(R"({"Name":"/m","Size":0})"));
    QList<NrqTest::RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).target, QByteArray("/c/m?comp=blocklist"));
    // The names go into the list in their Base64 form, unchanged. The comparison is exact and
    // includes the line break after the root element.
    QCOMPARE(requests.at(0).body, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                             "<BlockList><Latest>Mg==</Latest><Latest>MQ==</Latest></BlockList>\n"));
    QCOMPARE(requests.at(0).header("x-ms-meta-nrrealsize"), QByteArray("77"));
    // The body of this request is the XML list, so Content-Type would describe the list. The type
    // of the finished blob therefore goes into its own x-ms-blob-content-type header.
    QCOMPARE(requests.at(0).header("x-ms-blob-content-type"), QByteArray("text/plain"));
    QVERIFY(requests.at(0).header("Content-Type") != QByteArray("text/plain"));
    QCOMPARE(requests.at(1).target, QByteArray("/c/m?comp=tier"));
    QCOMPARE(requests.at(1).header("x-ms-access-tier"), QByteArray("Cool"));

    // The commit took its entry; a second commit of that path sends no metadata,
    // while the other container's upload keeps its own.
    m_server->reset();
    m_server->setDefaultReply(ScriptedReply(201));
    connection->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/m"), id, {qMakePair(quint64(1), QByteArray("MQ=="))});
    QVERIFY(!m_server->requests().at(0).hasHeader("x-ms-meta-nrrealsize"));
    connection->endMultipartUpload(QStringLiteral("other"), QStringLiteral("/m"), id, {qMakePair(quint64(1), QByteArray("MQ=="))});
    // With the Cool tier each commit makes two requests: 0 and 1 belong to the first, so the block
    // list of the other container is number 2. The same id is passed for both, so it is the
    // container that picks the right metadata.
    QCOMPARE(m_server->requests().at(2).header("x-ms-meta-nrrealsize"), QByteArray("99"));

    // A failed commit keeps the metadata for the next attempt.
    connection->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/m"), meta);
    m_server->reset();
    m_server->enqueue(ScriptedReply(400, "<Error><Code>InvalidBlockList</Code><Message>no</Message></Error>"));
    QCOMPARE(codeOf([&] {
                 connection->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/m"), id,
                                                {qMakePair(quint64(1), QByteArray("MQ=="))});
             }),
             400);
    m_server->setDefaultReply(ScriptedReply(201));
    connection->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/m"), id, {qMakePair(quint64(1), QByteArray("MQ=="))});
    // The refused commit made one request and no tier request after it, so the repeated block list
    // is number 1. Its header shows that the metadata was still there.
    QCOMPARE(m_server->requests().at(1).header("x-ms-meta-nrrealsize"), QByteArray("77"));
}

void TestCloudAzureBlob::listBlocks()
{
    const QByteArray one("first part");
    const QByteArray two("second part");
    // One block is committed and one is not, and both must be returned. The four further names
    // break the format in different ways: no bars, a digest that is not hex, a number that is
    // none, and text that was not encoded like the others.
    const QByteArray reply = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BlockList><CommittedBlocks>"
                             + blockEntry(blockName(2, two), two.size()) + "</CommittedBlocks><UncommittedBlocks>"
                             + blockEntry(blockName(1, one), one.size())
                             + blockEntry(QByteArray("no bars here").leftJustified(64, '0').toBase64(), 3)
                             + blockEntry(QByteArray("3|not-hex|").leftJustified(64, '0').toBase64(), 3)
                             + blockEntry(QByteArray("x|").leftJustified(64, '0').toBase64(), 3)
                             + blockEntry(QByteArray("only-one-field"), 3)
                             + "</UncommittedBlocks></BlockList>";
    m_server->enqueue(ScriptedReply(200, reply));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // Starts at a value other than 0 to show that the call sets it: one reply holds the complete
    // list, so there is no next page.
    quint64 marker = 9;
    const QJsonArray parts =
        connection->listPartsMultipart(QStringLiteral("c"), QStringLiteral("/big"), QByteArray("id"), marker);
    QCOMPARE(marker, quint64(0));
    QCOMPARE(m_server->lastRequest().target, QByteArray("/c/big?blocklisttype=all&comp=blocklist"));
    // Names that do not fit the format are skipped without an error, so blocks written by another
    // program do not stop an upload from being resumed.
    QCOMPARE(parts.size(), 2);
    const MultipartListPartObject committed(parts.at(0).toObject());
    QCOMPARE(committed.partNumber(), quint64(2));
    QCOMPARE(committed.size(), quint64(two.size()));
    // The block list has only names and sizes. The digest is read out of the name, which is the
    // reason for writing it in there.
    QCOMPARE(committed.eTag(), QCryptographicHash::hash(two, QCryptographicHash::Md5).toHex());
    // The parts come in the order of the reply, committed blocks first, and are not sorted by
    // number.
    QCOMPARE(MultipartListPartObject(parts.at(1).toObject()).partNumber(), quint64(1));

    // Nothing stored at the path: the upload starts over.
    m_server->enqueue(ScriptedReply(404, "<Error><Code>BlobNotFound</Code><Message>none</Message></Error>"));
    // Here a 404 is an empty list and not an exception, unlike in deletion(): there are simply no
    // parts to reuse.
    QCOMPARE(connection->listPartsMultipart(QStringLiteral("c"), QStringLiteral("/big"), QByteArray(), marker).size(), 0);
    m_server->enqueue(ScriptedReply(200, "<BlockList>"));
    // A reply that cannot be read still throws. Taking it for an empty list would hide the error.
    QVERIFY_EXCEPTION_THROWN(
        connection->listPartsMultipart(QStringLiteral("c"), QStringLiteral("/big"), QByteArray(), marker), E::InvalidData);
}

void TestCloudAzureBlob::checkUploadPart()
{
    std::unique_ptr<CloudAzureBlob> connection = connect();
    const QByteArray data("part three");
    // Makes an entry in the form listPartsMultipart() returns, with the digest as hex. The size is
    // separate from the content so that a row can state its own.
    const auto listed = [](quint64 number, const QByteArray& content, qint64 size) {
        MultipartListPartObject part;
        part.setPartNumber(number);
        part.setEtag(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        part.setSize(static_cast<quint64>(size));
        return part.json();
    };
    const QJsonArray parts{listed(2, "other", 5), listed(3, data, data.size()), listed(3, "later", 5)};

    const QPair<bool, QByteArray> held = connection->checkUploadPart(3, parts, data);
    QVERIFY(held.first);
    // A part that is already stored yields the name it was uploaded under, which the caller can
    // put into the commit without sending the data again.
    QCOMPARE(held.second, blockName(3, data));
    // Same length, ten characters, but another digest; in the next line the length differs as
    // well. Either way the part counts as not stored and the name is empty.
    QCOMPARE(connection->checkUploadPart(3, parts, QByteArray("part thrEE")), qMakePair(false, QByteArray()));
    QCOMPARE(connection->checkUploadPart(3, parts, QByteArray("part three!")), qMakePair(false, QByteArray()));
    QCOMPARE(connection->checkUploadPart(4, parts, data), qMakePair(false, QByteArray()));
    // Only the first entry of a number counts.
    QCOMPARE(connection->checkUploadPart(3, QJsonArray{listed(3, "later", 5), parts.at(1)}, data),
             qMakePair(false, QByteArray()));

    // A device: only the part's bytes from its position count, and the position is kept.
    QSharedPointer<QIODevice> device(new QBuffer());
    static_cast<QBuffer*>(device.data())->setData("xx" + data + "more");
    device->open(QIODevice::ReadOnly);
    device->seek(2);
    // Reads ten bytes from position 2, so "xx" and "more" must not enter the digest. The result
    // has to equal that of the byte array.
    QCOMPARE(connection->checkUploadPart(3, parts, device, data.size()), held);
    // The position is restored because the caller may go on to upload the part from the same
    // device.
    QCOMPARE(device->pos(), qint64(2));
    // The answer comes from the given list alone; no call here contacts the service.
    QCOMPARE(m_server->requestCount(), 0);
}

void TestCloudAzureBlob::archiveSteps_data()
{
    QTest::addColumn<QByteArray>("tier"); // null: no header
    QTest::addColumn<bool>("ready");
    QTest::newRow("Archive") << QByteArray("Archive") << false;
    QTest::newRow("Hot") << QByteArray("Hot") << true;
    QTest::newRow("Cool") << QByteArray("Cool") << true;
    // The comparison is case-sensitive: only the exact text "Archive" marks a blob as not ready,
    // and any other value in these rows counts as ready.
    QTest::newRow("lower case") << QByteArray("archive") << true;
    QTest::newRow("no header") << QByteArray() << true;
}

void TestCloudAzureBlob::archiveSteps()
{
    QFETCH(QByteArray, tier);
    QFETCH(bool, ready);
    ScriptedReply head(200);
    // The null array leaves the header out completely, which is the case of a service that does
    // not report a tier.
    if (!tier.isNull())
        head.header("x-ms-access-tier", tier);
    m_server->enqueue(head);
    m_server->setDefaultReply(ScriptedReply(202));
    std::unique_ptr<CloudAzureBlob> connection = connect();
    // The steps are called through the interface, the way code that does not know the kind of
    // cloud would reach them.
    IArchive& archive = *connection;
    QCOMPARE(archive.checkReadyForDownload(QStringLiteral("c"), QStringLiteral("/a")), ready);
    QCOMPARE(m_server->lastRequest().method, QByteArray("HEAD"));

    // The object names 9 days and a "Bulk" tier, yet the request asks for Hot.
    archive.prepareForDownload(QStringLiteral("c"), QStringLiteral("/a"), QJsonObject{{"Days", 9}, {"Tier", "Bulk"}});
    QCOMPARE(m_server->lastRequest().target, QByteArray("/c/a?comp=tier"));
    QCOMPARE(m_server->lastRequest().header("x-ms-access-tier"), QByteArray("Hot"));
    // Back to the archive even on an account whose own tier is Default.
    archive.finalizeDownloaded(QStringLiteral("c"), QStringLiteral("/a"));
    QCOMPARE(m_server->lastRequest().header("x-ms-access-tier"), QByteArray("Archive"));
    // One HEAD and two tier requests: each step costs exactly one request, and preparing does not
    // check the state again.
    QCOMPARE(m_server->requestCount(), 3);
}

// Runs the tests with a QCoreApplication, so there is an event loop for the network but no need
// for a display. The .moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudAzureBlob)
#include "tst_cloudazureblob.moc"
