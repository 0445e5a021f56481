// test-peers: swift
//
// Signed links through the real engine and the one-shot provider calls: the queued
// operation and the manager's link routine make links on Swift's s3api that curl, a
// client of its own, fetches back as the object before they expire; folders get none;
// a storage without signed links (SFTP) and an expiry in the
// past end in "Error" records. No link reaches the log.

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/signurloperation.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudamazons3like.h"

#include "logcapture.h"
#include "peers.h"
#include "progresswait.h"
#include "skoveltest.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::SignUrlOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;
namespace Config = NRQ::Cloud::Config;
namespace TypeName = NRQ::Cloud::TypeName;

namespace {

// Both account maps and the missing-bucket test set the container through this key; the SFTP
// account leaves it empty.
const QString ContainerNameKey = QStringLiteral("ContainerName");

// What curl got back for one link. The default status 0 stays when curl cannot start or does not
// finish in time, so a comparison with 200 fails instead of reading a half-made answer.
struct Fetched
{
    int status = 0;
    QByteArray body;
};

// curl as a client of its own, outside the library.
Fetched fetch(const QString& link)
{
    QProcess curl;
    // The -g switch keeps curl from expanding brackets and braces, so the link goes out exactly as
    // signed; --noproxy with * goes straight to the peer whatever the environment sets. The -w
    // format appends a line break and the HTTP status after the body.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--noproxy"),
                                        QStringLiteral("*"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                                        link});
    Fetched result;
    if (!curl.waitForFinished(30000))
        return result;
    const QByteArray out = curl.readAllStandardOutput();
    // The last line break is the one that -w added, so a body with line breaks of its own stays
    // whole. For "first object\n200" the split is at 12: the status is 200 and the body is the 12
    // bytes before it.
    const int split = out.lastIndexOf('\n');
    result.status = out.mid(split + 1).toInt();
    result.body = out.left(split);
    return result;
}

// What one signing operation reported through its signals. The order list keeps the sequence of
// "data" and "finished", so a test can tell both that a link came and that it came before the end.
struct Outcome
{
    bool started = false;
    QStringList order;
    QString link;
    QJsonObject record;
};

// Runs one operation to its end and returns what it signalled. Nothing here deletes the operation:
// the wait ends when the guard turns null, that is when the object is destroyed, or after two
// minutes, and then the outcome is returned as far as it got.
Outcome runSign(const QVariantMap& settings, const QString& path, const QDateTime& expires)
{
    // The slots' own: an operation that outlives the wait reaches nothing of this frame.
    const auto outcome = std::make_shared<Outcome>();
    auto* operation = new SignUrlOperation(settings, QUuid::createUuid(), path, expires);
    QPointer<SignUrlOperation> guard(operation);
    // As the receiver of all three connections, it cuts them when this function returns, so no
    // slot runs later for a call that is over.
    QObject context;
    QObject::connect(operation, &SignUrlOperation::data, &context, [outcome](const QString& link) {
        outcome->order << QStringLiteral("data");
        outcome->link = link;
    });
    QObject::connect(operation, &SignUrlOperation::finished, &context,
                     [outcome] { outcome->order << QStringLiteral("finished"); });
    QObject::connect(operation, &SignUrlOperation::sendEvent, &context,
                     [outcome](const QJsonObject& record) { outcome->record = record; });
    // Started only after the connections are made, because a refused start can report its end and
    // its record at once, and those signals would otherwise be lost.
    outcome->started = operation->startOperation();
    QTest::qWaitFor([&guard] { return guard.isNull(); }, 120000);
    return *outcome;
}

} // namespace

