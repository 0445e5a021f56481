// Where large-object segments are stored: next to the object or below the segment prefix,
// one folder per upload; both forms of an object's name give the same folder.

#include "Foundation/Exception/exception.h"
#include "Swift/cloudopenstackprivate.h"

#include <QtTest>

using namespace NRQ::Cloud::Api;

namespace {

// The id has the form QUuid::toString() gives, with braces; the folder name in the expected paths
// is the same text without them.
const QByteArray UploadId = "{6f1c0d52-3a1b-4c8e-9d0f-1a2b3c4d5e6f}";
const QString Tag = QStringLiteral("6f1c0d52-3a1b-4c8e-9d0f-1a2b3c4d5e6f");

} // namespace

// The three path functions build on each other: the object's folder, then the upload's folder
// below it, then the part's name. With fixed inputs the results are fixed, so an upload can be
// found again from its path and id.
class TestSwiftSegmentPaths : public QObject
{
    Q_OBJECT

private slots:
    // Without a prefix the segment folder goes in before the last part of the path, so segments
    // stay in the folder of their object.
    void segmentPath_data()
    {
        QTest::addColumn<QVariant>("prefix"); // invalid: no prefix set
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("part3");
        QTest::newRow("beside the object") << QVariant() << "/docs/2017/report.pdf" << "/docs/2017/~segments/report.pdf/"
                                           << "/docs/2017/~segments/report.pdf/" + Tag + "/report.pdf_3";
        QTest::newRow("at the root") << QVariant() << "/report.pdf" << "/~segments/report.pdf/"
                                     << "/~segments/report.pdf/" + Tag + "/report.pdf_3";
        QTest::newRow("listing name") << QVariant() << "docs/report.pdf" << "/docs/~segments/report.pdf/"
                                      << "/docs/~segments/report.pdf/" + Tag + "/report.pdf_3";
        // Nothing follows the last slash, so the object's own name is empty. That explains the
        // double slash in the folder and the bare "_3" as the part's name.
        QTest::newRow("folder path") << QVariant() << "/docs/" << "/docs/~segments//" << "/docs/~segments//" + Tag + "/_3";
        // The path starts with "/backup/", so only the rest, "docs/report.pdf", is repeated below
        // the segment folder.
        QTest::newRow("inside the prefix") << QVariant("backup") << "/backup/docs/report.pdf"
                                           << "/backup/~segments/docs/report.pdf/"
                                           << "/backup/~segments/docs/report.pdf/" + Tag + "/report.pdf_3";
        // Outside the prefix the whole path is appended with its leading slash. The double slash
        // keeps this object's segments apart from those of "/backup/docs/report.pdf", which has a
        // single slash there.
        QTest::newRow("outside the prefix") << QVariant("/backup/") << "/docs/report.pdf" << "/backup/~segments//docs/report.pdf/"
                                            << "/backup/~segments//docs/report.pdf/" + Tag + "/report.pdf_3";
        // The listing form of a name finds the folder the engine's form wrote.
        QTest::newRow("outside the prefix, listing name") << QVariant("backup") << "docs/report.pdf"
                                                          << "/backup/~segments//docs/report.pdf/"
                                                          << "/backup/~segments//docs/report.pdf/" + Tag + "/report.pdf_3";
        // An empty prefix counts as set and becomes "/". The path then lies inside it, and the
        // segments gather in one folder at the root instead of beside the object.
        QTest::newRow("empty prefix") << QVariant("") << "/docs/report.pdf" << "/~segments/docs/report.pdf/"
                                      << "/~segments/docs/report.pdf/" + Tag + "/report.pdf_3";
    }

    void segmentPath()
    {
        QFETCH(QVariant, prefix);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, part3);
        CloudOpenStackPrivate frame;
        // An invalid QVariant skips the setter. Passing an empty text instead would select the
        // root prefix, which is a different case.
        if (prefix.isValid())
            frame.setSegmentPrefix(prefix.toString());
        QCOMPARE(frame.segmentPath(path), folder);
        // The upload folder is the object's folder plus the id without braces, and it ends with a
        // slash so that a listing by this prefix matches whole folder names.
        QCOMPARE(frame.segmentUploadFolder(path, UploadId), folder + Tag + QLatin1Char('/'));
        QCOMPARE(frame.segmentUploadPath(path, UploadId, 3), part3);
    }

    // The getter tells the two cases apart: empty means never set, "/" means set to nothing. Other
    // prefixes get a slash at both ends, so "a/b" becomes "/a/b/".
    void prefixForms()
    {
        CloudOpenStackPrivate frame;
        QVERIFY(frame.segmentPrefix().isEmpty());
        frame.setSegmentPrefix(QString());
        QCOMPARE(frame.segmentPrefix(), QStringLiteral("/"));
        frame.setSegmentPrefix(QStringLiteral("a/b"));
        QCOMPARE(frame.segmentPrefix(), QStringLiteral("/a/b/"));
    }

    // Two uploads of one object never share a segment name.
    void uploadsHaveFoldersOfTheirOwn()
    {
        CloudOpenStackPrivate frame;
        const QByteArray other = QUuid::createUuid().toString().toLatin1();
        // Object and part number are the same in both calls, so only the upload's folder can make
        // the names differ.
        QVERIFY(frame.segmentUploadPath(QStringLiteral("/a"), UploadId, 1)
                != frame.segmentUploadPath(QStringLiteral("/a"), other, 1));
        // The id becomes part of the path, so text that is not an id is refused instead of being
        // used as a folder name.
        QVERIFY_EXCEPTION_THROWN(frame.segmentUploadFolder(QStringLiteral("/a"), "../../x"),
                                 Exception::MultipartInvalidUploadId);
    }
};

QTEST_GUILESS_MAIN(TestSwiftSegmentPaths)
#include "tst_swiftsegmentpaths.moc"
