// Buckets and object listings of the Google connection: creation with its configuration,
// removal answered with 204, the bucket list, and listing pages with their markers.

#include "googlefixture.h"

#include "Foundation/Records/listingobject.h"

using namespace NrqTest;

namespace {

// Status 200 is fixed, so when a test gets an exception from one of these replies, the cause is
// the body and not the status.
ScriptedReply xmlReply(const QByteArray& body)
{
    return ScriptedReply(200, body).header("Content-Type", "application/xml");
}

// Wraps the inner elements in a well-formed ListBucketResult. Tests that need a foreign root or
// broken XML can't use it and pass their text straight to xmlReply.
QByteArray listing(const QByteArray& inner)
{
    return "<?xml version='1.0' encoding='UTF-8'?><ListBucketResult><Name>photos-bucket</Name>" + inner
           + "</ListBucketResult>";
}

} // namespace

// Each test builds its own fixture, so buckets, injected replies and recorded calls start fresh.
// Replies are injected before the connection call that is to receive them. Afterwards a test looks
// at the returned value or exception, at the request the service recorded, or at both.
class TestGoogleBuckets : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test functions, so they don't run in a process
    // that was not set up.
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }

    // Region becomes LocationConstraint and StorageType becomes StorageClass. The test looks at
    // both ends: the values the service stored, and the exact bytes sent. A change of element
    // order, of the quotes in the XML declaration or of the final newline breaks the body
    // comparison.
    void createWithLocationAndClass()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QVERIFY(connection->createContainers(
            {{"Name", "new-bucket"}, {"Region", "europe-west3"}, {"StorageType", "NEARLINE"}}));
        QCOMPARE(fixture.service.bucket("new-bucket").location, QByteArray("europe-west3"));
        QCOMPARE(fixture.service.bucket("new-bucket").storageClass, QByteArray("NEARLINE"));
        // value(0) yields a default-constructed entry when no such call was recorded, so a missing
        // request shows up as a failed comparison and not as an out-of-range access.
        const RecordedRequest sent = fixture.service.calls("create-bucket").value(0).request;
        QCOMPARE(sent.target, QByteArray("/new-bucket/"));
        QCOMPARE(sent.body, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CreateBucketConfiguration>"
                                       "<LocationConstraint>europe-west3</LocationConstraint>"
                                       "<StorageClass>NEARLINE</StorageClass></CreateBucketConfiguration>\n"));
    }

    // An empty parameter is not a missing one. Here Region and StorageType are present with empty
    // values, and creation goes ahead with two empty elements in the body. Leaving the key out
    // stops the call, as the next test shows.
    void createWithEmptyParameters()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        QVERIFY(connection->createContainers({{"Name", "plain"}, {"Region", ""}, {"StorageType", ""}}));
        const RecordedRequest sent = fixture.service.calls("create-bucket").value(0).request;
        QVERIFY2(sent.body.contains("<LocationConstraint></LocationConstraint><StorageClass></StorageClass>"),
                 sent.body.constData());
        QCOMPARE(sent.header("x-goog-project-id"), QByteArray(GoogleFixture::Project));
    }

    // StorageType is missing, so the call returns false and does not throw. The request count of 0
    // covers connecting as well: with the HMAC configuration nothing has reached the server by
    // this point.
    void createWithoutAllParametersSendsNothing()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QVERIFY(!connection->createContainers({{"Name", "new-bucket"}, {"Region", "US"}}));
        QCOMPARE(fixture.service.server().requestCount(), 0);
        // The text has to match the library's log line letter for letter, its spelling included,
        // so the two must change together.
        QCOMPARE(GoogleLog::matching(QStringLiteral("Don't valide input params")).size(), 1);
    }

    // The name is that of the bucket the fixture already provides. All three parameters are given,
    // so the call is not turned away for its input. A taken name throws, while incomplete
    // parameters just return false.
    void createTakenName()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const Thrown thrown = thrownBy([&] {
            connection->createContainers({{"Name", GoogleFixture::Bucket}, {"Region", "US"}, {"StorageType", "STANDARD"}});
        });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidContainerName"));
    }

    // The error mapping turns a 204 into a NoContent exception. For a removal that status means
    // success, so the caller must get true and see no exception.
    void removalAnsweredWith204IsDone()
    {
        GoogleFixture fixture;
        fixture.service.addBucket("empty-bucket");
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QVERIFY(connection->removeContainers(QStringLiteral("empty-bucket")));
        QVERIFY(!fixture.service.hasBucket("empty-bucket"));
        QCOMPARE(fixture.service.calls("delete-bucket").value(0).request.target, QByteArray("/empty-bucket/"));
    }

    void removalRefusals()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        // This object is what makes the bucket non-empty. Without it the removal below would go
        // through, as it does in the test above.
        connection->upload(QString::fromLatin1(GoogleFixture::Bucket), QStringLiteral("/keep"), {}, "x", QUuid());
        const Thrown notEmpty = thrownBy([&] { connection->removeContainers(QString::fromLatin1(GoogleFixture::Bucket)); });
        QCOMPARE(notEmpty.cls, QStringLiteral("Exception::Operation"));
        // The status survives as the code of the general Operation exception, so a caller can
        // still tell this conflict from other failures.
        QCOMPARE(notEmpty.code, 409);
        QVERIFY(fixture.service.hasBucket(GoogleFixture::Bucket));
        QCOMPARE(thrownBy([&] { connection->removeContainers(QStringLiteral("never-there")); }).cls,
                 QStringLiteral("Exception::ContainerDoesNotExist"));
    }

    // The three buckets cover a normal date, a text that is no date and no date at all. The date
    // is passed on as plain text: "yesterday" stays as it is, and gamma gets an empty string, so
    // the key is present for all three. The unknown Other element between the buckets is skipped
    // and does not end the list.
    void bucketList()
    {
        GoogleFixture fixture;
        fixture.service.inject(
            "list-buckets",
            xmlReply("<?xml version='1.0' encoding='UTF-8'?><ListAllMyBucketsResult><Buckets>"
                     "<Bucket><Name>alpha</Name><CreationDate>2026-01-02T03:04:05.000Z</CreationDate></Bucket>"
                     "<Other/><Bucket><Name>beta</Name><CreationDate>yesterday</CreationDate></Bucket>"
                     "<Bucket><Name>gamma</Name></Bucket></Buckets></ListAllMyBucketsResult>"));
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const QJsonArray buckets = connection->containers().array();
        // QJsonObject keeps its keys sorted, which is why CreationDate comes before Name and the
        // compact text can be compared as a whole.
        QCOMPARE(QJsonDocument(buckets).toJson(QJsonDocument::Compact),
                 QByteArray("[{\"CreationDate\":\"2026-01-02T03:04:05.000Z\",\"Name\":\"alpha\"},"
                            "{\"CreationDate\":\"yesterday\",\"Name\":\"beta\"},{\"CreationDate\":\"\",\"Name\":\"gamma\"}]"));
        QCOMPARE(fixture.service.calls("list-buckets").value(0).request.target, QByteArray("/"));
    }

    // The two injected replies are used up in order, one per containers() call. An empty root is a
    // valid empty list, while XML that breaks off throws InvalidData, keeps the raw reply in the
    // exception and logs one line.
    void bucketListOfOtherShapes()
    {
        GoogleFixture fixture;
        fixture.service.inject("list-buckets", xmlReply("<ListAllMyBucketsResult/>"));
        fixture.service.inject("list-buckets", xmlReply("<ListAllMyBucketsResult><Buckets>"));
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QCOMPARE(connection->containers().array().size(), 0);
        const Thrown broken = thrownBy([&] { connection->containers(); });
        QCOMPARE(broken.cls, QStringLiteral("Exception::InvalidData"));
        QCOMPARE(broken.data, QByteArray("<ListAllMyBucketsResult><Buckets>"));
        QCOMPARE(GoogleLog::matching(QStringLiteral("error on result content format:")).size(), 1);
    }

    // The expected queries list their parameters in alphabetical order. An empty marker or
    // delimiter is left out, but prefix is sent even when empty. One leading slash is taken off
    // the prefix: "//a" becomes "/a" and is sent as %2Fa. A percent sign in the text is itself
    // escaped, so "%41" goes out as %2541 and can't be read back as "A".
    void listingQuery_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("only size and prefix") << "" << "" << "" << QByteArray("max-keys=1000&prefix=");
        QTest::newRow("rooted prefix") << "/docs/" << "" << "/" << QByteArray("delimiter=%2F&max-keys=1000&prefix=docs%2F");
        QTest::newRow("one root removed") << "//a" << "" << "" << QByteArray("max-keys=1000&prefix=%2Fa");
        QTest::newRow("prefix as is") << "docs" << "docs/a b+c" << "" << QByteArray("marker=docs%2Fa%20b%2Bc&max-keys=1000&prefix=docs");
        QTest::newRow("escapes of the text") << "%41&x=y" << "" << "" << QByteArray("max-keys=1000&prefix=%2541%26x%3Dy");
    }

    void listingQuery()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, marker);
        QFETCH(QString, delimiter);
        QFETCH(QByteArray, query);
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        // The marker is both input and output: its value goes into the query, and listing() may
        // overwrite it for the next page.
        connection->listing(QString::fromLatin1(GoogleFixture::Bucket), prefix, marker, delimiter, 1000);
        QCOMPARE(fixture.service.calls("list").value(0).request.target, "/photos-bucket/?" + query);
        QVERIFY2(fixture.service.refusals().isEmpty(), qPrintable(fixture.service.refusals().join('\n')));
    }

    // Three objects and one common prefix give four entries. Object names gain a leading slash, so
    // docs/a.txt becomes /docs/a.txt, while "/b" already has one and gets no second.
    void listingEntries()
    {
        GoogleFixture fixture;
        fixture.service.inject(
            "list", xmlReply(listing("<IsTruncated>false</IsTruncated>"
                                     "<CommonPrefixes><Prefix>docs/sub/</Prefix></CommonPrefixes>"
                                     "<Contents><Key>docs/a.txt</Key><LastModified>2026-03-05T07:04:09.123Z</LastModified>"
                                     "<ETag>\"0cc175b9c0f1b6a831c399e269772661\"</ETag><Size>1</Size></Contents>"
                                     "<Contents><Key>/b</Key><Size></Size></Contents>"
                                     "<Contents><Key>c</Key><Size>many</Size></Contents>")));
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        // The marker starts with a value, so finding it null afterwards proves that listing()
        // reset it at the end of a complete listing.
        QString marker = QStringLiteral("old");
        const QJsonArray entries =
            connection->listing(QString::fromLatin1(GoogleFixture::Bucket), QString(), marker, QString(), 10).array();
        QVERIFY(marker.isNull());
        QCOMPARE(entries.size(), 4);
        const QJsonObject first = entries.at(0).toObject();
        QCOMPARE(first.value("Name").toString(), QStringLiteral("/docs/a.txt"));
        QCOMPARE(first.value("Size").toDouble(), 1.0);
        QCOMPARE(first.value("Etag").toString(), QStringLiteral("\"0cc175b9c0f1b6a831c399e269772661\""));
        // The record keeps whole seconds.
        QCOMPARE(NRQ::Cloud::Api::ListingObject(first).lastModified(),
                 QDateTime(QDate(2026, 3, 5), QTime(7, 4, 9), Qt::UTC));
        QCOMPARE(entries.at(1).toObject().value("Name").toString(), QStringLiteral("/b"));
        // An empty Size leaves the key out of the entry, while the unreadable "many" in the next
        // one is stored as 0. A reader of these entries has to allow for a missing Size.
        QVERIFY(!entries.at(1).toObject().contains("Size"));
        QCOMPARE(entries.at(2).toObject().value("Size").toDouble(), 0.0);
        // Folders after the objects, named as the reply has them.
        QCOMPARE(entries.at(3).toObject().value("Name").toString(), QStringLiteral("docs/sub/"));
        QVERIFY(entries.at(3).toObject().value("isFolder").toBool());
    }

    // With no NextMarker on a truncated page, the marker becomes the greater of the last key and
    // the last prefix. "b/z" sorts after "a/", so the key wins; "a" sorts before "b/", so the
    // prefix wins. The flag is matched by case: "True" does not count as truncated, and its
    // NextMarker k2 is ignored.
    void listingMarkers_data()
    {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("nullMarker");
        QTest::newRow("next marker") << QByteArray("<IsTruncated>true</IsTruncated><NextMarker>k2</NextMarker>"
                                                   "<Contents><Key>k1</Key></Contents>")
                                     << "k2" << false;
        QTest::newRow("truncated flag in capitals") << QByteArray("<IsTruncated>True</IsTruncated><NextMarker>k2</NextMarker>")
                                                    << "" << true;
        QTest::newRow("complete") << QByteArray("<IsTruncated>false</IsTruncated>") << "" << true;
        // A truncated page naming no next marker continues after its last entry, never ends the listing.
        QTest::newRow("truncated without next marker, key last")
            << QByteArray("<IsTruncated>true</IsTruncated><Contents><Key>b/z</Key></Contents>"
                          "<CommonPrefixes><Prefix>a/</Prefix></CommonPrefixes>")
            << "b/z" << false;
        QTest::newRow("truncated without next marker, prefix last")
            << QByteArray("<IsTruncated>true</IsTruncated><Contents><Key>a</Key></Contents>"
                          "<CommonPrefixes><Prefix>b/</Prefix></CommonPrefixes>")
            << "b/" << false;
    }

    void listingMarkers()
    {
        QFETCH(QByteArray, inner);
        QFETCH(QString, marker);
        QFETCH(bool, nullMarker);
        GoogleFixture fixture;
        fixture.service.inject("list", xmlReply(listing(inner)));
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QString got = QStringLiteral("start");
        connection->listing(QString::fromLatin1(GoogleFixture::Bucket), QString(), got, QString(), 1);
        QCOMPARE(got, marker);
        // QString compares a null and an empty string as equal, so the null state needs its own
        // check. Null is what tells the caller that there are no more pages.
        QCOMPARE(got.isNull(), nullMarker);
    }

    // A foreign root is readable XML without a listing: its IsTruncated is ignored, the result is
    // empty and the marker becomes null. Broken XML throws instead and leaves the marker alone, so
    // the caller can ask for the same page again.
    void listingOfOtherShapes()
    {
        GoogleFixture fixture;
        fixture.service.inject("list", xmlReply("<Other><IsTruncated>true</IsTruncated></Other>"));
        fixture.service.inject("list", xmlReply("<ListBucketResult><Contents>"));
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QString marker = QStringLiteral("m");
        QCOMPARE(connection->listing(QStringLiteral("photos-bucket"), QString(), marker, QString(), 5).array().size(), 0);
        QVERIFY(marker.isNull());
        marker = QStringLiteral("kept");
        QCOMPARE(thrownBy([&] { connection->listing(QStringLiteral("photos-bucket"), QString(), marker, QString(), 5); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        QCOMPARE(marker, QStringLiteral("kept"));
    }

    // Nothing is injected here, so the exception comes from the service's own answer for an
    // unknown bucket, this time with the installed application's authorization.
    void listingOfAMissingBucket()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.installedConfig());
        QVERIFY(connection);
        QString marker;
        QCOMPARE(thrownBy([&] { connection->listing(QStringLiteral("absent"), QString(), marker, QString(), 5); }).cls,
                 QStringLiteral("Exception::ContainerDoesNotExist"));
    }
};

// The guiless main creates a QCoreApplication, which gives the network code its event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestGoogleBuckets)
#include "tst_googlebuckets.moc"
