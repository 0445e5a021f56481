// The sweep of an upload whose id was never recorded, at a storage that cannot list its
// unfinished uploads (a local folder): the log says it was not looked for, and no line says
// that none is left; the record is not kept for a later start, and where a former run kept
// it, the history's record of it says it was not looked for.

#include "../uploadtestsupport.h"
#include "logcapture.h"
#include "skoveltest.h"

#include <QDateTime>
#include <QTemporaryDir>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;

namespace {

const QString FolderId = QStringLiteral("{2e4f6a8c-0b1d-4f3e-9a7c-5b6d8e0f1a2c}");

} // namespace

class UnrecordedSweepTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_store.isValid());
        QVERIFY(QDir().mkpath(m_store.path() + QStringLiteral("/box")));
        QVERIFY(addAccounts({folderAccount(m_store.path(), FolderId)}));
        QVERIFY(OperationManager::instance());
        NrqTest::LogCapture::install();
    }

    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        QFile::remove(AbandonedUploads::filePath());
        NrqTest::LogCapture::clear();
    }

    void cleanup() { AbandonedUploads::waitForAborts(); }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void notLookedFor_data()
    {
        QTest::addColumn<bool>("formerRun");
        QTest::newRow("this window's own") << false;
        QTest::newRow("kept by a former run") << true;
    }

    void notLookedFor()
    {
        QFETCH(bool, formerRun);
        const QString cloudPath = QStringLiteral("box/%1.big").arg(formerRun ? "former" : "own");
        const QString begun = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        const QJsonObject intent{{EventRecord::Id, QUuid::createUuid().toString()},
                                 {EventRecord::Path, QStringLiteral("/home/me/big.bin")},
                                 {EventRecord::Type, EventRecord::TypeCopy},
                                 {EventRecord::CloudId, FolderId},
                                 {EventRecord::CloudPath, cloudPath},
                                 {EventRecord::UploadInfo, QString()},
                                 {EventRecord::IntentTime, begun}};
        if (formerRun) {
            QFile file(AbandonedUploads::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QJsonDocument(QJsonArray{intent}).toJson()) > 0);
            file.close();
            AbandonedUploads::abortPending();
        } else {
            AbandonedUploads::abortLater({intent});
            AbandonedUploads::waitForAborts();
        }
        const QStringList logged = NrqTest::LogCapture::matching(cloudPath).filter(begun);
        QVERIFY2(!logged.filter(QStringLiteral("is not looked for")).isEmpty(),
                 qPrintable(NrqTest::LogCapture::lines().join(QLatin1Char('\n'))));
        QVERIFY2(logged.filter(QStringLiteral("is left")).isEmpty(), qPrintable(logged.join(QLatin1Char('\n'))));
        // Nothing a later start could do better: not kept.
        QCOMPARE(keptAborts(), QJsonArray());
        if (!formerRun)
            return;
        const auto told = [&] {
            for (const QJsonValue& value : EventManager::instance().load()) {
                const QString text = value.toObject().value(EventRecord::Message).toString();
                if (text.contains(cloudPath))
                    return text;
            }
            return QString();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!told().isEmpty(), qPrintable(journalText()), 60000);
        QVERIFY2(told().contains(QStringLiteral("is not looked for")) && told().contains(begun)
                     && !told().contains(QStringLiteral("removed")),
                 qPrintable(told()));
        QCOMPARE(EventManager::instance().errors().size(), 0);
    }

private:
    static QString journalText() { return QString::fromUtf8(QJsonDocument(EventManager::instance().load()).toJson()); }

    QTemporaryDir m_store;
};

SKOVEL_TEST_MAIN(UnrecordedSweepTest)
#include "tst_unrecordedsweep.moc"
