// Multipart uploads of the Google connection as one resumable upload: ranges and granules,
// bytes held back between parts, 308 replies that keep fewer bytes than were sent,
// failures that leave the upload as it was, the end, abort and a restart.

#include "googlefixture.h"
#include "onewaydevice.h"

#include "Google/googleresumablesessions.h"
#include "Google/resumeincomplete.h"

#include <QBuffer>
#include <QRandomGenerator>

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStorage;
using NRQ::Cloud::Api::GoogleResumableSessions;

namespace {

const QString Bucket = QString::fromLatin1(GoogleFixture::Bucket);
// 256 KiB: every chunk that is not the last of an upload must be a multiple of this size.
constexpr qint64 Granule = 262144;

// The same size and seed give the same bytes each time, so a test can rebuild the expected data
// instead of keeping it. Different seeds keep parts apart, so swapped or repeated parts show up in
// a comparison.
QByteArray pattern(qint64 size, quint32 seed = 1)
{
    // The buffer may start uninitialized because the loop writes every byte. The size has to fit
    // an int.
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(generator.generate() & 0xff);
    return data;
}

// The order of steps matters: QBuffer ignores setData() once it is open, and it can seek only
// after opening. A start above zero places the part inside a larger device.
QSharedPointer<QIODevice> bufferOf(const QByteArray& data, qint64 start = 0)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(start);
    return buffer;
}

// What one chunk request claimed in its Content-Range and how many body bytes it really carried.
// Tests compare the two separately.
struct Sent
{
    QByteArray range;
    qint64 size;
};

// Requests are listed in order of arrival, including those the service refused or kept only in
// part, so a repeated chunk appears twice.
QList<Sent> chunks(const GoogleFakeService& service)
{
    QList<Sent> list;
    for (const GoogleFakeService::Call& call : service.calls("resumable-chunk"))
        list.append({call.request.header("Content-Range"), call.request.body.size()});
    return list;
}

QByteArrayList ranges(const GoogleFakeService& service)
{
    QByteArrayList list;
    for (const Sent& sent : chunks(service))
        list << sent.range;
    return list;
}

} // namespace

