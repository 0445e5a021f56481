#pragma once

// The operations every storage connection must get right, run against a real peer of
// the provider: listing, single and multipart upload, resume of a multipart upload,
// ranged download, downloads pinned to a stored version, delete and batch delete, signed
// links fetched with curl, metadata round trip and awkward object names. A provider test adds one row per case (and per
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
// Every case works under its own key prefix and removes what it made. Where a provider's own
// service fixes a fact differently (the form of etags and part tags, what a missing object's
// delete does, what signed links are), the provider says so in the options and the case
// checks that fact instead; no case is ever skipped.

#include "Foundation/Connection/iconnection.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/objectversion.h"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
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

#include <algorithm>
#include <cstring>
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
        /// CA file curl trusts when it fetches a signed link (the peer's test CA); empty: curl's own.
        QString signedLinkCaFile;

        enum class Etag {
            // A hex digest of the content (which one: etagDigest), quoted or not.
            Digest,
            // Present, but not a digest of the bytes.
            Opaque,
            // Records carry no etag.
            None
        };
        enum class PartTag {
            // The quoted etag the service gave the part.
            Quoted,
            // A JSON part record holding an "ETag".
            JsonRecord,
            // The base64 MD5 of the part's bytes.
            Base64Md5,
            // Present, otherwise the service's own.
            Opaque
        };
        enum class SignedLink {
            // An http(s) link that the service refuses once it has expired.
            Expiring,
            // A file URL of the object, the same for every expiry.
            LocalFile
        };

        Etag etag = Etag::Digest;
        QCryptographicHash::Algorithm etagDigest = QCryptographicHash::Md5;
        PartTag partTag = PartTag::Quoted;
        SignedLink signedLink = SignedLink::Expiring;
        /// Listings name objects by their path with the leading "/" (false: relative to the
        /// storage root, as folders always are).
        bool listedNamesRooted = true;
        /// Upload records name objects with a leading "/" (B2 names them as stored, without).
        bool recordNamesRooted = true;
        /// Object paths are file paths: dot segments are resolved, and a key ending with "/"
        /// is a real folder, listed through its own entry only.
        bool filePaths = false;
        /// The record of a finished multipart upload carries an "Etag".
        bool endReturnsEtag = true;
        /// Stored parts of an unfinished multipart upload are listed and recognised again.
        bool listsParts = true;
        /// Whether listing the parts of a discarded upload fails; the marker must be 0 either way.
        bool discardedUploadListingFails = false;
        /// Deleting an object that is not there succeeds (false: it throws Operation 404).
        bool deleteMissingSucceeds = true;
        /// The code of the NoContent a download of a missing object throws.
        int missingObjectCode = 404;
        /// Metadata beyond the permissions travels with an object.
        bool keepsMetadata = true;
        /// Listing a folder that does not exist gives an empty page (false: it throws NoContent).
        bool missingFolderListsEmpty = true;
        /// An empty object whose key ends with "/" lists as a folder; otherwise as an object.
        bool emptyFolders = true;
        /// Whether empty objects whose key ends with "/" can be stored (B2 refuses such names).
        bool folderMarkers = true;
        /// Whether a one-way (sequential) device can be uploaded; otherwise it is refused before
        /// anything is stored (B2 signs every body with its SHA-1 first).
        bool oneWayUploads = true;
        /// Parts of an unfinished upload can be listed and kept; otherwise (a Google resumable
        /// upload) the listing is empty and a resume begins a new upload, as the engine does.
        bool partListing = true;
        /// The account makes signed links; otherwise signUrl answers empty (Google installed applications).
        bool signedLinks = true;
        /// Multipart uploads are offered; otherwise every multipart operation raises UnsupportedOperation.
        bool multipart = true;
        /// signUrl raises UnsupportedOperation (SFTP).
        bool signedLinksUnsupported = false;
        /// Of the metadata only "FilePermissions" is kept, as the file's mode, also another mode (SFTP).
        bool onlyPermissionsKept = false;
        /// Keys are file paths: "." and ".." segments are resolved where the object is stored.
        bool dotSegmentsResolved = false;
        /// A folder marker is a folder: it lists as an entry of its parent, and listing it
        /// gives what it holds.
        bool markersAreFolders = false;
        /// A missing object raises Exception::FileNotFound (SFTP) instead of Operation 404.
        bool missingIsFileNotFound = false;
        /// A download pinned to a version that a later upload replaced still reads that version
        /// whole (B2 keeps every version of a name); otherwise it fails with ObjectChanged.
        bool replacedVersionsReadable = false;
        /// The version is size and modification time to the second (SFTP): a replacement of the
        /// same size within the second is the same version to the storage.
        bool versionToTheSecond = false;
    };

    static QStringList cases()
    {
        return {QStringLiteral("list"),          QStringLiteral("upload single"),
                QStringLiteral("upload device"), QStringLiteral("empty object"),
                QStringLiteral("multipart"),     QStringLiteral("multipart resume"),
                QStringLiteral("ranged download"), QStringLiteral("pinned download"),
                QStringLiteral("delete"),
                QStringLiteral("batch delete"),  QStringLiteral("signed link"),
                QStringLiteral("metadata"),      QStringLiteral("names"),
                QStringLiteral("missing object"), QStringLiteral("upload one-way device"),
                QStringLiteral("delete missing"), QStringLiteral("reserved names")};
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
        else if (name == QLatin1String("pinned download"))
            suite.pinnedDownload();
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
        else if (name == QLatin1String("upload one-way device"))
            suite.uploadOneWayDevice();
        else if (name == QLatin1String("delete missing"))
            suite.deleteMissing();
        else if (name == QLatin1String("reserved names"))
            suite.reservedNames();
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

    // The key as the object is stored: file paths resolve "." and "..".
    QString stored(const QString& key) const
    {
        return m_options.dotSegmentsResolved ? QDir::cleanPath(key) : key;
    }

    // "/"-rooted path of a key below the case's folder.
    QString path(const QString& key) const { return QLatin1Char('/') + m_folder + key; }
    // The name an upload record gives it.
    QString recorded(const QString& key) const { return m_options.recordNamesRooted ? path(key) : m_folder + key; }

    // What a listing calls the object of a key.
    QString listed(const QString& key) const
    {
        QString name = m_folder + key;
        if (m_options.filePaths) {
            name = QDir::cleanPath(name);
            if (key.endsWith(QLatin1Char('/')))
                name.append(QLatin1Char('/'));
        }
        return m_options.listedNamesRooted ? QLatin1Char('/') + name : name;
    }

    // Every entry below a folder; a folder gone (pruned with its last object) has none.
    QJsonArray listFolder(const QString& folder, const QString& delimiter, ushort pageSize)
    {
        try {
            return listAll(m_connection, m_options.container, folder, delimiter, pageSize);
        } catch (const NRQ::Cloud::Api::Exception::NoContent&) {
            if (m_options.missingFolderListsEmpty)
                throw;
            return QJsonArray();
        }
    }

    // Runs f, which must refuse the object as missing (NoContent, or code 404); returns whether it did.
    template<class F>
    static bool refusedAsMissing(F f)
    {
        try {
            f();
        } catch (const NRQ::Cloud::Api::Exception::NoContent&) {
            return true;
        } catch (const NRQ::Cloud::Api::Exception::Operation& error) {
            return error.code() == 404;
        }
        return false;
    }

    // Runs f, which must throw NoContent; returns whether it did.
    template<class F>
    static bool throwsNoContent(F f)
    {
        try {
            f();
        } catch (const NRQ::Cloud::Api::Exception::NoContent&) {
            return true;
        }
        return false;
    }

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
        const QJsonArray all = listFolder(QLatin1Char('/') + m_folder, QString(), 1000);
        return names(all).contains(listed(key));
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
        QCOMPARE(names(level), (QSet<QString>{listed(QStringLiteral("a.txt")), listed(QStringLiteral("b.txt")),
                                               listed(QStringLiteral("z.txt")), m_folder + QStringLiteral("sub/")}));
        for (const QJsonValue& value : level) {
            const QJsonObject object = value.toObject();
            const QString name = object.value(QStringLiteral("Name")).toString();
            if (name == listed(QStringLiteral("b.txt"))) {
                QCOMPARE(object.value(QStringLiteral("Size")).toDouble(), 2.0);
                QCOMPARE(object.value(QStringLiteral("Etag")).toString().isEmpty(),
                         m_options.etag == Options::Etag::None);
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
        QVERIFY(names(deep).contains(listed(QStringLiteral("sub/d.txt"))));

        const QString nothing = QLatin1Char('/') + m_folder + QStringLiteral("nothing/");
        if (m_options.missingFolderListsEmpty) {
            QCOMPARE(listAll(m_connection, m_options.container, nothing, QStringLiteral("/"), 1000).size(), 0);
        } else {
            QVERIFY(throwsNoContent(
                [&] { listAll(m_connection, m_options.container, nothing, QStringLiteral("/"), 1000); }));
        }
    }

    void uploadSingle()
    {
        const QByteArray data = pattern(100000);
        const QJsonObject record = put(QStringLiteral("one.bin"), data);
        QCOMPARE(record.value(QStringLiteral("Name")).toString(), recorded(QStringLiteral("one.bin")));
        QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), 100000.0);
        switch (m_options.etag) {
        case Options::Etag::Digest:
            QCOMPARE(record.value(QStringLiteral("Etag")).toString().remove(QLatin1Char('"')).toLower(),
                     QString::fromLatin1(QCryptographicHash::hash(data, m_options.etagDigest).toHex()));
            break;
        case Options::Etag::Opaque: QVERIFY(!record.value(QStringLiteral("Etag")).toString().isEmpty()); break;
        case Options::Etag::None: QVERIFY(!record.contains(QStringLiteral("Etag"))); break;
        }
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
        if (!m_options.folderMarkers)
            return;

        // A folder marker: an empty object whose key ends with "/".
        const QJsonObject folder = put(QStringLiteral("folder/"), QByteArray());
        QVERIFY(folder.value(QStringLiteral("isFolder")).toBool() || !m_options.filePaths);
        const QString inside = QLatin1Char('/') + m_folder + QStringLiteral("folder/");
        if (m_options.filePaths) {
            // A real folder: empty inside, and its own entry in the folder above.
            QCOMPARE(listAll(m_connection, m_options.container, inside, QStringLiteral("/"), 1000).size(), 0);
            const QJsonArray above =
                listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder, QStringLiteral("/"), 1000);
            bool seen = false;
            for (const QJsonValue& value : above) {
                const QJsonObject object = value.toObject();
                if (object.value(QStringLiteral("Name")).toString() == m_folder + QStringLiteral("folder/"))
                    seen = object.value(QStringLiteral("isFolder")).toBool();
            }
            QVERIFY(seen);
            return;
        }
        if (m_options.markersAreFolders) {
            const QJsonArray level = listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder,
                                             QStringLiteral("/"), 1000);
            bool found = false;
            for (const QJsonValue& value : level) {
                const QJsonObject object = value.toObject();
                if (object.value(QStringLiteral("Name")).toString() == m_folder + QStringLiteral("folder/"))
                    found = object.value(QStringLiteral("isFolder")).toBool();
            }
            QVERIFY(found);
            QCOMPARE(listAll(m_connection, m_options.container, QLatin1Char('/') + m_folder + QStringLiteral("folder/"),
                             QStringLiteral("/"), 1000)
                         .size(),
                     0);
            return;
        }
        const QJsonArray all = listAll(m_connection, m_options.container, inside, QStringLiteral("/"), 1000);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.at(0).toObject().value(QStringLiteral("Name")).toString(), listed(QStringLiteral("folder/")));
        QCOMPARE(all.at(0).toObject().value(QStringLiteral("isFolder")).toBool(), m_options.emptyFolders);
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

    // The multipart operations of a provider that offers none all refuse.
    void multipartRefused()
    {
        using NRQ::Cloud::Api::Exception::UnsupportedOperation;
        const QString key = path(QStringLiteral("parts.bin"));
        QVERIFY_EXCEPTION_THROWN(m_connection.beginMultipartUpload(m_options.container, key, QVariantMap()),
                                 UnsupportedOperation);
        QVERIFY_EXCEPTION_THROWN(m_connection.uploadMultipart(m_options.container, key, "id", 1, "x", QUuid()),
                                 UnsupportedOperation);
        QVERIFY_EXCEPTION_THROWN(m_connection.endMultipartUpload(m_options.container, key, "id", {}),
                                 UnsupportedOperation);
        QVERIFY_EXCEPTION_THROWN(m_connection.abortMultipartUpload(m_options.container, key, "id"),
                                 UnsupportedOperation);
        quint64 marker = 0;
        QVERIFY_EXCEPTION_THROWN(m_connection.listPartsMultipart(m_options.container, key, "id", marker),
                                 UnsupportedOperation);
        QVERIFY(!m_connection.checkUploadPart(1, QJsonArray(), QByteArray("x")).first);
        QVERIFY(!exists(QStringLiteral("parts.bin")));
    }

    void multipart()
    {
        if (!m_options.multipart) {
            multipartRefused();
            return;
        }
        const QByteArray data = pattern(m_options.partSize + 1, 3);
        QList<QPair<quint64, QByteArray>> parts;
        QByteArray uploadId;
        const QJsonObject result = uploadInParts(QStringLiteral("big.bin"), data, QVariantMap(), parts, uploadId);
        QVERIFY(!uploadId.isEmpty());
        QCOMPARE(parts.size(), 2);
        for (const auto& part : parts) {
            switch (m_options.partTag) {
            case Options::PartTag::Quoted: QVERIFY2(part.second.startsWith('"'), part.second.constData()); break;
            case Options::PartTag::JsonRecord:
                QVERIFY2(QJsonDocument::fromJson(part.second).object().contains(QStringLiteral("ETag")),
                         part.second.constData());
                break;
            case Options::PartTag::Base64Md5: {
                const QByteArray bytes = data.mid(static_cast<int>((part.first - 1) * m_options.partSize),
                                                  static_cast<int>(m_options.partSize));
                QCOMPARE(part.second, QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64());
                break;
            }
            case Options::PartTag::Opaque: QVERIFY(!part.second.isEmpty()); break;
            }
        }
        QVERIFY(parts.at(0).second != parts.at(1).second);
        QCOMPARE(result.value(QStringLiteral("Name")).toString(), recorded(QStringLiteral("big.bin")));
        QCOMPARE(!result.value(QStringLiteral("Etag")).toString().isEmpty(), m_options.endReturnsEtag);
        QCOMPARE(get(QStringLiteral("big.bin")), data);
    }

    // The interruption as a provider without part listings sees it: nothing to keep, so
    // the upload begins again under a new id with every part in order.
    void multipartResumeWithoutListing(const QString& key, const QByteArray& data)
    {
        const QByteArray uploadId = m_connection.beginMultipartUpload(m_options.container, path(key), QVariantMap());
        QVERIFY(!uploadId.isEmpty());
        m_connection.uploadMultipart(m_options.container, path(key), uploadId, 1,
                                     data.left(static_cast<int>(m_options.partSize)), QUuid());
        quint64 marker = 7;
        QCOMPARE(m_connection.listPartsMultipart(m_options.container, path(key), uploadId, marker).size(), 0);
        QCOMPARE(marker, quint64(0));
        QVERIFY(!m_connection.checkUploadPart(1, QJsonArray(), data.left(static_cast<int>(m_options.partSize))).first);
        QVERIFY(!exists(key));

        QList<QPair<quint64, QByteArray>> parts;
        QByteArray newId;
        uploadInParts(key, data, QVariantMap(), parts, newId);
        QVERIFY(!newId.isEmpty());
        QVERIFY(newId != uploadId);
        QCOMPARE(get(key), data);
    }

    void multipartResume()
    {
        if (!m_options.multipart) {
            multipartRefused();
            return;
        }
        const QString key = QStringLiteral("resumed.bin");
        const QByteArray data = pattern(m_options.partSize * 2 + 10, 5);
        const QByteArray first = data.left(static_cast<int>(m_options.partSize));
        const QByteArray second = data.mid(static_cast<int>(m_options.partSize), static_cast<int>(m_options.partSize));
        const QByteArray third = data.mid(static_cast<int>(2 * m_options.partSize));
        m_made.insert(path(key));
        if (!m_options.partListing) {
            multipartResumeWithoutListing(key, data);
            abandonUpload(first);
            return;
        }

        const QByteArray uploadId = m_connection.beginMultipartUpload(m_options.container, path(key), QVariantMap());
        QVERIFY(!uploadId.isEmpty());
        const QByteArray tagOne =
            m_connection.uploadMultipart(m_options.container, path(key), uploadId, 1, first, QUuid());
        const QByteArray tagThree =
            m_connection.uploadMultipart(m_options.container, path(key), uploadId, 3, third, QUuid());

        if (!m_options.listsParts) {
            // Nothing is reported stored: every part is sent, placed by its number.
            quint64 marker = 7;
            QCOMPARE(m_connection.listPartsMultipart(m_options.container, path(key), uploadId, marker).size(), 0);
            QCOMPARE(marker, quint64(7));
            QVERIFY(!m_connection.checkUploadPart(1, QJsonArray(), first).first);
            const QByteArray tagTwo =
                m_connection.uploadMultipart(m_options.container, path(key), uploadId, 2, second, QUuid());
            m_connection.endMultipartUpload(m_options.container, path(key), uploadId,
                                            {qMakePair(quint64(1), tagOne), qMakePair(quint64(2), tagTwo),
                                             qMakePair(quint64(3), tagThree)});
            QCOMPARE(get(key), data);
            abandonUpload(first);
            return;
        }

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
        abandonUpload(first);
    }

    // An abandoned upload is discarded and leaves no object behind.
    void abandonUpload(const QByteArray& part)
    {
        const QString abandoned = QStringLiteral("abandoned.bin");
        const QByteArray otherId =
            m_connection.beginMultipartUpload(m_options.container, path(abandoned), QVariantMap());
        m_connection.uploadMultipart(m_options.container, path(abandoned), otherId, 1, part, QUuid());
        m_connection.abortMultipartUpload(m_options.container, path(abandoned), otherId);
        QVERIFY(!exists(abandoned));
        quint64 goneMarker = 7;
        bool listingFailed = false;
        try {
            m_connection.listPartsMultipart(m_options.container, path(abandoned), otherId, goneMarker);
        } catch (const NRQ::Cloud::Api::Exception::Operation&) {
            listingFailed = true;
        }
        QCOMPARE(listingFailed, m_options.discardedUploadListingFails);
        QCOMPARE(goneMarker, quint64(m_options.listsParts ? 0 : 7));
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

    // The range 1000..1999 of the object, read pinned to a version; false when the download
    // said the object is no longer that version.
    bool readPinned(const QString& key, const QString& version, bool whole, QByteArray* bytes)
    {
        using NRQ::Cloud::Api::ObjectVersion;
        QVariantMap metadata{{ObjectVersion::Key, version}};
        try {
            if (whole) {
                QBuffer buffer;
                buffer.open(QIODevice::WriteOnly);
                m_connection.download(m_options.container, path(key), buffer, metadata, QUuid());
                *bytes = buffer.data().mid(1000, 1000);
            } else {
                *bytes = m_connection.download(m_options.container, path(key), 1000, 999, metadata, QUuid());
            }
        } catch (const NRQ::Cloud::Api::Exception::ObjectChanged&) {
            return false;
        }
        return true;
    }

    void pinnedDownload()
    {
        using NRQ::Cloud::Api::ObjectVersion;
        const QString key = QStringLiteral("pinned.bin");
        const QByteArray first = pattern(3000, 21);
        put(key, first);
        // The first byte tells the version and the whole object's size.
        QVariantMap told{{QStringLiteral("stale"), 1}};
        QCOMPARE(m_connection.download(m_options.container, path(key), 0, 0, told, QUuid()), first.left(1));
        const QString version = told.value(ObjectVersion::Key).toString();
        QVERIFY2(!version.isEmpty(), qPrintable(QJsonDocument(QJsonObject::fromVariantMap(told)).toJson()));
        QCOMPARE(ObjectVersion::size(told), qint64(first.size()));
        QVERIFY(!told.contains(QStringLiteral("stale")));
        // Pinned to the version it is, a range and the whole object read it and tell it again.
        for (const bool whole : {false, true}) {
            QByteArray bytes;
            QVERIFY(readPinned(key, version, whole, &bytes));
            QVERIFY(bytes == first.mid(1000, 1000));
        }
        QVariantMap again;
        get(key, &again);
        QCOMPARE(again.value(ObjectVersion::Key).toString(), version);
        QCOMPARE(ObjectVersion::size(again), qint64(first.size()));

        const QList<QPair<QString, QByteArray>> replacements{{QStringLiteral("larger"), pattern(5000, 22)},
                                                             {QStringLiteral("smaller"), pattern(1200, 23)},
                                                             {QStringLiteral("same size"), pattern(3000, 24)}};
        for (const auto& replacement : replacements) {
            put(key, replacement.second);
            for (const bool whole : {false, true}) {
                const QString what = QStringLiteral("%1, %2").arg(replacement.first, whole ? "whole" : "range");
                QByteArray bytes;
                const bool read = readPinned(key, version, whole, &bytes);
                if (m_options.replacedVersionsReadable) {
                    QVERIFY2(read && bytes == first.mid(1000, 1000), qPrintable(what));
                } else if (m_options.versionToTheSecond && replacement.second.size() == first.size()) {
                    // Within the second the storage cannot tell them apart: one of them, whole.
                    QVERIFY2(!read || bytes == replacement.second.mid(1000, 1000), qPrintable(what));
                } else {
                    QVERIFY2(!read, qPrintable(what + QStringLiteral(": read ") + QString::number(bytes.size())));
                }
            }
        }
    }

    void deleteOne()
    {
        put(QStringLiteral("gone.txt"), "x");
        if (m_options.folderMarkers)
            put(QStringLiteral("dir/"), QByteArray());
        QVERIFY(exists(QStringLiteral("gone.txt")));
        QVERIFY(m_connection.delete_(m_options.container, entry(path(QStringLiteral("gone.txt")))));
        QVERIFY(!exists(QStringLiteral("gone.txt")));
        if (m_options.emptyFolders) {
            // A folder entry names its marker object without the trailing "/".
            QVERIFY(m_connection.delete_(m_options.container, entry(m_folder + QStringLiteral("dir"), true)));
        } else {
            // Without folders the marker is an object like any other.
            QVERIFY(m_connection.delete_(m_options.container, entry(path(QStringLiteral("dir/")))));
        }
        QVERIFY(!exists(QStringLiteral("dir/")));
        // Already gone counts as deleted, or is reported missing.
        if (m_options.deleteMissingSucceeds)
            QVERIFY(m_connection.delete_(m_options.container, entry(path(QStringLiteral("gone.txt")))));
        else
            QVERIFY(refusedAsMissing([&] { m_connection.delete_(m_options.container, entry(path(QStringLiteral("gone.txt")))); }));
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
        QCOMPARE(names(left), QSet<QString>{listed(QStringLiteral("keep.txt"))});
        QCOMPARE(QJsonDocument(deleteMany(QJsonArray())).toJson(QJsonDocument::Compact), QByteArray("[]"));
    }

    static QByteArray fetchWithCurl(const QString& link, int* status, const QString& caFile = QString(),
                                    int* exitCode = nullptr)
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("body"));
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--path-as-is"),
                              QStringLiteral("-o"), out, QStringLiteral("-w"), QStringLiteral("%{http_code}")};
        if (!caFile.isEmpty())
            arguments << QStringLiteral("--cacert") << caFile;
        QProcess curl;
        curl.start(QStringLiteral("curl"), arguments << link);
        if (!curl.waitForFinished(30000)) {
            *status = -1;
            return QByteArray();
        }
        *status = curl.readAllStandardOutput().toInt();
        if (exitCode)
            *exitCode = curl.exitCode();
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    void signedLink()
    {
        if (m_options.signedLinksUnsupported) {
            put(QStringLiteral("link.bin"), "x");
            QVERIFY_EXCEPTION_THROWN(m_connection.signUrl(m_options.container, path(QStringLiteral("link.bin")),
                                                          m_options.signedLinkSsl,
                                                          QDateTime::currentDateTimeUtc().addSecs(600)),
                                     NRQ::Cloud::Api::Exception::UnsupportedOperation);
            return;
        }
        const QByteArray data = pattern(3000, 13);
        if (!m_options.signedLinks) {
            put(QStringLiteral("link.bin"), data);
            QVERIFY(m_connection.signUrl(m_options.container, path(QStringLiteral("link.bin")), m_options.signedLinkSsl,
                                         QDateTime::currentDateTimeUtc().addSecs(600))
                        .isEmpty());
            return;
        }
        const QStringList keys{QStringLiteral("link.bin"), QStringLiteral("with blank + plus %25.bin"),
                               QStringLiteral("grüße 日本.bin")};
        for (const QString& key : keys) {
            put(key, data);
            const QString link = m_connection.signUrl(m_options.container, path(key), m_options.signedLinkSsl,
                                                      QDateTime::currentDateTimeUtc().addSecs(600));
            QVERIFY2(!link.isEmpty(), qPrintable(key));
            int status = 0;
            int exitCode = 0;
            const QByteArray got = fetchWithCurl(link, &status, m_options.signedLinkCaFile, &exitCode);
            if (m_options.signedLink == Options::SignedLink::LocalFile) {
                QVERIFY2(link.startsWith(QLatin1String("file:///")), qPrintable(link));
                QVERIFY2(exitCode == 0, qPrintable(key + QStringLiteral(": curl ") + QString::number(exitCode)));
            } else {
                QVERIFY2(status == 200, qPrintable(key + QStringLiteral(": HTTP ") + QString::number(status)));
            }
            QCOMPARE(got, data);
        }
        if (m_options.signedLink == Options::SignedLink::LocalFile) {
            // The same link whatever the expiry.
            const QString now = m_connection.signUrl(m_options.container, path(keys.first()), m_options.signedLinkSsl,
                                                     QDateTime::currentDateTimeUtc().addSecs(600));
            QCOMPARE(m_connection.signUrl(m_options.container, path(keys.first()), !m_options.signedLinkSsl,
                                          QDateTime::currentDateTimeUtc().addSecs(-60)),
                     now);
            return;
        }
        // An expired link is refused by the service.
        const QString old = m_connection.signUrl(m_options.container, path(keys.first()), m_options.signedLinkSsl,
                                                 QDateTime::currentDateTimeUtc().addSecs(-60));
        if (!old.isEmpty()) {
            int status = 0;
            fetchWithCurl(old, &status, m_options.signedLinkCaFile);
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
        if (m_options.onlyPermissionsKept) {
            QCOMPARE(got.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
            // Another mode is another mode, also in a ranged download.
            put(QStringLiteral("meta.txt"), "meta", {{CloudFileMetaData::FilePermissions, 0600}});
            QVariantMap ranged;
            QCOMPARE(m_connection.download(m_options.container, path(QStringLiteral("meta.txt")), 1, 1, ranged, QUuid()),
                     QByteArray("et"));
            QCOMPARE(ranged.value(CloudFileMetaData::FilePermissions).toInt(), 0600);
            return;
        }
        if (!m_options.keepsMetadata) {
            // Only the permissions travel, as the file's mode, beside what every download
            // tells: the version it read and the object's size.
            QStringList kept = got.keys();
            kept.removeOne(NRQ::Cloud::Api::ObjectVersion::Key);
            kept.removeOne(NRQ::Cloud::Api::ObjectVersion::SizeKey);
            QCOMPARE(kept, QStringList{CloudFileMetaData::FilePermissions});
            QCOMPARE(got.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
            QList<QPair<quint64, QByteArray>> parts;
            QByteArray uploadId;
            uploadInParts(QStringLiteral("meta-parts.bin"), pattern(1000), sent, parts, uploadId);
            QVariantMap partsMeta;
            m_connection.download(m_options.container, path(QStringLiteral("meta-parts.bin")), 0, 9, partsMeta, QUuid());
            QCOMPARE(partsMeta.value(CloudFileMetaData::FilePermissions).toString(), QStringLiteral("420"));
            return;
        }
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
            QCOMPARE(record.value(QStringLiteral("Name")).toString(), recorded(stored(key)));
            QVERIFY2(get(key) == data, qPrintable(key));
            expected.insert(listed(stored(key)));
        }
        QCOMPARE(names(listFolder(QLatin1Char('/') + m_folder, QString(), 3)), expected);
        for (const QString& key : keys)
            QVERIFY2(m_connection.delete_(m_options.container, entry(path(key))), qPrintable(key));
        QCOMPARE(listFolder(QLatin1Char('/') + m_folder, QString(), 1000).size(), 0);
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
            refused = !m_options.missingIsFileNotFound;
            QCOMPARE(error.code(), m_options.missingObjectCode);
        } catch (const NRQ::Cloud::Api::Exception::FileNotFound&) {
            refused = m_options.missingIsFileNotFound;
        }
        QVERIFY(refused);
        QCOMPARE(buffer.data(), QByteArray());
    }

    // A source that can only be read forward, in small pieces, like a pipe or a stream filter.
    class OneWayDevice : public QIODevice
    {
    public:
        explicit OneWayDevice(const QByteArray& data) : m_data(data) {}
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override { return m_data.size() - m_position + QIODevice::bytesAvailable(); }

    protected:
        qint64 readData(char* data, qint64 maxSize) override
        {
            const qint64 n = std::min<qint64>({maxSize, 4093, m_data.size() - m_position});
            memcpy(data, m_data.constData() + m_position, static_cast<size_t>(n));
            m_position += n;
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        QByteArray m_data;
        qint64 m_position = 0;
    };

    void uploadOneWayDevice()
    {
        const QByteArray data = pattern(70001, 17);
        QSharedPointer<QIODevice> device(new OneWayDevice(data + QByteArray("tail not sent")));
        QVERIFY(device->open(QIODevice::ReadOnly));
        m_made.insert(path(QStringLiteral("one-way.bin")));
        if (!m_options.oneWayUploads) {
            bool refused = false;
            try {
                m_connection.upload(m_options.container, path(QStringLiteral("one-way.bin")), QVariantMap(), device,
                                    data.size(), QUuid());
            } catch (const NRQ::Exception::Base&) {
                refused = true;
            }
            QVERIFY(refused);
            QVERIFY(!exists(QStringLiteral("one-way.bin")));
            return;
        }
        const QJsonObject record = m_connection.upload(m_options.container, path(QStringLiteral("one-way.bin")),
                                                       QVariantMap(), device, data.size(), QUuid());
        QCOMPARE(record.value(QStringLiteral("Size")).toDouble(), double(data.size()));
        QCOMPARE(get(QStringLiteral("one-way.bin")), data);
    }

    void deleteMissing()
    {
        put(QStringLiteral("present.txt"), "p");
        for (const QString& key : {QStringLiteral("absent.txt"), QStringLiteral("nowhere/absent.txt")}) {
            if (m_options.deleteMissingSucceeds)
                QVERIFY2(m_connection.delete_(m_options.container, entry(path(key))), qPrintable(key));
            else
                QVERIFY2(refusedAsMissing([&] { m_connection.delete_(m_options.container, entry(path(key))); }),
                         qPrintable(key));
        }
        QVERIFY(exists(QStringLiteral("present.txt")));
    }

    void reservedNames()
    {
        const QStringList keys{QStringLiteral("50%.txt"),       QStringLiteral("100%25.txt"),
                               QStringLiteral("%"),             QStringLiteral("a#b.txt"),
                               QStringLiteral("#lead"),         QStringLiteral("c++ x+y.txt"),
                               QStringLiteral("+"),             QStringLiteral("50%2off/f.txt"),
                               QStringLiteral("x%3/g.txt"),     QStringLiteral("z%4/h#1+2.txt")};
        QSet<QString> expected;
        for (const QString& key : keys) {
            const QByteArray data = key.toUtf8() + QByteArray(" content");
            const QJsonObject record = put(key, data);
            QCOMPARE(record.value(QStringLiteral("Name")).toString(), recorded(key));
            QVERIFY2(get(key) == data, qPrintable(key));
            expected.insert(listed(key));
        }
        QCOMPARE(names(listFolder(QLatin1Char('/') + m_folder, QString(), 4)), expected);
        for (const QString& key : keys)
            QVERIFY2(m_connection.delete_(m_options.container, entry(path(key))), qPrintable(key));
        QCOMPARE(listFolder(QLatin1Char('/') + m_folder, QString(), 1000).size(), 0);
    }

    Connection& m_connection;
    Options m_options;
    QString m_folder;
    QSet<QString> m_made;
};

} // namespace NrqTest
