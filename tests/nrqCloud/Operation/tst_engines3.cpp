// test-peers: swift
//
// The engine end to end against the S3 connection on Swift's s3api, which checks
// signatures: uploads and downloads of bytes and files, empty folders, signed links,
// failures with their codes, and many transfers at once.

#include "operationrun.h"
#include "operationscope.h"
#include "peers.h"

#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Link/signurl.h"
#include "Operation/Upload/uploadonce.h"
#include "S3/cloudamazons3like.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using NrqTest::failureOf;

namespace {

constexpr int FinishTimeoutMs = 60000;

// Whole 32-bit words come from the generator and the loop sets the one to three bytes left over.
// For size 5 one word covers bytes 0 to 3 and byte 4 becomes 28; for size 0 the array is empty.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (int i = size & ~3; i < size; ++i)
        bytes[i] = char(i * 7);
    return bytes;
}

bool run(const QSharedPointer<IOperation>& operation, int timeoutMs = FinishTimeoutMs)
{
    return NrqTest::runToEnd(operation, timeoutMs);
}

} // namespace

// The tests share one bucket and one engine but use separate keys, so none depends on what another
// has stored. Helpers such as account() read m_s3 and m_bucket, so they give a usable
// configuration only after initTestCase() has filled both.
class TestEngineS3 : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    // Empty until the peer is known; cleanupTestCase() takes an empty name to mean that there is
    // nothing to remove.
    QString m_bucket;
    OperationManager* m_engine = nullptr;
    QTemporaryDir m_files;

    // An empty secret stands for the peer's own, so a test that wants to be refused has to pass a
    // wrong but non-empty one. The endpoint is given with its scheme and a closing slash.
    QVariantMap account(const QString& signature = QStringLiteral("V4"),
                        const QString& secret = QString()) const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}")},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, secret.isEmpty() ? m_s3.secretKey : secret},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, signature},
                {Config::ContainerName, m_bucket}};
    }

    // A connection that bypasses the engine, for preparing and clearing the bucket and for
    // checking what an operation left there.
    std::unique_ptr<Api::IConnection> direct() const
    {
        return std::unique_ptr<Api::IConnection>(Api::CloudFactory::create(account()));
    }

    // The data is set before the buffer is opened, because QBuffer ignores setData() while it is
    // open. The engine gets a pointer to the buffer, so the caller must keep it alive until the
    // operation has ended. The operation comes back without having been executed; the caller does
    // that through run() or exec().
    QSharedPointer<IOperation> uploadBytes(const QVariantMap& config, const QString& key, QBuffer& source,
                                           const QByteArray& bytes)
    {
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        return m_engine->upload(config, key, {}, &source);
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        // The peer and the bucket name must both be stored before direct() is called, since
        // account() builds the configuration from them.
        m_s3 = peer;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-engine"));
        OperationManager::setThreadCount(6);
        m_engine = &OperationManager::instance();
        auto connection = direct();
        QVERIFY(connection);
        // Created without the engine, so a failure here points at the peer or the connection and
        // not at an operation. The reference cast throws if the factory made another type.
        QVERIFY(dynamic_cast<Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    void cleanupTestCase()
    {
        // Objects given to deleteLater() are normally destroyed when control returns to an event
        // loop. This destroys those still pending in this thread before the bucket goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_bucket.isEmpty())
            return;
        auto connection = direct();
        if (!connection)
            return;
        try {
            QString marker;
            // The listing updates the marker it is given: the first call starts with an empty one,
            // and an empty one afterwards means the last page. All objects have to go first, since
            // S3 refuses to remove a bucket that is not empty.
            do {
                const QJsonArray page = connection->listing(m_bucket, QString(), marker, QString(), 1000).array();
                for (const QJsonValue& entry : page)
                    connection->delete_(m_bucket, entry.toObject());
            } while (!marker.isEmpty());
            dynamic_cast<Api::CloudAmazonS3Like&>(*connection).removeContainers(m_bucket);
        } catch (const NRQ::Exception::Base& error) {
            // An exception that left a test slot would end the whole program; here it becomes a
            // failure with its message.
            QFAIL(qPrintable(error.message()));
        }
    }

    // Two signature versions by three sizes give six rows. The sizes cover an empty body, a body
    // of a few bytes, and 3145729 bytes, which is one more than a round number of MiB.
    void bytesGoUpAndComeBack_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("size");
        for (const QString& signature : {QStringLiteral("V2"), QStringLiteral("V4")}) {
            QTest::newRow(qPrintable(signature + QStringLiteral(" 0 bytes"))) << signature << 0;
            QTest::newRow(qPrintable(signature + QStringLiteral(" a few bytes"))) << signature << 5;
            QTest::newRow(qPrintable(signature + QStringLiteral(" 3 MiB and a byte"))) << signature << 3 * 1024 * 1024 + 1;
        }
    }

    // Sends the content up, reads it back whole through a stream, then reads one range into a
    // stream and one into memory. The same configuration is used throughout, so each row tests its
    // signature version on reads as well as writes.
    void bytesGoUpAndComeBack()
    {
        QFETCH(QString, signature);
        QFETCH(int, size);
        const QVariantMap config = account(signature);
        const QByteArray content = randomBytes(size);
        // The key carries both row values, for example "/bytes/V4-5.bin", so a row cannot pass by
        // reading an object that another row stored.
        const QString key = QStringLiteral("/bytes/%1-%2.bin").arg(signature).arg(size);
        NrqTest::OperationScope scope;
        const auto upload = scope.watch(uploadBytes(config, key, scope.make<QBuffer>(), content));
        QVERIFY(run(upload));
        QVERIFY2(!upload->isError(), qPrintable(failureOf(upload)));
        QCOMPARE(qSharedPointerCast<Operation::UploadOnce>(upload)->size(), qint64(size));

        QBuffer& whole = scope.make<QBuffer>();
        whole.open(QIODevice::WriteOnly);
        const auto download = scope.watch(m_engine->download2Stream(config, key, &whole));
        QVERIFY(run(download));
        QVERIFY2(!download->isError(), qPrintable(failureOf(download)));
        QVERIFY(whole.data() == content);

        // An empty object has no byte that a range could name, so the zero-byte rows stop after
        // the whole download.
        if (size > 1) {
            // For size 5 this gives first 1 and extent 2. The extent is one less than the length,
            // so the expected answer is the three bytes 1 to 3, which is why the comparison takes
            // extent + 1 bytes.
            const quint64 first = quint64(size / 3);
            const quint64 extent = quint64(size / 2);
            QBuffer& part = scope.make<QBuffer>();
            part.open(QIODevice::WriteOnly);
            const auto range = scope.watch(m_engine->downloadBlob2Stream(config, key, first, extent, &part));
            QVERIFY(run(range));
            QVERIFY2(!range->isError(), qPrintable(failureOf(range)));
            QVERIFY(part.data() == content.mid(int(first), int(extent + 1)));

            // Position size - 1 with extent 0 asks for exactly the last byte, the edge where a
            // count that is off by one would show. This form takes no device; the bytes are read
            // from the operation.
            const auto memory = m_engine->downloadBlob(config, key, quint64(size - 1), 0);
            QVERIFY(run(memory));
            QVERIFY2(!memory->isError(), qPrintable(failureOf(memory)));
            QCOMPARE(qSharedPointerCast<Operation::DownloadBlob>(memory)->data(), content.right(1));
            range->remove();
            memory->remove();
        }
        upload->remove();
        download->remove();
    }

    void fileStreamsGoUpAndComeBack()
    {
        // 5242883 bytes, so the file ends in three bytes beyond a whole number of MiB.
        const QByteArray content = randomBytes(5 * 1024 * 1024 + 3);
        NrqTest::OperationScope scope;
        QFile& source = scope.make<QFile>(m_files.filePath(QStringLiteral("source.bin")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write(content);
        // Closing flushes the written content to disk; the file is then opened again for reading,
        // at position 0, for the engine.
        source.close();
        QVERIFY(source.open(QIODevice::ReadOnly));
        // A letter outside ASCII, a space, a plus and a percent sign all need care when a key is
        // put into a URL. The signature covers the encoded path, so a client that encodes it in
        // two different ways is refused.
        const QString key = QStringLiteral("/files/ä b+c%.bin");
        const auto upload = scope.watch(m_engine->upload(account(), key, {}, &source));
        QVERIFY(run(upload));
        QVERIFY2(!upload->isError(), qPrintable(failureOf(upload)));

        QFile& target = scope.make<QFile>(m_files.filePath(QStringLiteral("target.bin")));
        QVERIFY(target.open(QIODevice::WriteOnly));
        const auto download = scope.watch(m_engine->download2Stream(account(), key, &target));
        QVERIFY(run(download));
        QVERIFY2(!download->isError(), qPrintable(failureOf(download)));
        // Closing writes out what QFile still buffers, and an open file cannot be opened a second
        // time in another mode.
        target.close();
        QVERIFY(target.open(QIODevice::ReadOnly));
        QVERIFY(target.readAll() == content);
        upload->remove();
        download->remove();
    }

    // A folder is an object whose key ends in a slash, so it can be found by listing its parent.
    // The listing is made by a direct connection and shows what the peer holds.
    void emptyFolderIsListed()
    {
        const auto folder = m_engine->uploadEmptyFolder(account(), QStringLiteral("/folders/empty/"));
        QVERIFY(run(folder));
        QVERIFY2(!folder->isError(), qPrintable(failureOf(folder)));
        auto connection = direct();
        QString marker;
        // The prefix limits the listing to what lies under the parent folder, and the slash as
        // delimiter groups deeper keys by their next path segment.
        const QJsonArray entries =
            connection->listing(m_bucket, QStringLiteral("/folders/"), marker, QStringLiteral("/"), 100).array();
        QStringList names;
        // The listing's own form of a folder name is the S3 client's business, rooted or not.
        for (const QJsonValue& entry : entries) {
            QString name = entry.toObject().value(QStringLiteral("Name")).toString();
            // With the leading slash gone, "/folders/empty/" and "folders/empty/" both match the
            // name checked below.
            if (name.startsWith(QLatin1Char('/')))
                name.remove(0, 1);
            names << name;
        }
        QVERIFY2(names.contains(QStringLiteral("folders/empty/")), qPrintable(names.join(QLatin1Char(','))));
        folder->remove();
    }

    // The link is fetched by a plain network client that has no keys, so access rests on the
    // signature in the URL alone.
    void signedLinkServesTheObject()
    {
        NrqTest::OperationScope scope;
        const auto upload =
            scope.watch(uploadBytes(account(), QStringLiteral("/linked.txt"), scope.make<QBuffer>(), "shared through a link"));
        QVERIFY(run(upload));
        // The expiry is given in UTC, five minutes ahead, which leaves time for the fetch even on
        // a slow machine.
        const auto sign = m_engine->signUrl(account(), QStringLiteral("/linked.txt"), false,
                                            QDateTime::currentDateTimeUtc().addSecs(300));
        QVERIFY(run(sign));
        QVERIFY2(!sign->isError(), qPrintable(failureOf(sign)));
        const QString link = qSharedPointerCast<Operation::SignUrl>(sign)->data();
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(link)));
        // The spy may be attached after get(), because the reply emits finished() from the event
        // loop, which first runs inside wait().
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY2(done.wait(60000), qPrintable(QStringLiteral("no answer to the signed link: %1").arg(reply->errorString())));
        // The status is checked as well as the body, since finished() is also emitted for an error
        // answer, and such an answer may have a body too.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), QByteArray("shared through a link"));
        reply->deleteLater();
        upload->remove();
        sign->remove();
    }

    // Each kind of failure is tried by two different calls, which must agree on the code: 13 for a
    // missing object and 9 for a wrong secret. The text in the first column also steers the test,
    // so a new row needs words that the test function recognises.
    void failuresCarryStatusMessageAndCode_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::newRow("missing object, whole") << "missing" << 13;
        QTest::newRow("missing object, range") << "missing range" << 13;
        QTest::newRow("wrong secret, upload") << "secret upload" << 9;
        QTest::newRow("wrong secret, download") << "secret download" << 9;
    }

    void failuresCarryStatusMessageAndCode()
    {
        QFETCH(QString, failure);
        QFETCH(int, code);
        // The prefix "secret" selects the wrong key; the other rows use the valid account and fail
        // because the object does not exist.
        const QVariantMap config = failure.startsWith(QLatin1String("secret"))
                                       ? account(QStringLiteral("V4"), QStringLiteral("not-the-secret"))
                                       : account();
        NrqTest::OperationScope scope;
        QBuffer& device = scope.make<QBuffer>();
        QSharedPointer<IOperation> operation;
        if (failure == QLatin1String("secret upload")) {
            operation = uploadBytes(config, QStringLiteral("/refused.txt"), device, "refused");
        } else {
            // An upload opens its buffer for reading in uploadBytes(), whereas a download needs it
            // open for writing.
            device.open(QIODevice::WriteOnly);
            if (failure == QLatin1String("missing range"))
                operation = m_engine->downloadBlob2Stream(config, QStringLiteral("/no/such/key"), 0, 9, &device);
            else
                operation = m_engine->download2Stream(config, QStringLiteral("/no/such/key"), &device);
        }
        scope.watch(operation);
        QVERIFY(run(operation));
        // A failed operation ends in state 4, while the successful ones in this class end in state
        // 3.
        QCOMPARE(operation->state(), 4);
        QVERIFY(operation->isError());
        QCOMPARE(operation->errorCode(), code);
        QVERIFY(!operation->errorMessage().isEmpty());
        operation->remove();
    }

    // Starts 40 uploads before waiting for the first one, then does the same with 40 downloads.
    // With six threads set in initTestCase(), most of them have to queue, and each result must
    // still end up with its own operation and device.
    void manyTransfersAtOnce()
    {
        constexpr int Count = 40;
        NrqTest::OperationScope scope;
        QList<QByteArray> contents;
        QList<std::shared_ptr<QBuffer>> devices;
        QList<QSharedPointer<IOperation>> uploads;
        for (int i = 0; i < Count; ++i) {
            // Sizes grow from 1000 to 309841 bytes and no two are equal, so content that reached
            // the wrong key would differ in length as well.
            contents << randomBytes(1000 + 7919 * i);
            auto device = scope.keep(std::make_shared<QBuffer>());
            devices << device;
            uploads << scope.watch(uploadBytes(account(), QStringLiteral("/many/%1").arg(i), *device, contents.last()));
        }
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (const auto& upload : uploads) {
            // The spy is attached before exec(), so an operation that finishes at once is still
            // recorded. QSignalSpy cannot be copied, hence the shared pointers in the list.
            spies << std::make_shared<QSignalSpy>(upload.data(), &IOperation::finished);
            upload->exec();
        }
        for (int i = 0; i < Count; ++i) {
            // The count is checked first because wait() waits for a new signal. Operation 5 may
            // well finish while the loop is still waiting for operation 0, and waiting for it
            // again would run into the timeout.
            QVERIFY2(spies[i]->count() > 0 || spies[i]->wait(FinishTimeoutMs),
                     qPrintable(NrqTest::noSignal("finished", *uploads[i])));
            QVERIFY2(uploads[i]->state() == 3, qPrintable(failureOf(uploads[i])));
        }

        QList<std::shared_ptr<QBuffer>> outputs;
        QList<QSharedPointer<IOperation>> downloads;
        // Drops the spies of the uploads, so that index i in the list stands for download i from
        // here on.
        spies.clear();
        for (int i = 0; i < Count; ++i) {
            auto out = scope.keep(std::make_shared<QBuffer>());
            out->open(QIODevice::WriteOnly);
            outputs << out;
            downloads << scope.watch(m_engine->download2Stream(account(), QStringLiteral("/many/%1").arg(i), out.get()));
            spies << std::make_shared<QSignalSpy>(downloads.last().data(), &IOperation::finished);
            downloads.last()->exec();
        }
        for (int i = 0; i < Count; ++i) {
            QVERIFY2(spies[i]->count() > 0 || spies[i]->wait(FinishTimeoutMs),
                     qPrintable(NrqTest::noSignal("finished", *downloads[i])));
            QVERIFY2(downloads[i]->state() == 3, qPrintable(failureOf(downloads[i])));
            // Contents, devices and operations share one index, so this checks that download i
            // holds what upload i sent. The message is just the index, since the content is random
            // and would not help.
            QVERIFY2(outputs[i]->data() == contents[i], qPrintable(QString::number(i)));
            uploads[i]->remove();
            downloads[i]->remove();
        }
    }
};

// Runs with a QCoreApplication and no GUI, so the test needs no display but still has the event
// loop that the signal waits and the network access depend on.
QTEST_GUILESS_MAIN(TestEngineS3)
#include "tst_engines3.moc"