// The tests climb from a single queued operation to the manager's routine and then to the one-shot
// call beneath it. They share one bucket, filled once in initTestCase, and two things that outlive
// a test: the event history, which init clears, and the manager's list of links, which it does
// not.
class SignUrlOperationTest : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    QString m_bucket;

    // Reads the peer and the bucket name, so it is of use only once initTestCase has set both. The
    // http scheme of the endpoint and the UseSsl value must agree.
    QVariantMap account() const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{3f2a9c1e-7b4d-4e8a-9c6f-1d2e3f4a5b6e}")},
                {QStringLiteral("Name"), QStringLiteral("swift s3api")},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, Config::S3::SignatureV4},
                {ContainerNameKey, m_bucket}};
    }

    // SFTP has no signed links; the refusal needs no server.
    static QVariantMap sftpAccount()
    {
        return {{Config::CloudType, TypeName::Sftp},
                {Config::CloudId, QStringLiteral("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a13}")},
                {QStringLiteral("Name"), QStringLiteral("sftp")},
                {QStringLiteral("Address"), QStringLiteral("127.0.0.1")},
                {Config::Sftp::User, QStringLiteral("nobody")},
                {ContainerNameKey, QString()}};
    }

    // A fresh connection for each call, owned by the caller, which checks it for null. It lets the
    // fixture prepare and remove objects without going through the operations under test.
    std::unique_ptr<NRQ::Cloud::Api::IConnection> direct() const
    {
        return std::unique_ptr<NRQ::Cloud::Api::IConnection>(NRQ::Cloud::Api::CloudFactory::create(account()));
    }

    // A failed QVERIFY in here returns from this helper only; the calling function goes on to its
    // next line.
    void put(const QString& key, const QByteArray& bytes)
    {
        auto connection = direct();
        QVERIFY(connection);
        connection->upload(m_bucket, key, {}, bytes, QUuid());
    }

    // Runs the manager's routine on a pool thread as the link window does.
    QStringList signAll(const QVariantMap& settings, const QStringList& selected, const QDateTime& expiry)
    {
        auto* data = new Data;
        data->setSourceType(Data::StorageAccount);
        data->setSourceSettings(settings);
        QList<QPair<quint64, QString>> items;
        for (const QString& path : selected)
            items.append(qMakePair(quint64(0), path));
        data->setItems(items);
        OperationManager* manager = OperationManager::instance();
        // Both signals come through queued connections to a context of this thread, so the list
        // and the flag are touched by this thread alone and need no lock. Queued calls to one
        // receiver run in the order they were posted, so texts emitted before the finish signal
        // are in the list when the flag is set.
        const auto started = std::make_shared<QStringList>();
        const auto done = std::make_shared<bool>(false);
        QObject context;
        connect(manager, &OperationManager::signUrlStart, &context,
                [started](const QString& text) { *started << text; }, Qt::QueuedConnection);
        connect(manager, &OperationManager::signUrlFinished, &context, [done] { *done = true; },
                Qt::QueuedConnection);
        QThreadPool::globalInstance()->start([manager, expiry, data] { manager->signUrls(expiry, data); });
        QTest::qWaitFor([done] { return *done; }, 120000);
        // Marks a timeout in the returned list, so that a test comparing its texts or their number
        // fails visibly.
        if (!*done)
            *started << QStringLiteral("(no end)");
        return *started;
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        // Installed before anything is signed; a link logged earlier would escape the searches for
        // its signature.
        NrqTest::LogCapture::install();
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-links"));
        auto connection = direct();
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
        // The space in the first key makes the link depend on correct URL encoding. The third key
        // ends in a slash and has no content: it is the folder entry that must get no link.
        put(QStringLiteral("/links/a b.txt"), "first object");
        put(QStringLiteral("/links/sub/c.txt"), "second object");
        put(QStringLiteral("/links/sub/"), QByteArray());
        NRQ::Cloud::Utility::ProgressReporter reporter;
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               true));
    }

    // The routine tests count the records in the history, so those of an earlier test must be
    // gone.
    void init() { QVERIFY(EventManager::instance().clearHistory()); }

    void cleanupTestCase()
    {
        // Pool tasks call into the manager, so they are waited out before its thread is told to
        // quit.
        QThreadPool::globalInstance()->waitForDone();
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        auto connection = direct();
        if (!connection)
            return;
        // The objects go first, since S3 refuses to remove a bucket that still holds some. A
        // library error here is only logged and leaves the test results as they are.
        try {
            QString marker;
            const QJsonArray page = connection->listing(m_bucket, QString(), marker, QString(), 1000).array();
            for (const QJsonValue& entry : page)
                connection->delete_(m_bucket, entry.toObject());
            dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).removeContainers(m_bucket);
        } catch (const NRQ::Exception::Base& error) {
            qWarning() << "clean-up failed:" << error.message();
        }
    }

    void operationLinkServesTheObject()
    {
        // The doubled slash is deliberate input: the object was stored with a single one, the link
        // must still reach it, and the record must keep the path as it was given.
        const QString path = QStringLiteral("/links//a b.txt");
        const Outcome outcome = runSign(account(), path, QDateTime::currentDateTime().addSecs(3600));
        QVERIFY(outcome.started);
        QCOMPARE(outcome.order, (QStringList{"data", "finished"}));
        QCOMPARE(outcome.record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(outcome.record.value(EventRecord::Path).toString(), path);
        QCOMPARE(outcome.record.value(EventRecord::Type).toString(), QString(EventRecord::TypeSignUrl));
        QVERIFY(!outcome.record.contains(EventRecord::Code));
        const QUrlQuery query(QUrl(outcome.link).query());
        const int expires = query.queryItemValue(QStringLiteral("X-Amz-Expires")).toInt();
        // X-Amz-Expires counts seconds from the moment of signing, which is a little later than
        // the moment the expiry was computed. So 3600 may come out as 3599 or so, but never more
        // than 3600.
        QVERIFY2(expires > 3500 && expires <= 3600, qPrintable(QString::number(expires)));
        const Fetched fetched = fetch(outcome.link);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, QByteArray("first object"));
        // Whoever reads the logs must not get the link.
        const QString signature = query.queryItemValue(QStringLiteral("X-Amz-Signature"));
        // A missing query item reads as an empty string, and searching the log for that would
        // prove nothing.
        QVERIFY(!signature.isEmpty());
        QVERIFY(NrqTest::LogCapture::matching(signature).isEmpty());
    }

    void operationRefusals_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("message");
        // With -1 hours the expiry lies 3600 seconds back and startOperation itself returns false.
        // The SFTP row has a valid expiry, so the operation starts and fails only afterwards. The
        // message column holds just the beginning of the expected text.
        QTest::newRow("expiry in the past") << false << -1 << false << "Error on create sign url operation";
        QTest::newRow("storage without links") << true << 1 << true << "code ";
    }

    void operationRefusals()
    {
        QFETCH(bool, local);
        QFETCH(int, hours);
        QFETCH(bool, started);
        QFETCH(QString, message);
        const Outcome outcome = runSign(local ? sftpAccount() : account(), QStringLiteral("/links/a b.txt"),
                                        QDateTime::currentDateTime().addSecs(hours * 3600));
        QCOMPARE(outcome.started, started);
        // The end is signalled even when the start was refused, and no "data" comes before it, so
        // no link was handed out.
        QCOMPARE(outcome.order, QStringList{"finished"});
        QCOMPARE(outcome.record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY2(outcome.record.value(EventRecord::Message).toString().startsWith(message),
                 qPrintable(outcome.record.value(EventRecord::Message).toString()));
    }

    void routineSignsEveryObjectButFolders()
    {
        const QStringList started =
            signAll(account(), {m_bucket + QStringLiteral("/links/")}, QDateTime::currentDateTimeUtc().addSecs(600));
        QCOMPARE(started.first(), QStringLiteral("Listing files..."));
        // The listing notice comes first and three more texts follow, as many as the keys stored
        // under the prefix, yet only two links result.
        QCOMPARE(started.size(), 4);
        const QList<QString> urls = OperationManager::instance()->urls();
        QCOMPARE(urls.size(), 2);
        QList<QByteArray> bodies;
        for (const QString& url : urls) {
            const Fetched fetched = fetch(url);
            QCOMPARE(fetched.status, 200);
            bodies << fetched.body;
            const QString signature =
                QUrlQuery(QUrl(url).query()).queryItemValue(QStringLiteral("X-Amz-Signature"));
            QVERIFY(NrqTest::LogCapture::matching(signature).isEmpty());
        }
        // The bodies are compared as a set, so the test does not depend on the order in which the
        // links were made.
        std::sort(bodies.begin(), bodies.end());
        QCOMPARE(bodies, (QList<QByteArray>{"first object", "second object"}));
        // The records may reach the history after the routine has signalled its end, hence the
        // polling. Two records for three keys: the folder entry leaves none.
        QTRY_COMPARE_WITH_TIMEOUT(EventManager::instance().load().size(), 2, 30000);
        for (const QJsonValue& value : EventManager::instance().load())
            QCOMPARE(value.toObject().value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));

        // A second request starts from no links.
        signAll(account(), {m_bucket + QStringLiteral("/links/sub/c.txt")}, QDateTime::currentDateTimeUtc().addSecs(600));
        // One link and not three: the two of the first request were dropped.
        QCOMPARE(OperationManager::instance()->urls().size(), 1);
        QCOMPARE(fetch(OperationManager::instance()->urls().first()).body, QByteArray("second object"));
    }

    void routineRecordsAnItemWhoseListingFails()
    {
        // A bucket that is not there: its listing fails.
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-nobucket"));
        const QString missing = bucket + QStringLiteral("/x/");
        QVariantMap settings = account();
        // The account and the selected path must name the same absent bucket, so that the listing
        // is what fails.
        settings.insert(ContainerNameKey, bucket);
        const QStringList started = signAll(settings, {missing}, QDateTime::currentDateTimeUtc().addSecs(600));
        // Nothing follows the listing notice, because no object was found to sign. The failure is
        // recorded once, under the selected path.
        QCOMPARE(started, QStringList{QStringLiteral("Listing files...")});
        QVERIFY(OperationManager::instance()->urls().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(EventManager::instance().load().size(), 1, 30000);
        const QJsonObject record = EventManager::instance().load().first().toObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Type).toString(), QString(EventRecord::TypeSignUrl));
        QCOMPARE(record.value(EventRecord::Path).toString(), missing);
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
    }

    // The one-shot call that the routine makes for each object.
    void callWithoutLinksRecordsAnError_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("records");
        QTest::newRow("object") << "/a.txt" << 1;
        // A folder is passed over without an error record, although the storage could not sign an
        // object either; the call still signals its end once.
        QTest::newRow("folder") << "/d/" << 0;
    }

    void callWithoutLinksRecordsAnError()
    {
        QFETCH(QString, key);
        QFETCH(int, records);
        NRQ::Skovel::Core::Operation::Cloud::CloudOperation call(sftpAccount());
        const auto sent = std::make_shared<QList<QJsonObject>>();
        const auto finished = std::make_shared<int>(0);
        connect(&call, &NRQ::Skovel::Core::Operation::Cloud::CloudOperation::sendEvent, this,
                [sent](const QJsonObject& record) { *sent << record; });
        connect(&call, &NRQ::Skovel::Core::Operation::Cloud::CloudOperation::finished, this,
                [finished] { ++*finished; });
        // The manager keeps the links of earlier tests, so the count is compared with its value
        // before the call and not with zero.
        const int before = OperationManager::instance()->urls().size();
        call.signUrl(key, QDateTime::currentDateTimeUtc().addSecs(600));
        // Checked right after the call with no event loop in between: the signals must have been
        // delivered before signUrl returned.
        QCOMPARE(*finished, 1);
        QCOMPARE(sent->size(), records);
        QCOMPARE(OperationManager::instance()->urls().size(), before);
        QVERIFY(call.signedUrl().isEmpty());
        // The folder row sends no record, and first() on an empty list is not allowed.
        if (records == 1) {
            QCOMPARE(sent->first().value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
            QCOMPARE(sent->first().value(EventRecord::Path).toString(), key);
            QVERIFY(!sent->first().value(EventRecord::Message).toString().isEmpty());
        }
    }
};

SKOVEL_TEST_MAIN(SignUrlOperationTest)
#include "tst_signurloperation.moc"
