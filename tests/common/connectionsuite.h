#pragma once

// The operations every storage connection must get right, run against a real peer of
// the provider: listing, single and multipart upload, resume of a multipart upload,
// ranged download, delete and batch delete, signed links fetched with curl, metadata
// round trip and awkward object names. A provider test adds one row per case (and per
// account variant) and runs each row on a fresh connection:
//
//   void conformance_data()
//   {
//       QTest::addColumn<QString>("operation");
//       for (const QString& name : NrqTest::ConnectionSuite::cases())
//           QTest::newRow(qPrintable(name)) << name;
//   }
//   void conformance()
//   {
//       QFETCH(QString, operation);
//       NrqTest::ConnectionSuite::Options options;
//       options.container = "bucket";
//       options.prefix = "run-1234/";
//       NrqTest::ConnectionSuite::run(operation, *connection, options);
//   }
//
// Every case works under its own key prefix and removes what it made.

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <functional>

namespace NrqTest {

class ConnectionSuite
{
public:
    using Connection = NRQ::Cloud::Api::IConnection;
    using BatchDelete = std::function<QJsonArray(Connection&, const QString&, const QJsonArray&)>;

    struct Options
    {
        QString container;
        /// Unique per run, ending with "/"; every case adds its own folder below it.
        QString prefix;
        /// The provider's batch delete; unset: the connection's delete_ with an array.
        BatchDelete batchDelete;
        /// Size of every part but the last of a multipart upload.
        qint64 partSize = 5 * 1024 * 1024;
        /// Whether signed links use https.
        bool signedLinkSsl = false;
    };

    static QStringList cases()
    {
        return {QStringLiteral("list"),          QStringLiteral("upload single"),
                QStringLiteral("upload device"), QStringLiteral("empty object"),
                QStringLiteral("multipart"),     QStringLiteral("multipart resume"),
                QStringLiteral("ranged download"), QStringLiteral("delete"),
                QStringLiteral("batch delete"),  QStringLiteral("signed link"),
                QStringLiteral("metadata"),      QStringLiteral("names"),
                QStringLiteral("missing object")};
    }

    static void run(const QString& name, Connection& connection, const Options& options)
    {
        ConnectionSuite suite(connection, options, name);
        if (name == QLatin1String("list"))
            suite.list();
        else if (name == QLatin1String("upload single"))
            suite.uploadSingle();
        else if (name == QLatin1String("upload device"))
            suite.uploadDevice();
        else if (name == QLatin1String("empty object"))
            suite.emptyObject();
        else if (name == QLatin1String("multipart"))
            suite.multipart();
        else if (name == QLatin1String("multipart resume"))
            suite.multipartResume();
        else if (name == QLatin1String("ranged download"))
            suite.rangedDownload();
        else if (name == QLatin1String("delete"))
            suite.deleteOne();
        else if (name == QLatin1String("batch delete"))
            suite.batchDelete();
        else if (name == QLatin1String("signed link"))
            suite.signedLink();
        else if (name == QLatin1String("metadata"))
            suite.metadata();
        else if (name == QLatin1String("names"))
            suite.names();
        else if (name == QLatin1String("missing object"))
            suite.missingObject();
        else
            QFAIL(qPrintable(QStringLiteral("unknown conformance case: ") + name));
        suite.cleanUp();
    }

    /// Bytes that differ at every offset, so a shifted or cut range shows.
    static QByteArray pattern(qint64 size, quint32 seed = 7)
    {
        QByteArray data(static_cast<int>(size), Qt::Uninitialized);
        QRandomGenerator generator(seed);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(generator.generate() & 0xff);
        return data;
    }

