// test-peers: moto
//
// The batch delete through the engine against moto, through an Amazon S3 account (the
// type with batch deletes) on Amazon-style host names under ".localhost" on port 80,
// and last the engine's stop while a batch is on the wire. The stop is final for a
// process, so it is this program's last test.

#include "operationrun.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Delete/multipledelete.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace NRQ::Cloud;
using NrqTest::failureOf;

namespace {

constexpr int FinishTimeoutMs = 60000;

bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

} // namespace

class TestMultipleDeleteMoto : public QObject
{
    Q_OBJECT

private:
    QString m_bucket;
    OperationManager* m_engine = nullptr;

    QVariantMap account() const
    {
        return {{Config::CloudType, TypeName::AmazonS3},
                {Config::CloudId, QStringLiteral("{2b4d6f8a-0c1e-4f3a-8b5d-7e9f1a2b3c4d}")},
                {Config::S3::AccessKey, QStringLiteral("AKIAIOSFODNN7EXAMPLE")},
                {Config::S3::SecretKey, QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")},
                {Config::S3::Signature, Config::S3::SignatureV4},
                {Config::S3::Region, QStringLiteral("eu-central-1")},
                {Config::Endpoint, QStringLiteral("http://localhost")},
                {Config::UseSsl, false},
                {Config::ContainerName, m_bucket}};
    }

    std::unique_ptr<Api::IConnection> direct() const
    {
        return std::unique_ptr<Api::IConnection>(Api::CloudFactory::create(account()));
    }

    QStringList listed(const QString& prefix) const
    {
        QStringList names;
        auto connection = direct();
        QString marker;
        do {
            for (const QJsonValue& entry : connection->listing(m_bucket, prefix, marker, QString(), 1000).array())
                names << entry.toObject().value(QStringLiteral("Name")).toString();
        } while (!marker.isEmpty());
        return names;
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_MOTO(peer);
        QCOMPARE(peer.port, quint16(80));
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-batch"));
        OperationManager::setThreadCount(2);
        m_engine = &OperationManager::instance();
        const auto create = m_engine->createContainer(account(), QJsonObject{{"name", m_bucket}, {"region", "eu-central-1"}});
        QVERIFY(run(create));
        QVERIFY2(create->state() == 3, qPrintable(failureOf(create)));
        create->remove();
    }

    void cleanupTestCase() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void batchDeletesTheNamedObjects()
    {
        auto connection = direct();
        QJsonArray objects;
        for (const QString& name : {QStringLiteral("/batch/a.txt"), QStringLiteral("/batch/dir/b c+%.txt"),
                                    QStringLiteral("/batch/&amp;<x>ä.txt")}) {
            connection->upload(m_bucket, name, {}, QByteArray("x"), QUuid());
            objects.append(QJsonObject{{"Name", name}});
        }
        connection->upload(m_bucket, QStringLiteral("/batch/folder/"), {}, QByteArray(), QUuid());
        objects.append(QJsonObject{{"Name", "/batch/folder"}, {"isFolder", true}});
        // An object that is not there counts as deleted.
        objects.append(QJsonObject{{"Name", "/batch/never-stored.txt"}});
        connection->upload(m_bucket, QStringLiteral("/batch/kept.txt"), {}, QByteArray("k"), QUuid());

        const auto batch = m_engine->multipleDelete(account(), objects);
        QVERIFY(run(batch));
        QVERIFY2(batch->state() == 3, qPrintable(failureOf(batch)));
        QVERIFY(qSharedPointerCast<Operation::MultipleDelete>(batch)->data().isEmpty());
        QCOMPARE(listed(QStringLiteral("/batch/")), QStringList{QStringLiteral("/batch/kept.txt")});
        batch->remove();
    }

    void stopEndsABatchOnTheWire()
    {
        // A large request body, slowed down, keeps the batch on the wire when the stop comes.
        QJsonArray objects;
        const QString longName = QStringLiteral("/stopped/") + QString(900, QLatin1Char('n'));
        for (int i = 0; i < 1000; ++i)
            objects.append(QJsonObject{{"Name", longName + QString::number(i)}});
        using NRQ::Cloud::Utility::MonotonicClock;
        NRQ::Cloud::Utility::Bandwidth* bandwidth = NRQ::Cloud::Utility::Bandwidth::instance();
        bandwidth->setNetworkMaxSpeed(32 * 1024);
        // The limiter holding the body back is the sign that the batch is on the wire.
        auto throttled = std::make_shared<std::atomic<bool>>(false);
        bandwidth->setClock(&MonotonicClock::steadyNow, [throttled](qint64 ms) {
            *throttled = true;
            MonotonicClock::steadySleep(ms);
        });
        const auto restoreClock = qScopeGuard([bandwidth] { bandwidth->setClock({}, {}); });
        const auto batch = m_engine->multipleDelete(account(), objects);
        QSignalSpy started(batch.data(), &IOperation::started);
        QSignalSpy finished(batch.data(), &IOperation::finished);
        batch->exec();
        QVERIFY2(started.count() > 0 || started.wait(60000), qPrintable(NrqTest::noSignal("started", *batch)));
        QTRY_VERIFY_WITH_TIMEOUT(throttled->load(), 60000);
        QVERIFY(!batch->isComplite());

        QElapsedTimer timer;
        timer.start();
        m_engine->stop();
        // The body alone needs half a minute at the limit.
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(finished.count() > 0 || finished.wait(60000), qPrintable(NrqTest::noSignal("finished", *batch)));
        QCOMPARE(batch->state(), 4);
        QCOMPARE(batch->errorCode(), int(ErrorCode::Terminated));
        QVERIFY(!batch->errorMessage().isEmpty());
        QVERIFY(qSharedPointerCast<Operation::MultipleDelete>(batch)->data().isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        batch->remove();

        // After the stop the engine takes nothing more.
        const auto late = m_engine->deleteOnce(account(), QJsonObject{{"Name", "/stopped/late.txt"}});
        QVERIFY(run(late));
        QCOMPARE(late->errorCode(), int(ErrorCode::Terminated));
        late->remove();
    }
};

QTEST_GUILESS_MAIN(TestMultipleDeleteMoto)
#include "tst_multipledeletemoto.moc"
