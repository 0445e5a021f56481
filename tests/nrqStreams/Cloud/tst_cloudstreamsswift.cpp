// test-peers: swift
//
// The three cloud object streams over the S3 connection on Swift's s3api: the whole
// object, reads by ranges, parallel prepared parts joined and compared with the object,
// and a missing object that ends a preparation with an error.

#include "peers.h"

#include "cloudstreamfixture.h"

#include "Cloud/cloudpreparemultistream.h"
#include "Cloud/cloudpreparesimplestream.h"
#include "Cloud/cloudsimplestream.h"
#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include <QtTest>

#include <memory>

using namespace NRQ::Stream::Cloud;
using namespace CloudStreamTest;

namespace {
constexpr int WaitMs = 60000;
}

// The bucket and its object are made once in initTestCase, only read by the tests, and removed in
// cleanupTestCase. No test may change them, since the later ones compare with the same content.
class TestCloudStreamsSwift : public QObject
{
    Q_OBJECT

private:
    // Filled in initTestCase together with m_bucket. account() reads both, so it is of use only
    // after that.
    NrqTestPeers::S3Peer m_s3;
    QString m_bucket;
    // Three parts of the smallest size, the last one short.
    const QByteArray m_content = objectBytes(2 * 10485760 + 4099, 23);
    // The space, the non-ASCII letter, the plus and the percent sign all need care when a key is
    // put into a URL, so an error in encoding them shows up as a failed request.
    const QString m_key = QStringLiteral("/streams/ä b+c%.bin");

    // Built anew on each call from the current m_s3 and m_bucket, so there is no stored copy to go
    // stale.
    QVariantMap account() const
    {
        using namespace NRQ::Cloud;
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{5b4e28ba-2fa1-11d2-883f-0016d3cca427}")},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, QStringLiteral("V4")},
                {Config::ContainerName, m_bucket}};
    }

    // The factory returns a plain pointer that this wrapper takes over. It may be null, and both
    // callers check it before use.
    std::unique_ptr<NRQ::Cloud::Api::IConnection> direct() const
    {
        return std::unique_ptr<NRQ::Cloud::Api::IConnection>(NRQ::Cloud::Api::CloudFactory::create(account()));
    }

    quint64 size() const { return quint64(m_content.size()); }

private slots:
    void initTestCase()
    {
        // The macro brings the name peer into this function, so it must come before the assignment
        // below.
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        // Set before anything is created on the server: cleanupTestCase takes an empty name to
        // mean that setup did not get this far and there is nothing to remove.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-streams"));
        NRQ::Cloud::OperationManager::setThreadCount(4);
        auto connection = direct();
        QVERIFY(connection);
        try {
            // Creating a container is not called through IConnection but through the S3 class. A
            // reference cast does not give null on a mismatch, it throws std::bad_cast. The bucket
            // must exist before the upload that follows.
            QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection)
                        .createContainers(QJsonObject{{QStringLiteral("name"), m_bucket}}));
            connection->upload(m_bucket, m_key, {}, m_content, QUuid());
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_bucket.isEmpty())
            return;
        auto connection = direct();
        if (!connection)
            return;
        try {
            // The object goes first because S3 removes a bucket only when it is empty.
            connection->delete_(m_bucket, QJsonObject{{QStringLiteral("Name"), m_key}});
            dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).removeContainers(m_bucket);
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    void simpleStreamReadsTheWholeObject()
    {
        CloudSimpleStream stream(account(), m_key, size());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        // 20975619 bytes are five blocks of 4 MiB and a rest of 4099, so the last block is a short
        // one.
        QVERIFY(readToEnd(stream, 4 * 1024 * 1024) == m_content);
        QVERIFY(stream.atEnd());
    }

    void simpleStreamReadsByRanges_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::newRow("first byte") << qint64(0) << qint64(1);
        QTest::newRow("a few bytes") << qint64(12345) << qint64(100);
        // 10485000 + 1048576 = 11533576, so this range crosses 10485760, the part size of the
        // parallel stream; the simple stream must not show any seam there.
        QTest::newRow("a mebibyte in the middle") << qint64(10485000) << qint64(1048576);
        QTest::newRow("the last bytes") << qint64(m_content.size() - 7) << qint64(7);
        QTest::newRow("beyond the end") << qint64(m_content.size() - 3) << qint64(40000);
    }

    void simpleStreamReadsByRanges()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        CloudSimpleStream stream(account(), m_key, size());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.seek(offset));
        // mid() cuts at the end of the content just as the stream must: in the last row 40000
        // bytes are asked for and 3 are expected.
        const QByteArray expected = m_content.mid(int(offset), int(length));
        QVERIFY(stream.read(length) == expected);
        QCOMPARE(stream.pos(), offset + expected.size());
    }

    void preparedObjectIsTheObject()
    {
        CloudPrepareSimpleStream stream(account(), m_key, size());
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        QVERIFY(readToEnd(stream) == m_content);
        // Seeking back after reading to the end shows that the prepared object can be read again
        // from any place.
        QVERIFY(stream.seek(qint64(size()) - 100));
        QVERIFY(stream.read(100) == m_content.right(100));
    }

    void parallelPartsJoinIntoTheObject()
    {
        CloudPrepareMultiStream stream(account(), m_key, size());
        // 20975619 bytes at 10485760 a part give two full parts and a third of 4099 bytes.
        QCOMPARE(stream.partRanges().size(), 3);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QVERIFY(stream.waitForReadyRead(WaitMs));
        // Blocks of 3145733 bytes do not line up with the parts: the fourth covers 9437199 to
        // 12582931 and so takes bytes from both sides of the first boundary.
        QVERIFY(readToEnd(stream, 3 * 1024 * 1024 + 5) == m_content);
        // Across the boundary of parts 1 and 2.
        QVERIFY(stream.seek(10485760 - 10));
        // Starts at 10485750, so 10 bytes come from the first part and 20 from the second.
        QVERIFY(stream.read(30) == m_content.mid(10485760 - 10, 30));
    }

    void missingObjectEndsThePreparations()
    {
        const QString key = QStringLiteral("/streams/missing.bin");
        CloudPrepareSimpleStream whole(account(), key, 100);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load data for stream:")));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // No time limit here or in the second wait below: a failed preparation has to end it by
        // itself.
        QVERIFY(!whole.waitForReadyRead(-1));
        QVERIFY(!whole.isOpen());

        CloudPrepareMultiStream parts(account(), key, 100);
        // The parallel stream reports its failure with a different text, so each stream has its
        // own expected message, set before its open().
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on load prepare stream object")));
        QVERIFY(parts.open(QIODevice::ReadOnly));
        QVERIFY(!parts.waitForReadyRead(-1));
        QVERIFY(!parts.isOpen());
        // Both streams are still alive here; the test ends only when no operation is left running
        // in the background.
        QTRY_COMPARE_WITH_TIMEOUT(NRQ::Cloud::OperationManager::instance().operationCount(), 0, WaitMs);
    }
};

QTEST_GUILESS_MAIN(TestCloudStreamsSwift)
#include "tst_cloudstreamsswift.moc"
