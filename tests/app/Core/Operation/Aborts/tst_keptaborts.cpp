// The kept aborts' file when it is damaged (cut short by a full disk or a crash, or not
// the list it should be): its content is copied aside before anything writes over it, the
// log names the file and the copy, and the aborts that can still be read stay kept beside
// the one kept next.

#include "../uploadtestsupport.h"
#include "logcapture.h"
#include "skoveltest.h"

#include <QDir>
#include <QFileInfo>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;

namespace {

QJsonObject keptRecord(const QString& uploadId)
{
    return {{EventRecord::Id, QUuid::createUuid().toString()},
            {EventRecord::Path, QStringLiteral("/home/me/%1.bin").arg(uploadId)},
            {EventRecord::Type, EventRecord::TypeCopy},
            {EventRecord::CloudId, QUuid::createUuid().toString()},
            {EventRecord::CloudPath, QStringLiteral("bucket/%1.bin").arg(uploadId)},
            {EventRecord::UploadInfo, uploadId}};
}

QByteArray recordText(const QString& uploadId)
{
    return QJsonDocument(keptRecord(uploadId)).toJson(QJsonDocument::Indented);
}

// The copies set aside beside the file.
QStringList copiesAside()
{
    const QFileInfo file(AbandonedUploads::filePath());
    return QDir(file.path()).entryList({file.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
}

QStringList uploadIdsKept()
{
    QStringList ids;
    for (const QJsonValue& value : keptAborts())
        ids.append(value.toObject().value(EventRecord::UploadInfo).toString());
    ids.sort();
    return ids;
}

} // namespace

class KeptAbortsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NrqTest::LogCapture::install(); }

    void init()
    {
        const QFileInfo file(AbandonedUploads::filePath());
        QVERIFY(QDir().mkpath(file.path()));
        QFile::remove(file.filePath());
        for (const QString& copy : copiesAside())
            QVERIFY(QFile::remove(file.path() + QLatin1Char('/') + copy));
        NrqTest::LogCapture::clear();
    }

    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("readable");
        QTest::newRow("cut short in its third record")
            << QByteArray("[\n" + recordText("first") + ",\n" + recordText("second") + ",\n"
                          + recordText("third").left(40))
            << QStringList{"first", "second"};
        QTest::newRow("a brace inside a path, then cut short")
            << QByteArray("[" + QJsonDocument(QJsonObject{{EventRecord::Path, QStringLiteral("/home/me/a}\"b.bin")},
                                                           {EventRecord::CloudId, QUuid::createUuid().toString()},
                                                           {EventRecord::CloudPath, QStringLiteral("bucket/a.bin")},
                                                           {EventRecord::UploadInfo, QStringLiteral("braced")}})
                                    .toJson(QJsonDocument::Compact)
                          + ", {\"ID\": ")
            << QStringList{"braced"};
        QTest::newRow("no JSON at all") << QByteArray("\x00\x01 not json", 12) << QStringList();
        QTest::newRow("an object, not a list") << recordText("alone") << QStringList();
    }

    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, readable);
        const QString path = AbandonedUploads::filePath();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        }

        // What an abandoned upload keeps for its abort.
        AbandonedUploads::keep({keptRecord(QStringLiteral("next"))});

        // The damaged content is kept whole in a copy of its own, never written over.
        const QStringList copies = copiesAside();
        QCOMPARE(copies.size(), 1);
        const QString copy = QFileInfo(path).path() + QLatin1Char('/') + copies.first();
        QCOMPARE(fileBytes(copy), content);
        const QStringList logged = NrqTest::LogCapture::matching(path).filter(copy);
        QVERIFY2(logged.size() == 1, qPrintable(NrqTest::LogCapture::lines().join(QLatin1Char('\n'))));
        // What could be read stays kept, with the new one.
        QStringList expected = readable;
        expected.append(QStringLiteral("next"));
        expected.sort();
        QCOMPARE(uploadIdsKept(), expected);

        // The file reads whole from now on: nothing more is set aside.
        AbandonedUploads::keep({keptRecord(QStringLiteral("later"))});
        QCOMPARE(copiesAside().size(), 1);
        expected.append(QStringLiteral("later"));
        expected.sort();
        QCOMPARE(uploadIdsKept(), expected);
    }
};

SKOVEL_TEST_MAIN(KeptAbortsTest)
#include "tst_keptaborts.moc"
