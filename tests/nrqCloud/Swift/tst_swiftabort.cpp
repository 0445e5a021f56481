// test-peers: swift
//
// Aborts of large-object uploads against Swift (tempauth), where the abort comes after the
// upload's manifest was stored: a resume record that outlived the completion, a manifest
// whose reply was lost on the way back (a proxy swallows it after Swift stored it). The
// object still reads whole. And an abort retried after one that stopped part-way (a proxy
// refuses one removal) leaves another upload alone that kept its segments directly in the
// object's segment folder, as an earlier build did: that one still completes.

#include "peers.h"
#include "requestrelay.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Swift/cloudopenstack.h"
#include "Swift/cloudopenstackprivate.h"

#include "connectionsuite.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

class ProbeOpenStack : public CloudOpenStack
{
public:
    ProbeOpenStack()
        : CloudOpenStack(TypeOpenstack)
    {
    }
    CloudOpenStackPrivate* frame() const { return d_func(); }
};

// A version 1 account; through the proxy when one is given, also for the login, so that
// the storage URL tempauth hands out is the proxy's too.
QVariantMap v1Config(const NrqTestPeers::SwiftPeer& peer, const NrqTest::RequestRelay* proxy = nullptr)
{
    QUrl auth(peer.authUrl);
    if (proxy)
        auth.setPort(proxy->port());
    return {{Config::CloudType, TypeName::Openstack},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::Endpoint, auth.toString()},
            {Config::UseSsl, false},
            {Config::OpenStack::Username, peer.user},
            {Config::OpenStack::ApiKey, peer.key}};
}

std::unique_ptr<ProbeOpenStack> openAccount(const QVariantMap& config)
{
    std::unique_ptr<ProbeOpenStack> connection(new ProbeOpenStack);
    if (!connection->setConfig(config))
        return nullptr;
    return connection;
}

// The SHA-256 of the object as a download reads it; the failure's text when it cannot be read.
QByteArray downloadedSha256(CloudOpenStack& connection, const QString& container, const QString& path)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    try {
        connection.download(container, path, buffer, metadata, QUuid());
    } catch (const NRQ::Exception::Base& error) {
        return "not read: " + error.message().toUtf8();
    }
    return QCryptographicHash::hash(buffer.data(), QCryptographicHash::Sha256).toHex();
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QSet<QString> namesBelow(CloudOpenStack& connection, const QString& container, const QString& prefix)
{
    return NrqTest::ConnectionSuite::names(
        NrqTest::ConnectionSuite::listAll(connection, container, prefix, QString(), 1000));
}

// Parts of distinct bytes, each 64 KiB and a few.
QList<QByteArray> sourceParts(int count, char seed)
{
    QList<QByteArray> parts;
    for (int i = 0; i < count; ++i) {
        QByteArray part;
        for (int j = 0; j < 65536 + i; ++j)
            part.append(char(seed + (j * 7 + i * 13) % 61));
        parts.append(part);
    }
    return parts;
}

QByteArray joined(const QList<QByteArray>& parts)
{
    QByteArray all;
    for (const QByteArray& part : parts)
        all += part;
    return all;
}

QList<QPair<quint64, QByteArray>> sendParts(CloudOpenStack& connection, const QString& container,
                                            const QString& path, const QByteArray& id, const QList<QByteArray>& parts)
{
    QList<QPair<quint64, QByteArray>> tags;
    quint64 number = 1;
    for (const QByteArray& part : parts) {
        tags.append(qMakePair(number, connection.uploadMultipart(container, path, id, number, part, QUuid())));
        ++number;
    }
    return tags;
}

// An upload as the build before this one began it: a random uuid for its id, its folder
// holding the saved metadata. Or one begun here.
QByteArray beginUpload(ProbeOpenStack& connection, const QString& container, const QString& path, bool earlier)
{
    if (!earlier)
        return connection.beginMultipartUpload(container, path, QVariantMap());
    const QByteArray id = QUuid::createUuid().toByteArray();
    connection.upload(container, connection.frame()->segmentUploadFolder(path, id) + QStringLiteral(".metadata"),
                      QVariantMap(), QByteArray("{}"), QUuid());
    return id;
}

// Short pauses between the repeats of a request whose reply never comes.
class FastRetries
{
public:
    FastRetries()
        : m_timeout(NRQ::Core::GlobalConfig::instance().retryTimeout())
    {
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
    }
    ~FastRetries() { NRQ::Core::GlobalConfig::instance().setRetryTimeout(m_timeout); }

private:
    uint m_timeout;
};

} // namespace

