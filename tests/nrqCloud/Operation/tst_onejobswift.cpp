// test-peers: swift
//
// The one-job operations through the engine against the S3 connection on Swift's
// s3api, which checks signatures: the account check with the right and a wrong
// secret, the container list, listing pages, deletes, the batch delete the provider
// type does not have, container creation, and signed links fetched with curl.

#include "operationrun.h"
#include "peers.h"

#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Account/listcontainers.h"
#include "Operation/Account/listing.h"
#include "Operation/Delete/multipledelete.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Link/signurl.h"
#include "S3/cloudamazons3like.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using NrqTest::failureOf;

namespace {

constexpr int FinishTimeoutMs = 60000;

bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

QStringList namesOf(const QJsonArray& entries)
{
    QStringList names;
    for (const QJsonValue& entry : entries) {
        QString name = entry.toObject().value(QStringLiteral("Name")).toString();
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        names << name;
    }
    return names;
}

struct Fetched
{
    int status = 0;
    QByteArray body;
};

// curl as a client of its own, outside the library.
Fetched fetch(const QString& link)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--noproxy"),
                                        QStringLiteral("*"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), link});
    Fetched result;
    if (!curl.waitForFinished(30000))
        return result;
    const QByteArray out = curl.readAllStandardOutput();
    const int split = out.lastIndexOf('\n');
    result.status = out.mid(split + 1).toInt();
    result.body = out.left(split);
    return result;
}

} // namespace