    /// Every entry of a folder, paging with the given page size until the marker is empty.
    static QJsonArray listAll(Connection& connection, const QString& container,
                              const QString& prefix, const QString& delimiter, ushort pageSize,
                              int* pages = nullptr)
    {
        QJsonArray all;
        QString marker;
        int count = 0;
        do {
            const QJsonDocument page =
                connection.listing(container, prefix, marker, delimiter, pageSize);
            for (const QJsonValue& entry : page.array())
                all.append(entry);
            // A listing that never ends is a fault of its own.
            if (++count > 1000)
                break;
        } while (!marker.isEmpty());
        if (pages)
            *pages = count;
        return all;
    }

    static QSet<QString> names(const QJsonArray& entries)
    {
        QSet<QString> result;
        for (const QJsonValue& entry : entries)
            result.insert(entry.toObject().value(QStringLiteral("Name")).toString());
        return result;
    }

private:
    ConnectionSuite(Connection& connection, const Options& options, const QString& name)
        : m_connection(connection)
        , m_options(options)
        , m_folder(options.prefix + QString(name).replace(QLatin1Char(' '), QLatin1Char('-'))
                   + QLatin1Char('/'))
    {
    }

    // "/"-rooted path of a key below the case's folder.
    QString path(const QString& key) const { return QLatin1Char('/') + m_folder + key; }

    QJsonObject put(const QString& key, const QByteArray& data,
                    const QVariantMap& metadata = QVariantMap())
    {
        m_made.insert(path(key));
        return m_connection.upload(m_options.container, path(key), metadata, data, QUuid());
    }

    QByteArray get(const QString& key, QVariantMap* metadata = nullptr)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVariantMap meta;
        m_connection.download(m_options.container, path(key), buffer, meta, QUuid());
        if (metadata)
            *metadata = meta;
        return buffer.data();
    }

    static QJsonObject entry(const QString& name, bool folder = false)
    {
        QJsonObject object;
        object.insert(QStringLiteral("Name"), name);
        if (folder)
            object.insert(QStringLiteral("isFolder"), true);
        return object;
    }