class TestSwiftAbort : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::SwiftPeer m_swift;
    QString m_container;
    QString m_runPrefix;

    QString pathFor(const QString& folder) const
    {
        return QLatin1Char('/') + m_runPrefix + folder + QLatin1Char('/')
               + QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
               + QStringLiteral(".bin");
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("d.nrq.log=false"));
        NRQ_REQUIRE_SWIFT(swift);
        m_swift = swift;
        m_container = NrqTestPeers::uniqueName(QStringLiteral("abort"));
        m_runPrefix = NrqTestPeers::uniqueName(QStringLiteral("run")) + QLatin1Char('/');
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        QVERIFY(connection->createContainers(QJsonObject{{QStringLiteral("Name"), m_container}}));
    }

    // The resume record outlived the completion (a kill after the manifest's write); the
    // offer is declined at the next start, which aborts the upload by its id.
    void abortAfterCompletion_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("replacing");
        QTest::newRow("upload of this build") << false << false;
        QTest::newRow("upload of this build replacing an object") << false << true;
        QTest::newRow("record of the build before") << true << false;
    }

    void abortAfterCompletion()
    {
        QFETCH(bool, earlier);
        QFETCH(bool, replacing);
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        const QString path = pathFor(QStringLiteral("completed"));
        if (replacing) {
            const QByteArray first = connection->beginMultipartUpload(m_container, path, QVariantMap());
            const QList<QByteArray> old = sourceParts(2, 'a');
            connection->endMultipartUpload(m_container, path, first, sendParts(*connection, m_container, path, first, old));
        }
        const QList<QByteArray> parts = sourceParts(3, 'A');
        const QByteArray id = beginUpload(*connection, m_container, path, earlier);
        connection->endMultipartUpload(m_container, path, id, sendParts(*connection, m_container, path, id, parts));
        QCOMPARE(downloadedSha256(*connection, m_container, path), sha256(joined(parts)));

        // The next start: another process, the same id.
        auto next = openAccount(v1Config(m_swift));
        QVERIFY(next);
        next->abortMultipartUpload(m_container, path, id);
        QCOMPARE(downloadedSha256(*next, m_container, path), sha256(joined(parts)));
        QCOMPARE(namesBelow(*next, m_container, next->frame()->segmentUploadFolder(path, id)).size(), parts.size());

        // Its deletion still takes every segment with it.
        QVERIFY(next->delete_(m_container, QJsonObject{{QStringLiteral("Name"), path}}));
        QCOMPARE(namesBelow(*next, m_container, next->frame()->segmentPath(path)), QSet<QString>());
    }

    // The manifest's PUT reached Swift, which stored it, but its reply never came back: the
    // upload ends as an error and is aborted at once. The object stays whole.
    void abortAfterLostManifestReply_data()
    {
        QTest::addColumn<bool>("replacing");
        QTest::newRow("new object") << false;
        QTest::newRow("replacing an object") << true;
    }

    void abortAfterLostManifestReply()
    {
        QFETCH(bool, replacing);
        NrqTest::RequestRelay proxy;
        QVERIFY(proxy.start(m_swift.port));
        proxy.closeAfterEachReply();
        auto connection = openAccount(v1Config(m_swift, &proxy));
        QVERIFY(connection);
        const QString path = pathFor(QStringLiteral("lost"));
        if (replacing) {
            const QByteArray first = connection->beginMultipartUpload(m_container, path, QVariantMap());
            connection->endMultipartUpload(m_container, path, first,
                                           sendParts(*connection, m_container, path, first, sourceParts(2, 'a')));
        }
        const QList<QByteArray> parts = sourceParts(3, 'B');
        const QByteArray id = connection->beginMultipartUpload(m_container, path, QVariantMap());
        const QList<QPair<quint64, QByteArray>> tags = sendParts(*connection, m_container, path, id, parts);

        proxy.setRule([](const QByteArray& method, const QByteArray& target) {
            return method == "PUT" && target.contains("multipart-manifest=put") ? NrqTest::RequestRelay::SwallowReply
                                                                                : NrqTest::RequestRelay::Forward;
        });
        bool failed = false;
        {
            FastRetries fast;
            try {
                connection->endMultipartUpload(m_container, path, id, tags);
            } catch (const NRQ::Exception::Base&) {
                failed = true;
            }
        }
        QVERIFY(failed);
        QVERIFY(proxy.swallowed() >= 1);
        proxy.setRule(NrqTest::RequestRelay::Rule());

        connection->abortMultipartUpload(m_container, path, id);
        auto direct = openAccount(v1Config(m_swift));
        QVERIFY(direct);
        QCOMPARE(downloadedSha256(*direct, m_container, path), sha256(joined(parts)));
    }

    // An abort stopped part-way (one removal refused), then tried again, beside an upload
    // that kept its segments directly in the object's segment folder: those stay, and
    // that upload still completes to its bytes.
    void retriedAbortBesideSharedSegments_data()
    {
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("metadataFirst");
        QTest::newRow("upload of this build") << false << false;
        QTest::newRow("record of the build before") << true << false;
        // The build before removed the saved metadata first, then stopped.
        QTest::newRow("record of the build before, its metadata gone first") << true << true;
    }

    void retriedAbortBesideSharedSegments()
    {
        QFETCH(bool, earlier);
        QFETCH(bool, metadataFirst);
        NrqTest::RequestRelay proxy;
        QVERIFY(proxy.start(m_swift.port));
        proxy.closeAfterEachReply();
        auto connection = openAccount(v1Config(m_swift));
        QVERIFY(connection);
        const QString path = pathFor(QStringLiteral("retried"));
        const QString folder = connection->frame()->segmentPath(path);
        const QString name = path.section(QLatin1Char('/'), -1);

        // The other upload: its segments directly in the object's segment folder.
        const QList<QByteArray> shared = sourceParts(2, 'C');
        for (int i = 0; i < shared.size(); ++i)
            connection->upload(m_container, folder + name + QLatin1Char('_') + QString::number(i + 1), QVariantMap(),
                               shared.at(i), QUuid());
        const QSet<QString> sharedNames = namesBelow(*connection, m_container, folder);
        QCOMPARE(sharedNames.size(), shared.size());

        const QByteArray id = beginUpload(*connection, m_container, path, earlier);
        sendParts(*connection, m_container, path, id, sourceParts(3, 'D'));
        const QString own = connection->frame()->segmentUploadFolder(path, id);
        const QString metadata = (own + QStringLiteral(".metadata")).mid(1);
        QVERIFY(namesBelow(*connection, m_container, own).contains(metadata));

        if (metadataFirst) {
            connection->simpleDelete(m_container, metadata);
            connection->simpleDelete(m_container, own + name + QStringLiteral("_1"));
        } else {
            const QByteArray refusedTarget =
                QByteArray("/") + QUuid(id).toString(QUuid::WithoutBraces).toLatin1() + "/" + name.toUtf8() + "_2";
            proxy.setRule([refusedTarget](const QByteArray& method, const QByteArray& target) {
                return method == "DELETE" && target.endsWith(refusedTarget) ? NrqTest::RequestRelay::Refuse
                                                                            : NrqTest::RequestRelay::Forward;
            });
            auto proxied = openAccount(v1Config(m_swift, &proxy));
            QVERIFY(proxied);
            bool stopped = false;
            try {
                proxied->abortMultipartUpload(m_container, path, id);
            } catch (const NRQ::Exception::Base&) {
                stopped = true;
            }
            QVERIFY(stopped);
            QCOMPARE(proxy.refused(), 1);
            // The metadata goes last, so it outlives the part-way abort.
            QVERIFY(namesBelow(*connection, m_container, own).contains(metadata));
        }

        auto again = openAccount(v1Config(m_swift));
        QVERIFY(again);
        again->abortMultipartUpload(m_container, path, id);
        QCOMPARE(namesBelow(*again, m_container, own), QSet<QString>());
        QCOMPARE(namesBelow(*again, m_container, folder), sharedNames);

        // The other upload resumes from what is stored and completes.
        const QByteArray other = QUuid::createUuid().toByteArray();
        quint64 marker = 0;
        const QJsonArray listed = again->listPartsMultipart(m_container, path, other, marker);
        QList<QPair<quint64, QByteArray>> tags;
        for (int i = 0; i < shared.size(); ++i) {
            const QPair<bool, QByteArray> held = again->checkUploadPart(quint64(i + 1), listed, shared.at(i));
            QVERIFY2(held.first, qPrintable(QStringLiteral("part %1 is gone").arg(i + 1)));
            tags.append(qMakePair(quint64(i + 1), held.second));
        }
        again->endMultipartUpload(m_container, path, other, tags);
        QCOMPARE(downloadedSha256(*again, m_container, path), sha256(joined(shared)));
        QVERIFY(again->delete_(m_container, QJsonObject{{QStringLiteral("Name"), path}}));
    }
};

QTEST_GUILESS_MAIN(TestSwiftAbort)
#include "tst_swiftabort.moc"