class TestOneJobSwift : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    QString m_bucket;
    QStringList m_buckets;
    OperationManager* m_engine = nullptr;

    QVariantMap account(const QString& secret = QString(), const QString& bucket = QString()) const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{3f2a9c1e-7b4d-4e8a-9c6f-1d2e3f4a5b6c}")},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, secret.isEmpty() ? m_s3.secretKey : secret},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, Config::S3::SignatureV4},
                {Config::ContainerName, bucket.isEmpty() ? m_bucket : bucket}};
    }

    std::unique_ptr<Api::IConnection> direct() const
    {
        return std::unique_ptr<Api::IConnection>(Api::CloudFactory::create(account()));
    }

    void put(const QString& key, const QByteArray& bytes = "x")
    {
        auto connection = direct();
        QVERIFY(connection);
        connection->upload(m_bucket, key, {}, bytes, QUuid());
    }

    QStringList listed(const QString& prefix)
    {
        auto connection = direct();
        QString marker;
        return namesOf(connection->listing(m_bucket, prefix, marker, QString(), 1000).array());
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-onejob"));
        m_buckets << m_bucket;
        OperationManager::setThreadCount(4);
        m_engine = &OperationManager::instance();
        auto connection = direct();
        QVERIFY(connection);
        QVERIFY(dynamic_cast<Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto connection = direct();
        if (!connection)
            return;
        for (const QString& bucket : qAsConst(m_buckets)) {
            try {
                QString marker;
                do {
                    const QJsonArray page = connection->listing(bucket, QString(), marker, QString(), 1000).array();
                    for (const QJsonValue& entry : page)
                        connection->delete_(bucket, entry.toObject());
                } while (!marker.isEmpty());
                dynamic_cast<Api::CloudAmazonS3Like&>(*connection).removeContainers(bucket);
            } catch (const NRQ::Exception::Base& error) {
                qWarning() << "clean-up of" << bucket << "failed:" << error.message();
            }
        }
    }

    void checkCompletesTheRegion()
    {
        QVariantMap config = account();
        config.remove(Config::S3::Region);
        const auto check = m_engine->checkConfig(config);
        QVERIFY(run(check));
        QVERIFY2(check->state() == 3, qPrintable(failureOf(check)));
        const QVariantMap completed = check->cloudConfig();
        QCOMPARE(completed.value(Config::S3::Region).toString(), m_s3.region);
        for (auto it = config.cbegin(); it != config.cend(); ++it)
            QCOMPARE(completed.value(it.key()), it.value());
        // Only the account comes back, none of the engine's own keys.
        QCOMPARE(completed.size(), config.size() + 1);
        check->remove();
    }

    void wrongSecretIsRefused_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("account check") << "check";
        QTest::newRow("container list") << "containers";
        QTest::newRow("listing") << "listing";
        QTest::newRow("delete") << "delete";
    }

    void wrongSecretIsRefused()
    {
        QFETCH(QString, request);
        put(QStringLiteral("/guarded.txt"));
        QVariantMap config = account(QStringLiteral("not-the-secret"));
        QSharedPointer<IOperation> operation;
        if (request == QLatin1String("check")) {
            config.remove(Config::S3::Region);
            operation = m_engine->checkConfig(config);
        } else if (request == QLatin1String("containers")) {
            operation = m_engine->listContainers(config);
        } else if (request == QLatin1String("listing")) {
            operation = m_engine->listing(config, QString(), QString(), QStringLiteral("/"), 100);
        } else {
            operation = m_engine->deleteOnce(config, QJsonObject{{"Name", "/guarded.txt"}});
        }
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), 9);
        QVERIFY(!operation->errorMessage().isEmpty());
        if (request == QLatin1String("check"))
            QVERIFY(!operation->cloudConfig().contains(Config::S3::Region));
        QVERIFY(listed(QString()).contains(QStringLiteral("guarded.txt")));
        operation->remove();
    }

    void containersAreListed()
    {
        const auto list = m_engine->listContainers(account());
        QVERIFY(run(list));
        QVERIFY2(list->state() == 3, qPrintable(failureOf(list)));
        QVERIFY(namesOf(qSharedPointerCast<Operation::ListContainers>(list)->data()).contains(m_bucket));
        list->remove();
    }

    void listingPagesFollowTheMarker()
    {
        QStringList expected;
        for (int i = 0; i < 5; ++i) {
            put(QStringLiteral("/pages/item-%1.txt").arg(i));
            expected << QStringLiteral("pages/item-%1.txt").arg(i);
        }
        put(QStringLiteral("/pages/deeper/hidden.txt"));
        expected << QStringLiteral("pages/deeper/");
        QStringList seen;
        QString marker;
        int pages = 0;
        do {
            const auto page = m_engine->listing(account(), QStringLiteral("/pages/"), marker, QStringLiteral("/"), 2);
            QVERIFY(run(page));
            QVERIFY2(page->state() == 3, qPrintable(failureOf(page)));
            const auto listing = qSharedPointerCast<Operation::Listing>(page);
            QVERIFY(listing->data().size() <= 2);
            QCOMPARE(listing->prefix(), QStringLiteral("/pages/"));
            seen << namesOf(listing->data());
            marker = listing->marker();
            page->remove();
            QVERIFY(++pages <= 4);
        } while (!marker.isEmpty());
        QCOMPARE(pages, 3);
        seen.sort();
        expected.sort();
        QCOMPARE(seen, expected);
    }

    void listingOfAMissingBucketFails()
    {
        const auto page = m_engine->listing(account(QString(), QStringLiteral("nrq-no-such-bucket-0")), QString(),
                                            QString(), QStringLiteral("/"), 10);
        QVERIFY(run(page));
        QCOMPARE(page->state(), 4);
        QCOMPARE(page->errorCode(), 6);
        page->remove();
    }

    void deletesAnObjectOrAFolderMarker_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("object") << "/deleted/a b+c%ä.txt" << false;
        QTest::newRow("folder marker") << "/deleted/folder" << true;
    }

    void deletesAnObjectOrAFolderMarker()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFolder);
        put(isFolder ? name + QLatin1Char('/') : name, isFolder ? QByteArray() : QByteArray("gone"));
        put(QStringLiteral("/deleted/kept.txt"));
        const auto remove = m_engine->deleteOnce(account(), QJsonObject{{"Name", name}, {"isFolder", isFolder}});
        QVERIFY(run(remove));
        QVERIFY2(remove->state() == 3, qPrintable(failureOf(remove)));
        const QStringList left = listed(QStringLiteral("/deleted/"));
        QVERIFY2(!left.contains(name.mid(1) + (isFolder ? QStringLiteral("/") : QString())), qPrintable(left.join(',')));
        QVERIFY(left.contains(QStringLiteral("deleted/kept.txt")));
        remove->remove();
    }

    void batchDeleteIsNotOfferedHere()
    {
        put(QStringLiteral("/batch/one.txt"));
        put(QStringLiteral("/batch/two.txt"));
        const auto batch = m_engine->multipleDelete(
            account(), QJsonArray{QJsonObject{{"Name", "/batch/one.txt"}}, QJsonObject{{"Name", "/batch/two.txt"}}});
        QVERIFY(run(batch));
        QCOMPARE(batch->state(), 4);
        QCOMPARE(batch->errorCode(), 8);
        QCOMPARE(batch->errorMessage(), QStringLiteral("Operation is not supported in this cloud"));
        QVERIFY(qSharedPointerCast<Operation::MultipleDelete>(batch)->data().isEmpty());
        // Nothing was sent: both objects are still there.
        QCOMPARE(listed(QStringLiteral("/batch/")).size(), 2);
        batch->remove();
    }

    void containerIsCreated()
    {
        const QString name = NrqTestPeers::uniqueName(QStringLiteral("nrq-created"));
        m_buckets << name;
        const auto create = m_engine->createContainer(account(), QJsonObject{{"name", name}, {"region", m_s3.region}});
        QVERIFY(run(create));
        QVERIFY2(create->state() == 3, qPrintable(failureOf(create)));
        create->remove();

        const auto list = m_engine->listContainers(account());
        QVERIFY(run(list));
        QVERIFY(namesOf(qSharedPointerCast<Operation::ListContainers>(list)->data()).contains(name));
        list->remove();

        // The new bucket takes objects.
        const auto page = m_engine->listing(account(QString(), name), QString(), QString(), QStringLiteral("/"), 10);
        QVERIFY(run(page));
        QVERIFY2(page->state() == 3, qPrintable(failureOf(page)));
        page->remove();
    }

    void containerCreationRefused_data()
    {
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<int>("code");
        // The provider's parameter record refuses these before any request.
        QTest::newRow("no name") << QJsonObject{{"region", "us-east-1"}} << 0;
        QTest::newRow("a name with a slash") << QJsonObject{{"name", "a/b"}, {"region", "us-east-1"}} << 0;
        QTest::newRow("a name the service refuses") << QJsonObject{{"name", "x"}, {"region", "us-east-1"}} << 6;
    }

    void containerCreationRefused()
    {
        QFETCH(QJsonObject, params);
        QFETCH(int, code);
        const auto create = m_engine->createContainer(account(), params);
        QVERIFY(run(create));
        QCOMPARE(create->state(), 4);
        QCOMPARE(create->errorCode(), code);
        QCOMPARE(create->errorMessage().isEmpty(), code == 0);
        create->remove();
    }

    void signedLinkWorksWithCurl()
    {
        put(QStringLiteral("/linked/shared file.txt"), "shared through a link");
        const auto sign = m_engine->signUrl(account(), QStringLiteral("/linked/shared file.txt"), false,
                                            QDateTime::currentDateTimeUtc().addSecs(300));
        QVERIFY(run(sign));
        QVERIFY2(sign->state() == 3, qPrintable(failureOf(sign)));
        const QString link = qSharedPointerCast<Operation::SignUrl>(sign)->data();
        QVERIFY2(link.startsWith(QLatin1String("http://")), qPrintable(link));
        const Fetched fetched = fetch(link);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, QByteArray("shared through a link"));
        sign->remove();

        // A link for a changed object name is refused by the service.
        const Fetched forged = fetch(QString(link).replace(QStringLiteral("shared"), QStringLiteral("other")));
        QCOMPARE(forged.status, 403);

        const auto secure = m_engine->signUrl(account(), QStringLiteral("/linked/shared file.txt"), true,
                                              QDateTime::currentDateTimeUtc().addSecs(300));
        QVERIFY(run(secure));
        QVERIFY2(qSharedPointerCast<Operation::SignUrl>(secure)->data().startsWith(QLatin1String("https://")),
                 qPrintable(qSharedPointerCast<Operation::SignUrl>(secure)->data()));
        secure->remove();
    }
};

QTEST_GUILESS_MAIN(TestOneJobSwift)
#include "tst_onejobswift.moc"