// Each test begins an upload, sends parts and ends or aborts it, then compares the ranges seen by
// the fake service and the stored object with the source data. The connection sends whole granules
// and holds the rest until the next part or the end. That state lives in the process-wide
// GoogleResumableSessions under the upload id, so tests look there to see what survives a failure.
// init() and cleanup() give every test a new service and connection.
class TestGoogleResumable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }

    void init()
    {
        m_fixture.reset(new GoogleFixture);
        m_connection = GoogleFixture::connect(m_fixture->hmacConfig());
        QVERIFY(m_connection);
    }

    void cleanup()
    {
        // The service's reasons for refusing requests are printed only for a failed test, and
        // before the fixture that holds them is destroyed.
        if (QTest::currentTestFailed())
            qWarning("%s", qPrintable(m_fixture->service.refusals().join(QLatin1Char('\n'))));
        // The connection goes first because it talks to the service inside the fixture.
        m_connection.reset();
        m_fixture.reset();
    }

    void workedExample()
    {
        // The total is 5242880 + 5242880 + 1000000. The first two parts are 20 granules each and
        // go out whole. The third goes out as 3 granules, 786432 bytes, and 213568 bytes wait for
        // the end.
        const QByteArray data = pattern(11485760);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/big.bin"), {});
        QVERIFY(!id.isEmpty());
        const qint64 sizes[] = {5242880, 5242880, 1000000};
        qint64 offset = 0;
        quint64 number = 1;
        for (const qint64 size : sizes) {
            m_connection->uploadMultipart(Bucket, QStringLiteral("/big.bin"), id, number++,
                                          data.mid(static_cast<int>(offset), static_cast<int>(size)), QUuid());
            offset += size;
        }
        const QJsonObject result = m_connection->endMultipartUpload(Bucket, QStringLiteral("/big.bin"), id, {});
        QCOMPARE(ranges(m_fixture->service),
                 (QByteArrayList{"bytes 0-5242879/*", "bytes 5242880-10485759/*", "bytes 10485760-11272191/*",
                                 "bytes 11272192-11485759/11485760"}));
        QCOMPARE(chunks(m_fixture->service).at(2).size, 786432);
        QCOMPARE(chunks(m_fixture->service).at(3).size, 213568);
        QCOMPARE(result.value("Size").toDouble(), 11485760.0);
        // The result keeps the leading slash of the caller's name, while the service stores the
        // object without it.
        QCOMPARE(result.value("Name").toString(), QStringLiteral("/big.bin"));
        QCOMPARE(result.value("Etag").toString(), m_fixture->service.object(GoogleFixture::Bucket, "big.bin").etag);
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "big.bin").data == data);
        // A finished upload must leave the shared state, or ids would pile up over the life of the
        // process.
        QVERIFY(!GoogleResumableSessions::instance().contains(id));
    }

    void granules_data()
    {
        QTest::addColumn<QList<qint64>>("parts");
        QTest::addColumn<QByteArrayList>("ranges");
        // One byte under a granule cannot be sent as an open chunk, so nothing leaves until the
        // end sends it all with its total.
        QTest::newRow("one byte short of a granule")
            << QList<qint64>{262143} << QByteArrayList{"bytes 0-262142/262143"};
        QTest::newRow("one granule") << QList<qint64>{262144} << QByteArrayList{"bytes 0-262143/*", "bytes */262144"};
        // The first 200000 bytes are held. With the second part there are 400000, of which 262144
        // are sent, and the end sends the last 137856.
        QTest::newRow("two short parts")
            << QList<qint64>{200000, 200000} << QByteArrayList{"bytes 0-262143/*", "bytes 262144-399999/400000"};
        QTest::newRow("part with a tail")
            << QList<qint64>{300000} << QByteArrayList{"bytes 0-262143/*", "bytes 262144-299999/300000"};
        QTest::newRow("single small part") << QList<qint64>{100000} << QByteArrayList{"bytes 0-99999/100000"};
        QTest::newRow("part of the smallest size")
            << QList<qint64>{5242880} << QByteArrayList{"bytes 0-5242879/*", "bytes */5242880"};
        // An upload without parts becomes an empty object through the same closing request, with a
        // total of 0.
        QTest::newRow("no parts") << QList<qint64>{} << QByteArrayList{"bytes */0"};
    }

    void granules()
    {
        QFETCH(QList<qint64>, parts);
        QFETCH(QByteArrayList, ranges);
        qint64 total = 0;
        for (const qint64 size : parts)
            total += size;
        const QByteArray data = pattern(total, 2);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/g"), {});
        qint64 offset = 0;
        for (const qint64 size : parts) {
            const QByteArray part = data.mid(static_cast<int>(offset), static_cast<int>(size));
            // The count before the call shows afterwards whether this part caused a request or was
            // only held back.
            const int before = m_fixture->service.count("resumable-chunk");
            // The part number is 1 for each part here: bytes are placed by the order of the calls,
            // so parts must be sent in sequence.
            const QByteArray tag = m_connection->uploadMultipart(Bucket, QStringLiteral("/g"), id, 1, part, QUuid());
            if (m_fixture->service.count("resumable-chunk") == before)
                // Held back entirely: the tag is the digest of what is held.
                QCOMPARE(tag.size(), 32);
            offset += size;
        }
        const QJsonObject result = m_connection->endMultipartUpload(Bucket, QStringLiteral("/g"), id, {});
        // The global scope is needed because the fetched column named "ranges" hides the helper
        // function.
        QCOMPARE(::ranges(m_fixture->service), ranges);
        for (const Sent& sent : chunks(m_fixture->service))
            if (sent.range.endsWith("/*"))
                QCOMPARE(sent.size % Granule, qint64(0));
        QCOMPARE(result.value("Size").toDouble(), double(total));
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "g").data == data);
    }

    void tagsOfSentParts()
    {
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/t"), {});
        const QByteArray tag = m_connection->uploadMultipart(Bucket, QStringLiteral("/t"), id, 1, pattern(Granule), QUuid());
        // Exactly one granule is sent with nothing held over, so the tag is the MD5 of just this
        // part, in Base64.
        QCOMPARE(tag, QCryptographicHash::hash(pattern(Granule), QCryptographicHash::Md5).toBase64());
        // The bare reply accepts the chunk without any header. The tag is then empty, which shows
        // that for sent bytes it comes from the reply and is not worked out locally.
        m_fixture->service.inject("resumable-chunk", ScriptedReply(200));
        QCOMPARE(m_connection->uploadMultipart(Bucket, QStringLiteral("/t"), id, 2, pattern(Granule, 3), QUuid()),
                 QByteArray());
    }

    void beginCarriesTheMetadata()
    {
        // Metadata travels only with the start request, as the end below gets an empty map.
        // "RealSize" becomes a prefixed custom header, while "Content-Type" sets the type of the
        // object itself.
        const QVariantMap metadata{{QStringLiteral("RealSize"), 99}, {QStringLiteral("Content-Type"), "text/x"}};
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/m"), metadata);
        const RecordedRequest start = m_fixture->service.calls("resumable-start").value(0).request;
        QCOMPARE(start.method, QByteArray("POST"));
        QCOMPARE(start.header("x-goog-resumable"), QByteArray("start"));
        QCOMPARE(start.body, QByteArray());
        // Three bytes stay held, so the first chunk request checked below is the one sent by the
        // end.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/m"), id, 1, "abc", QUuid());
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/m"), id, {});
        const GoogleFakeService::Object object = m_fixture->service.object(GoogleFixture::Bucket, "m");
        QCOMPARE(object.meta.value("x-goog-meta-nr-realsize"), QByteArray("99"));
        QCOMPARE(object.contentType, QByteArray("text/x"));
        // Parts name the upload; the begin and end report no progress of their own.
        QVERIFY(m_fixture->service.calls("resumable-chunk").value(0).request.target.endsWith("?upload_id=" + id));
    }

    void beginWithoutUploadIdIsAnError()
    {
        // Without an id no later part could name the upload, so begin has to fail at once. No
        // session may be stored under the empty id either.
        m_fixture->service.setOmitUploadId(true);
        const Thrown thrown =
            thrownBy([&] { m_connection->beginMultipartUpload(Bucket, QStringLiteral("/x"), {}); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::MultipartUploadError"));
        QVERIFY(!GoogleResumableSessions::instance().contains(QByteArray()));
    }

    void uploadIdFromTheSessionAddress()
    {
        // This start reply gives the session address only, so the id has to be cut out of the
        // query of its Location.
        m_fixture->service.inject(
            "resumable-start",
            ScriptedReply(201).header("Location", m_fixture->service.server().url("/photos-bucket/x?upload_id=AB-c_1").toString().toLatin1()));
        QCOMPARE(m_connection->beginMultipartUpload(Bucket, QStringLiteral("/x"), {}), QByteArray("AB-c_1"));
    }

    void serviceKeepsFewerBytesThanSent_data()
    {
        QTest::addColumn<qint64>("kept");
        // The three cases are a position off the granule grid, one on it, and no progress at all.
        QTest::newRow("part of a granule") << qint64(100000);
        QTest::newRow("whole granules") << Granule;
        QTest::newRow("nothing") << qint64(0);
    }

    void serviceKeepsFewerBytesThanSent()
    {
        QFETCH(qint64, kept);
        const QByteArray data = pattern(3 * Granule + 5000, 4);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/k"), {});
        // This must be set before the part is sent, as it applies to the next chunk alone.
        m_fixture->service.keepOnlyOfNextChunk(kept);
        // Keeping less than was sent is not an error. The call returns normally and the connection
        // has to hold the rest itself, because the caller will not send this part again.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/k"), id, 1, data.left(2 * Granule), QUuid());
        QCOMPARE(m_fixture->service.received(id), data.left(static_cast<int>(kept)));
        // The offset follows what the service reports, not what was sent.
        QCOMPARE(GoogleResumableSessions::instance().state(id).offset, quint64(kept));

        // The next request starts where the service stands and sends the unkept bytes first.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/k"), id, 2, data.mid(static_cast<int>(2 * Granule)), QUuid());
        const QList<Sent> sent = chunks(m_fixture->service);
        // With 100000 kept, the next range starts at 100000. At that point 424288 unkept bytes and
        // 267144 new ones are due, 691432 together.
        QVERIFY(sent.at(1).range.startsWith("bytes " + QByteArray::number(kept) + '-'));
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/k"), id, {});
        // The rule concerns the length of a chunk and not its start: after 100000 kept bytes the
        // offsets are off the grid, but the lengths still have to be multiples.
        for (const Sent& chunk : chunks(m_fixture->service))
            if (chunk.range.endsWith("/*"))
                QCOMPARE(chunk.size % Granule, qint64(0));
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "k").data == data);
    }

    void serviceOutOfStep_data()
    {
        QTest::addColumn<QByteArray>("range");
        // Both parts are one granule, so at most 524288 bytes have been sent. "0-600000" claims
        // 600001, which is impossible.
        QTest::newRow("holds more than was sent") << QByteArray("bytes=0-600000");
        // The first part had 262144 bytes confirmed and 100 are reported now. The lost bytes are
        // no longer held, so the upload cannot go on.
        QTest::newRow("lost acknowledged bytes") << QByteArray("bytes=0-99");
        // A usable range starts at 0. This one says nothing about how many bytes are held from the
        // beginning.
        QTest::newRow("range it cannot read") << QByteArray("bytes=5-9");
    }

    void serviceOutOfStep()
    {
        QFETCH(QByteArray, range);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/o"), {});
        m_connection->uploadMultipart(Bucket, QStringLiteral("/o"), id, 1, pattern(Granule), QUuid());
        // A copy of the state taken between the two parts, so the failed second part can be
        // measured against it.
        const GoogleResumableSessions::State before = GoogleResumableSessions::instance().state(id);
        m_fixture->service.inject("resumable-chunk", ScriptedReply(308).header("Range", range));
        const Thrown thrown =
            thrownBy([&] { m_connection->uploadMultipart(Bucket, QStringLiteral("/o"), id, 2, pattern(Granule, 5), QUuid()); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::MultipartUploadError"));
        // The error must leave the offset and the held bytes as they were, without a trace of the
        // rejected part.
        QCOMPARE(GoogleResumableSessions::instance().state(id).offset, before.offset);
        QCOMPARE(GoogleResumableSessions::instance().state(id).pending, before.pending);
    }

    void failedPartCanBeSentAgain()
    {
        const QByteArray data = pattern(Granule + 1000, 6);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/f"), {});
        // The 1000 bytes are less than a granule and are only held, so the second part has to send
        // them in front of its own.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/f"), id, 1, data.left(1000), QUuid());
        m_fixture->service.inject("resumable-chunk", GoogleFakeService::error(403, "AccessDenied"));
        // The held 1000 and the new 262144 bytes make one granule to send and 1000 to hold. When
        // that request fails, the held bytes must still be the first 1000 and not include the new
        // part.
        QCOMPARE(thrownBy([&] { m_connection->uploadMultipart(Bucket, QStringLiteral("/f"), id, 2, data.mid(1000), QUuid()); }).cls,
                 QStringLiteral("Exception::AccessDenied"));
        m_connection->uploadMultipart(Bucket, QStringLiteral("/f"), id, 2, data.mid(1000), QUuid());
        const QList<GoogleFakeService::Call> calls = m_fixture->service.calls("resumable-chunk");
        QCOMPARE(calls.size(), 2);
        // The same range and the same body show that the repeat started from an unchanged state.
        // Had the failed part been added to the held bytes, they would be sent twice.
        QCOMPARE(calls.at(1).request.header("Content-Range"), calls.at(0).request.header("Content-Range"));
        QCOMPARE(calls.at(1).request.body, calls.at(0).request.body);
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/f"), id, {});
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "f").data == data);
    }

    void endThatIsNotFinishedCanBeSentAgain()
    {
        const QByteArray data = pattern(Granule + 50000, 7);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/e"), {});
        // One granule is sent and 50000 bytes are held for the end.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/e"), id, 1, data, QUuid());
        m_fixture->service.keepOnlyOfNextChunk(20000);
        const Thrown thrown = thrownBy([&] { m_connection->endMultipartUpload(Bucket, QStringLiteral("/e"), id, {}); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::ResumeIncomplete"));
        // The upload has to stay known after the incomplete end, since the caller's only way
        // forward is to call the end again.
        QVERIFY(GoogleResumableSessions::instance().contains(id));
        const QJsonObject result = m_connection->endMultipartUpload(Bucket, QStringLiteral("/e"), id, {});
        // The first end left 20000 of its 50000 bytes with the service, so the second starts at
        // 262144 + 20000 = 282144 and runs to 312143 of 312144.
        QCOMPARE(ranges(m_fixture->service).last(),
                 "bytes " + QByteArray::number(Granule + 20000) + '-' + QByteArray::number(data.size() - 1) + '/'
                     + QByteArray::number(data.size()));
        QCOMPARE(result.value("Size").toDouble(), double(data.size()));
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "e").data == data);
    }

    void abortForgetsTheUpload()
    {
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/a"), {});
        m_connection->uploadMultipart(Bucket, QStringLiteral("/a"), id, 1, pattern(Granule + 10), QUuid());
        // Clearing the recorded calls leaves only what comes after the abort for the check of
        // ranges below.
        m_fixture->service.clearCalls();
        const int sent = m_fixture->service.server().requestCount();
        m_connection->abortMultipartUpload(Bucket, QStringLiteral("/a"), id);
        // An abort is local: it drops the held bytes and the session without sending a request.
        QCOMPARE(m_fixture->service.server().requestCount(), sent);
        QVERIFY(!GoogleResumableSessions::instance().contains(id));
        // An end after the abort is an end of an upload this process never held.
        thrownBy([&] { m_connection->endMultipartUpload(Bucket, QStringLiteral("/a"), id, {}); });
        // With the state gone there is no offset and nothing held, so the end can only announce a
        // total of 0. The service does not create an object from it.
        QCOMPARE(ranges(m_fixture->service), QByteArrayList{"bytes */0"});
        QVERIFY(!m_fixture->service.hasObject(GoogleFixture::Bucket, "a"));
    }

    void nothingToListOrKeep()
    {
        // The marker starts at a value other than zero so that the reset by the listing can be
        // seen.
        quint64 marker = 7;
        QCOMPARE(m_connection->listPartsMultipart(Bucket, QStringLiteral("/l"), "id", marker), QJsonArray());
        QCOMPARE(marker, quint64(0));
        // Even a listed part with the same number is not taken as already uploaded, so the engine
        // sends every part.
        QCOMPARE(m_connection->checkUploadPart(1, QJsonArray{QJsonObject{{"PartNumber", 1}}}, "x"),
                 qMakePair(false, QByteArray()));
        QCOMPARE(m_connection->checkUploadPart(1, QJsonArray(), bufferOf("x"), 1), qMakePair(false, QByteArray()));
        // These answers are given without asking the service.
        QCOMPARE(m_fixture->service.server().requestCount(), 0);
    }

    void restartBeginsANewUpload()
    {
        const QByteArray data = pattern(2 * 300000 + 10, 8);
        const QByteArray oldId = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/r"), {});
        // Of the 300000 bytes one granule is sent and 37856 are held. The held bytes exist only in
        // this process, which is why the old upload cannot be continued after a restart.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/r"), oldId, 1, data.left(300000), QUuid());
        // A restart: the process-wide state is gone, and a new connection knows only the id.
        GoogleResumableSessions::instance().remove(oldId);
        auto restarted = GoogleFixture::connect(m_fixture->hmacConfig());
        quint64 marker = 0;
        QCOMPARE(restarted->listPartsMultipart(Bucket, QStringLiteral("/r"), oldId, marker).size(), 0);
        // With nothing listed the engine begins a new upload and sends every part again.
        const QByteArray newId = restarted->beginMultipartUpload(Bucket, QStringLiteral("/r"), {});
        QVERIFY(newId != oldId);
        // The parts are 300000, 300000 and 10 bytes: mid() cuts the last one at the end of the
        // data.
        for (qint64 offset = 0; offset < data.size(); offset += 300000)
            restarted->uploadMultipart(Bucket, QStringLiteral("/r"), newId, 1, data.mid(static_cast<int>(offset), 300000),
                                       QUuid());
        restarted->endMultipartUpload(Bucket, QStringLiteral("/r"), newId, {});
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "r").data == data);
        // The old upload still holds its first granule and nothing else, so no byte of the new one
        // went to the old id.
        QCOMPARE(m_fixture->service.received(oldId), data.left(static_cast<int>(Granule)));
    }

    void partsFromDevices_data()
    {
        QTest::addColumn<QList<qint64>>("parts");
        // The tails add up: 37856 bytes are held after the first part, 75712 after the second and
        // 75812 after the third.
        QTest::newRow("parts with tails") << QList<qint64>{300000, 300000, 100};
        // The 1000 held bytes come from an earlier device and have to be joined in front of the
        // 600000 of the next one.
        QTest::newRow("short then long") << QList<qint64>{1000, 600000};
        // No tail is left in this case, so device data goes out without anything held before or
        // after it.
        QTest::newRow("whole granules") << QList<qint64>{2 * Granule, Granule};
    }

    void partsFromDevices()
    {
        QFETCH(QList<qint64>, parts);
        qint64 total = 0;
        for (const qint64 size : parts)
            total += size;
        const QByteArray data = pattern(total, 9);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/d"), {});
        qint64 offset = 0;
        for (const qint64 size : parts) {
            // The part sits inside a larger device, from the device's position.
            const QSharedPointer<QIODevice> device =
                bufferOf("lead" + data.mid(static_cast<int>(offset), static_cast<int>(size)) + "trail", 4);
            m_connection->uploadMultipart(Bucket, QStringLiteral("/d"), id, 1, device, size, QUuid());
            // The device stands right behind the part, although some of its bytes may only be held
            // and not sent yet.
            QCOMPARE(device->pos(), 4 + size);
            offset += size;
        }
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/d"), id, {});
        for (const Sent& sent : chunks(m_fixture->service))
            if (sent.range.endsWith("/*"))
                QCOMPARE(sent.size % Granule, qint64(0));
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "d").data == data);
    }

    void byteArrayAndDevicePartsMix()
    {
        // The first part is held whole. The second makes 401000 bytes, of which 262144 are sent
        // and 138856 held, and the end sends those with the last 2000.
        const QByteArray data = pattern(1000 + 400000 + 2000, 10);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/x"), {});
        m_connection->uploadMultipart(Bucket, QStringLiteral("/x"), id, 1, data.left(1000), QUuid());
        // No held-back bytes are dropped when a device part follows.
        m_connection->uploadMultipart(Bucket, QStringLiteral("/x"), id, 2, bufferOf(data.mid(1000, 400000)), 400000, QUuid());
        m_connection->uploadMultipart(Bucket, QStringLiteral("/x"), id, 3, bufferOf(data.mid(401000)), 2000, QUuid());
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/x"), id, {});
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "x").data == data);
    }

    void oneWayDevicePart()
    {
        // One granule and a tail of 37856 bytes, so the call has to take both the chunk to send
        // and the bytes to hold from the device.
        const QByteArray data = pattern(300000, 11);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/p"), {});
        QSharedPointer<QIODevice> pipe(new OneWayDevice(data, 4096));
        m_connection->uploadMultipart(Bucket, QStringLiteral("/p"), id, 1, pipe, data.size(), QUuid());
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/p"), id, {});
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "p").data == data);
    }

    void deviceShorterThanAnnounced()
    {
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/s"), {});
        // The announced 400000 bytes would call for a chunk, but the device has only 1000. The
        // size is found to be wrong before any request, so the service never sees a short body.
        QCOMPARE(thrownBy([&] { m_connection->uploadMultipart(Bucket, QStringLiteral("/s"), id, 1, bufferOf(pattern(1000)),
                                                              400000, QUuid()); })
                     .cls,
                 QStringLiteral("Exception::InvalidArgument"));
        QCOMPARE(m_fixture->service.count("resumable-chunk"), 0);
        // The upload itself is not harmed and still stands at its beginning.
        QCOMPARE(GoogleResumableSessions::instance().state(id).offset, quint64(0));
    }

    void failedDevicePartCanBeSentAgain()
    {
        const QByteArray data = pattern(Granule + 3000, 12);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/q"), {});
        const QSharedPointer<QIODevice> device = bufferOf(data);
        m_fixture->service.inject("resumable-chunk", GoogleFakeService::error(403, "AccessDenied"));
        thrownBy([&] { m_connection->uploadMultipart(Bucket, QStringLiteral("/q"), id, 1, device, data.size(), QUuid()); });
        // After a failure the device is put back to where the part began, so the caller can pass
        // the same device again without seeking.
        QCOMPARE(device->pos(), qint64(0));
        m_connection->uploadMultipart(Bucket, QStringLiteral("/q"), id, 1, device, data.size(), QUuid());
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/q"), id, {});
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "q").data == data);
    }

    void devicePartKeptInPart()
    {
        const QByteArray data = pattern(2 * Granule + 7, 13);
        const QByteArray id = m_connection->beginMultipartUpload(Bucket, QStringLiteral("/h"), {});
        // The service keeps 262149 of the 524295 bytes, which ends five bytes into the second
        // granule. The other 262146 must survive the call, because the device part is not passed
        // again.
        m_fixture->service.keepOnlyOfNextChunk(Granule + 5);
        m_connection->uploadMultipart(Bucket, QStringLiteral("/h"), id, 1, bufferOf(data), data.size(), QUuid());
        m_connection->endMultipartUpload(Bucket, QStringLiteral("/h"), id, {});
        // Only the finished content is compared, whichever call delivered the remaining bytes.
        QVERIFY(m_fixture->service.object(GoogleFixture::Bucket, "h").data == data);
    }

private:
    // Declared before the connection, so that members destroyed in reverse order also release the
    // connection before the service it uses.
    std::unique_ptr<GoogleFixture> m_fixture;
    std::unique_ptr<CloudGoogleStorage> m_connection;
};

// The network code needs a core application object, but no window system, so the test also runs
// without a display.
QTEST_GUILESS_MAIN(TestGoogleResumable)
#include "tst_googleresumable.moc"