    bool exists(const QString& key)
    {
        const QJsonArray all =
            listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder, QString(), 1000);
        return names(all).contains(path(key));
    }

    void cleanUp()
    {
        for (const QString& made : qAsConst(m_made)) {
            try {
                m_connection.delete_(m_options.container, entry(made));
            } catch (const std::exception&) {
                // Clean-up only; the case itself has already decided.
            }
        }
    }

    void list()
    {
        put(QStringLiteral("a.txt"), "a");
        put(QStringLiteral("b.txt"), "bb");
        put(QStringLiteral("sub/c.txt"), "ccc");
        put(QStringLiteral("sub/d.txt"), "dddd");
        put(QStringLiteral("z.txt"), "z");

        const QJsonArray level =
            listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder,
                    QStringLiteral("/"), 1000);
        QCOMPARE(names(level), (QSet<QString>{path(QStringLiteral("a.txt")), path(QStringLiteral("b.txt")),
                                               path(QStringLiteral("z.txt")), m_folder + QStringLiteral("sub/")}));
        for (const QJsonValue& value : level) {
            const QJsonObject object = value.toObject();
            const QString name = object.value(QStringLiteral("Name")).toString();
            if (name == path(QStringLiteral("b.txt"))) {
                QCOMPARE(object.value(QStringLiteral("Size")).toDouble(), 2.0);
                QVERIFY(!object.value(QStringLiteral("Etag")).toString().isEmpty());
                QVERIFY(!object.value(QStringLiteral("isFolder")).toBool());
            }
            if (name.endsWith(QLatin1String("sub/")))
                QVERIFY(object.value(QStringLiteral("isFolder")).toBool());
        }

        // One entry per page: every entry exactly once, folders and keys interleaved.
        int pages = 0;
        const QJsonArray paged = listAll(m_connection, m_options.container,
                                         QLatin1Char('/') + m_folder, QStringLiteral("/"), 1, &pages);
        QCOMPARE(paged.size(), level.size());
        QCOMPARE(names(paged), names(level));
        QVERIFY2(pages >= level.size(), qPrintable(QString::number(pages)));

        const QJsonArray deep =
            listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder, QString(), 2);
        QCOMPARE(deep.size(), 5);
        QVERIFY(names(deep).contains(path(QStringLiteral("sub/d.txt"))));

        const QJsonArray none = listAll(m_connection, m_options.container,
                                        QLatin1Char('/') + m_folder + QStringLiteral("nothing/"),
                                        QStringLiteral("/"), 1000);
        QCOMPARE(none.size(), 0);
    }

    void uploadSingle()
    {
        const QByteArray data = pattern(100000);
        const QJsonObject record = put(QStringLiteral("one.bin"), data);
        QCOMPARE(record.value(QStringLiteral("Name")).toString(), path(QStringLiteral("one.bin")));
        QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), 100000.0);
        QCOMPARE(record.value(QStringLiteral("Etag")).toString().remove(QLatin1Char('"')).toLower(),
                 QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex()));
        QCOMPARE(get(QStringLiteral("one.bin")), data);

        // Overwriting replaces the whole object.
        put(QStringLiteral("one.bin"), "short");
        QCOMPARE(get(QStringLiteral("one.bin")), QByteArray("short"));
    }

    void uploadDevice()
    {
        const QByteArray data = pattern(70000, 11);
        QSharedPointer<QIODevice> device(new QBuffer());
        static_cast<QBuffer*>(device.data())->setData(data + QByteArray("tail not sent"));
        QVERIFY(device->open(QIODevice::ReadOnly));
        m_made.insert(path(QStringLiteral("device.bin")));
        const QJsonObject record = m_connection.upload(m_options.container, path(QStringLiteral("device.bin")),
                                                       QVariantMap(), device, data.size(), QUuid());
        QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), 70000.0);
        QCOMPARE(get(QStringLiteral("device.bin")), data);
    }

    void emptyObject()
    {
        const QJsonObject record = put(QStringLiteral("empty"), QByteArray());
        QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), 0.0);
        QCOMPARE(get(QStringLiteral("empty")), QByteArray());
        QVERIFY(exists(QStringLiteral("empty")));

        // A folder marker: an empty object whose key ends with "/".
        put(QStringLiteral("folder/"), QByteArray());
        const QJsonArray all =
            listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder + QStringLiteral("folder/"),
                    QStringLiteral("/"), 1000);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.at(0).toObject().value(QStringLiteral("Name")).toString(), path(QStringLiteral("folder/")));
        QVERIFY(all.at(0).toObject().value(QStringLiteral("isFolder")).toBool());
    }

    QJsonObject uploadInParts(const QString& key, const QByteArray& data, const QVariantMap& metadata,
                              QList<QPair<quint64, QByteArray>>& parts, QByteArray& uploadId)
    {
        m_made.insert(path(key));
        uploadId = m_connection.beginMultipartUpload(m_options.container, path(key), metadata);
        if (uploadId.isEmpty())
            return QJsonObject();
        quint64 number = 1;
        for (qint64 offset = 0; offset < data.size(); offset += m_options.partSize, ++number) {
            const QByteArray part = data.mid(static_cast<int>(offset), static_cast<int>(m_options.partSize));
            const QByteArray tag = m_connection.uploadMultipart(m_options.container, path(key), uploadId,
                                                                number, part, QUuid());
            parts.append(qMakePair(number, tag));
        }
        return m_connection.endMultipartUpload(m_options.container, path(key), uploadId, parts);
    }

    void multipart()
    {
        const QByteArray data = pattern(m_options.partSize + 1, 3);
        QList<QPair<quint64, QByteArray>> parts;
        QByteArray uploadId;
        const QJsonObject result = uploadInParts(QStringLiteral("big.bin"), data, QVariantMap(), parts, uploadId);
        QVERIFY(!uploadId.isEmpty());
        QCOMPARE(parts.size(), 2);
        for (const auto& part : parts)
            QVERIFY2(part.second.startsWith('"'), part.second.constData());
        QCOMPARE(result.value(QStringLiteral("Name")).toString(), path(QStringLiteral("big.bin")));
        QVERIFY(!result.value(QStringLiteral("Etag")).toString().isEmpty());
        QCOMPARE(get(QStringLiteral("big.bin")), data);
    }

    void multipartResume()
    {
        const QString key = QStringLiteral("resumed.bin");
        const QByteArray data = pattern(m_options.partSize * 2 + 10, 5);
        const QByteArray first = data.left(static_cast<int>(m_options.partSize));
        const QByteArray second = data.mid(static_cast<int>(m_options.partSize), static_cast<int>(m_options.partSize));
        const QByteArray third = data.mid(static_cast<int>(2 * m_options.partSize));
        m_made.insert(path(key));

        const QByteArray uploadId = m_connection.beginMultipartUpload(m_options.container, path(key), QVariantMap());
        QVERIFY(!uploadId.isEmpty());
        const QByteArray tagOne =
            m_connection.uploadMultipart(m_options.container, path(key), uploadId, 1, first, QUuid());
        const QByteArray tagThree =
            m_connection.uploadMultipart(m_options.container, path(key), uploadId, 3, third, QUuid());

        // The interruption: a new connection of the account only knows the upload id.
        QJsonArray listed;
        quint64 marker = 0;
        int pages = 0;
        do {
            const QJsonArray page = m_connection.listPartsMultipart(m_options.container, path(key), uploadId, marker);
            for (const QJsonValue& part : page)
                listed.append(part);
        } while (marker != 0 && ++pages < 100);
        QCOMPARE(listed.size(), 2);

        const QPair<bool, QByteArray> heldOne = m_connection.checkUploadPart(1, listed, first);
        QVERIFY(heldOne.first);
        QCOMPARE(heldOne.second.toLower(), tagOne.toLower());
        QVERIFY(m_connection.checkUploadPart(3, listed, third).first);
        // Same number, other content: must be sent again.
        QVERIFY(!m_connection.checkUploadPart(1, listed, second).first);
        QVERIFY(!m_connection.checkUploadPart(2, listed, second).first);

        const QByteArray tagTwo =
            m_connection.uploadMultipart(m_options.container, path(key), uploadId, 2, second, QUuid());
        const QList<QPair<quint64, QByteArray>> parts{
            qMakePair(quint64(1), heldOne.second), qMakePair(quint64(2), tagTwo), qMakePair(quint64(3), tagThree)};
        m_connection.endMultipartUpload(m_options.container, path(key), uploadId, parts);
        QCOMPARE(get(key), data);

        // An abandoned upload is discarded and leaves no object behind.
        const QString abandoned = QStringLiteral("abandoned.bin");
        const QByteArray otherId =
            m_connection.beginMultipartUpload(m_options.container, path(abandoned), QVariantMap());
        m_connection.uploadMultipart(m_options.container, path(abandoned), otherId, 1, first, QUuid());
        m_connection.abortMultipartUpload(m_options.container, path(abandoned), otherId);
        QVERIFY(!exists(abandoned));
        quint64 goneMarker = 7;
        m_connection.listPartsMultipart(m_options.container, path(abandoned), otherId, goneMarker);
        QCOMPARE(goneMarker, quint64(0));
    }

    void rangedDownload()
    {
        const QByteArray data = pattern(4096, 9);
        put(QStringLiteral("range.bin"), data);
        struct Range
        {
            qint64 position;
            qint64 extent;
            QByteArray expected;
        };
        const QList<Range> ranges{{0, 0, data.left(1)},
                                  {4095, 0, data.right(1)},
                                  {0, 4095, data},
                                  {100, 49, data.mid(100, 50)},
                                  {4000, 500, data.mid(4000)}};
        for (const Range& range : ranges) {
            QVariantMap metadata{{QStringLiteral("stale"), 1}};
            const QByteArray got = m_connection.download(m_options.container, path(QStringLiteral("range.bin")),
                                                         range.position, range.extent, metadata, QUuid());
            QVERIFY2(got == range.expected, qPrintable(QStringLiteral("range %1+%2").arg(range.position).arg(range.extent)));
            QVERIFY(!metadata.contains(QStringLiteral("stale")));

            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            m_connection.download(m_options.container, path(QStringLiteral("range.bin")), range.position,
                                  range.extent, buffer, metadata, QUuid());
            QCOMPARE(buffer.data(), range.expected);
        }
    }

    void deleteOne()
    {
        put(QStringLiteral("gone.txt"), "x");
        put(QStringLiteral("dir/"), QByteArray());
        QVERIFY(exists(QStringLiteral("gone.txt")));
        QVERIFY(m_connection.delete_(m_options.container, entry(path(QStringLiteral("gone.txt")))));
        QVERIFY(!exists(QStringLiteral("gone.txt")));
        // A folder entry names its marker object without the trailing "/".
        QVERIFY(m_connection.delete_(m_options.container, entry(m_folder + QStringLiteral("dir"), true)));
        QVERIFY(!exists(QStringLiteral("dir/")));
        // Already gone counts as deleted.
        QVERIFY(m_connection.delete_(m_options.container, entry(path(QStringLiteral("gone.txt")))));
    }

    QJsonArray deleteMany(const QJsonArray& objects)
    {
        if (m_options.batchDelete)
            return m_options.batchDelete(m_connection, m_options.container, objects);
        return m_connection.delete_(m_options.container, objects);
    }

    void batchDelete()
    {
        if (!m_options.batchDelete && m_connection.maxDeleteCount() == 0) {
            bool refused = false;
            try {
                m_connection.delete_(m_options.container, QJsonArray{entry(path(QStringLiteral("x")))});
            } catch (const NRQ::Cloud::Api::Exception::UnsupportedOperation&) {
                refused = true;
            }
            QVERIFY(refused);
            return;
        }
        put(QStringLiteral("1.txt"), "1");
        put(QStringLiteral("2 two.txt"), "2");
        put(QStringLiteral("f/"), QByteArray());
        put(QStringLiteral("keep.txt"), "k");
        const QJsonArray objects{entry(path(QStringLiteral("1.txt"))),
                                 entry(m_folder + QStringLiteral("2 two.txt")),
                                 entry(path(QStringLiteral("f")), true),
                                 entry(path(QStringLiteral("never-there.txt")))};
        const QJsonArray errors = deleteMany(objects);
        QCOMPARE(QJsonDocument(errors).toJson(QJsonDocument::Compact), QByteArray("[]"));
        const QJsonArray left =
            listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder, QString(), 1000);
        QCOMPARE(names(left), QSet<QString>{path(QStringLiteral("keep.txt"))});
        QCOMPARE(QJsonDocument(deleteMany(QJsonArray())).toJson(QJsonDocument::Compact), QByteArray("[]"));
    }

    static QByteArray fetchWithCurl(const QString& link, int* status)
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("body"));
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--path-as-is"),
                                            QStringLiteral("-o"), out, QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                            link});
        if (!curl.waitForFinished(30000)) {
            *status = -1;
            return QByteArray();
        }
        *status = curl.readAllStandardOutput().toInt();
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    void signedLink()
    {
        const QByteArray data = pattern(3000, 13);
        const QStringList keys{QStringLiteral("link.bin"), QStringLiteral("with blank + plus %25.bin"),
                               QStringLiteral("grüße 日本.bin")};
        for (const QString& key : keys) {
            put(key, data);
            const QString link = m_connection.signUrl(m_options.container, path(key), m_options.signedLinkSsl,
                                                      QDateTime::currentDateTimeUtc().addSecs(600));
            QVERIFY2(!link.isEmpty(), qPrintable(key));
            int status = 0;
            const QByteArray got = fetchWithCurl(link, &status);
            QVERIFY2(status == 200, qPrintable(key + QStringLiteral(": HTTP ") + QString::number(status)));
            QCOMPARE(got, data);
        }
        // An expired link is refused by the service.
        const QString old = m_connection.signUrl(m_options.container, path(keys.first()), m_options.signedLinkSsl,
                                                 QDateTime::currentDateTimeUtc().addSecs(-60));
        if (!old.isEmpty()) {
            int status = 0;
            fetchWithCurl(old, &status);
            QVERIFY2(status == 403 || status == 401 || status == 400, qPrintable(QString::number(status)));
        }
    }

    void metadata()
    {
        using NRQ::Cloud::Api::CloudFileMetaData;
        const QVariantMap sent{{CloudFileMetaData::RealSize, 1048576},
                               {CloudFileMetaData::FilePermissions, QStringLiteral("420")},
                               {CloudFileMetaData::EncryptionHeader, QStringLiteral("2;1048576;AES;32;AAEC;1")},
                               {CloudFileMetaData::ContentType, QStringLiteral("text/plain")}};
        put(QStringLiteral("meta.txt"), "meta", sent);
        QVariantMap got;
        QCOMPARE(get(QStringLiteral("meta.txt"), &got), QByteArray("meta"));
        QCOMPARE(got.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("1048576"));
        QCOMPARE(got.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
        QCOMPARE(got.value(CloudFileMetaData::EncryptionHeader).toString(), QStringLiteral("2;1048576;AES;32;AAEC;1"));
        QVERIFY(got.value(QStringLiteral("content-type")).toString().startsWith(QLatin1String("text/plain")));

        // The same metadata travels with a multipart upload.
        QList<QPair<quint64, QByteArray>> parts;
        QByteArray uploadId;
        uploadInParts(QStringLiteral("meta-parts.bin"), pattern(1000), sent, parts, uploadId);
        QVariantMap partsMeta;
        const QByteArray head = m_connection.download(m_options.container, path(QStringLiteral("meta-parts.bin")),
                                                      0, 9, partsMeta, QUuid());
        QCOMPARE(head, pattern(1000).left(10));
        QCOMPARE(partsMeta.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("1048576"));
        QCOMPARE(partsMeta.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
    }

    void names()
    {
        const QStringList keys{QStringLiteral("a blank.txt"),
                               QStringLiteral("100%.txt"),
                               QStringLiteral("%41%2F.txt"),
                               QStringLiteral("a+b=c&d.txt"),
                               QStringLiteral("grüße/naïve €.txt"),
                               QStringLiteral("日本語.txt"),
                               QString::fromUtf8("emoji \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E.txt"),
                               QStringLiteral("semi;colon,comma'quote\"(x).txt"),
                               QStringLiteral("tilde~star*.txt"),
                               QStringLiteral("dots/./x/../y.txt")};
        QSet<QString> expected;
        for (const QString& key : keys) {
            const QByteArray data = key.toUtf8();
            const QJsonObject record = put(key, data);
            QCOMPARE(record.value(QStringLiteral("Name")).toString(), path(key));
            QVERIFY2(get(key) == data, qPrintable(key));
            expected.insert(path(key));
        }
        const QJsonArray all =
            listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder, QString(), 3);
        QCOMPARE(names(all), expected);
        for (const QString& key : keys)
            QVERIFY2(m_connection.delete_(m_options.container, entry(path(key))), qPrintable(key));
        QCOMPARE(listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder, QString(), 1000).size(), 0);
    }

    void missingObject()
    {
        bool refused = false;
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVariantMap metadata;
        try {
            m_connection.download(m_options.container, path(QStringLiteral("absent")), buffer, metadata, QUuid());
        } catch (const NRQ::Cloud::Api::Exception::Operation& error) {
            refused = true;
            QCOMPARE(error.code(), 404);
        }
        QVERIFY(refused);
        QCOMPARE(buffer.data(), QByteArray());
    }

    Connection& m_connection;
    Options m_options;
    QString m_folder;
    QSet<QString> m_made;
};

} // namespace NrqTest
