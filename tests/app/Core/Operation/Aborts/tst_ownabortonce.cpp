// An abort of this window runs once in its run, whatever pass over the kept aborts reads
// the file meanwhile: the start's pass queued behind a busy global pool, or a pass that
// comes between the upload's keep and its abort. Against an endpoint that refuses every
// connection: one failure record, the error count up by one, the abort kept for the next
// start.

#include "../uploadtestsupport.h"
#include "skoveltest.h"
#include "threadhold.h"

#include "Config/globalconfig.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;

namespace {

const QString DeadId = QStringLiteral("{5d0c2f7e-1b9a-4c3d-8e6f-7a2b1c0d9e8f}");

// Every thread of the global pool held until release(), whatever way the case ends.
class BusyPool
{
public:
    BusyPool()
    {
        const int threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < threads; ++i) {
            const std::shared_ptr<Gate> gate = m_gate;
            QThreadPool::globalInstance()->start([gate] {
                gate->started.release();
                gate->open.acquire();
            });
        }
        m_threads = threads;
        m_held = m_gate->started.tryAcquire(threads, 60000);
    }
    ~BusyPool() { release(); }

    /// Whether every thread of the pool took its hold.
    bool held() const { return m_held; }

    void release()
    {
        m_gate->open.release(m_threads);
        m_threads = 0;
    }

private:
    struct Gate
    {
        QSemaphore started;
        QSemaphore open;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    int m_threads = 0;
    bool m_held = false;
};

} // namespace

class OwnAbortOnceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A server that is not there fails at once, not after the retries' back-off.
        NRQ::Core::GlobalConfig::instance().setRetryCount(0);
        NrqTestPeers::S3Peer nowhere;
        nowhere.endpoint = QStringLiteral("127.0.0.1:1");
        nowhere.accessKey = QStringLiteral("key");
        nowhere.secretKey = QStringLiteral("secret");
        nowhere.region = QStringLiteral("us-east-1");
        QVERIFY(addAccounts({s3Account(nowhere, QStringLiteral("bucket"), DeadId)}));
        QVERIFY(OperationManager::instance());
    }

    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        QFile::remove(AbandonedUploads::filePath());
        OperationManager::instance()->clearErrors();
    }

    void cleanup() { AbandonedUploads::waitForAborts(); }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void oneFailurePerRun_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::newRow("start's pass queued behind a busy pool") << "queued";
        QTest::newRow("pass between the keep and the abort") << "between";
    }

    void oneFailurePerRun()
    {
        QFETCH(QString, pass);
        OperationManager* manager = OperationManager::instance();
        const QString uploadId = QStringLiteral("upload-%1").arg(QTest::currentDataTag());
        const QJsonObject record{{EventRecord::Id, QUuid::createUuid().toString()},
                                 {EventRecord::Path, QStringLiteral("/home/me/big.bin")},
                                 {EventRecord::Type, EventRecord::TypeCopy},
                                 {EventRecord::CloudId, DeadId},
                                 {EventRecord::CloudPath, QStringLiteral("bucket/big.bin")},
                                 {EventRecord::UploadInfo, uploadId}};
        if (pass == QLatin1String("queued")) {
            BusyPool busy;
            QVERIFY2(busy.held(), "the global pool's threads did not all start");
            // As each start runs it; it reads the file only once the pool has a thread.
            AbandonedUploads::abortPendingLater();
            AbandonedUploads::abortLater({record});
            QTRY_COMPARE_WITH_TIMEOUT(manager->errors().size(), 1, 60000);
            QCOMPARE(keptAborts().size(), 1);
            busy.release();
        } else {
            // What an upload keeps before its resume record goes and its abort is started.
            AbandonedUploads::keep({record});
            QCOMPARE(keptAborts().size(), 1);
            AbandonedUploads::abortPending();
            AbandonedUploads::abortLater({record});
        }
        AbandonedUploads::waitForAborts();
        // Whatever was reported has reached the manager once a call posted after it ran.
        {
            NrqTest::ThreadHold held(manager);
            QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
        }
        QCOMPARE(manager->errors().size(), 1);
        const QString message = manager->errors().first().value(EventRecord::Message).toString();
        QVERIFY2(message.contains(uploadId) && message.contains(QStringLiteral("tried again at the next start")),
                 qPrintable(message));
        QTRY_COMPARE_WITH_TIMEOUT(EventManager::instance().errors().size(), 1, 60000);
        // Kept for the next start, which tries it again.
        const QJsonArray kept = keptAborts();
        QVERIFY2(kept.size() == 1 && kept.first().toObject().value(EventRecord::UploadInfo).toString() == uploadId,
                 qPrintable(QJsonDocument(kept).toJson()));
    }
};

SKOVEL_TEST_MAIN(OwnAbortOnceTest)
#include "tst_ownabortonce.moc"
