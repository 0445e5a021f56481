// The lock that the user's processes share over the files they all write: two processes
// (two windows of one user) that add records to the event journal, or to the resume
// records, at the same time lose none of each other's.

#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/resumestore.h"

#include "skoveltest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QUuid>
#include <QtTest>

#include <cstdio>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::ResumeStore;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

// Starts two copies of this executable that add records to one file at the same time, then checks
// that none is missing. Each child reports ready and blocks on its standard input, so slow startup
// does not keep their writes apart. The parent releases both, waits for exit code 0 and reads the
// file directly. Together they write 160 records, below the journal's limit of 1000, so trimming
// cannot pass for a loss.
constexpr int Records = 80;

// Writer and number make the path unique across both children, such as /first/file7, so the parent
// can count distinct paths.
QJsonObject record(const QString& writer, int number)
{
    return QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                       {EventRecord::Path, QStringLiteral("/%1/file%2").arg(writer).arg(number)},
                       {EventRecord::Status, EventRecord::StatusSuccess},
                       {EventRecord::Type, EventRecord::TypeCopy}};
}

// An unreadable or unparsable file gives an empty array, which then fails the count.
QJsonArray fileRecords(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}

// Role "append <journal|resume store> <writer>": says "ready", waits for a line on its
// standard input, then adds its records one by one.
int childMain(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("append") || arguments.size() < 3)
        return 2;
    std::printf("ready\n");
    // Standard output is a pipe here and so buffered; without the flush the parent would wait for
    // ready until its timeout.
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    for (int i = 0; i < Records; ++i) {
        if (arguments.at(1) == QLatin1String("journal"))
            EventManager::instance().appendEvent(record(arguments.at(2), i));
        else if (!ResumeStore::instance().write(record(arguments.at(2), i)))
            return 4;
    }
    return 0;
}

bool startChild(QProcess& child, const QString& role, const QStringList& arguments, const QByteArray& told)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(SkovelTest::childVariable()), role);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted(10000))
        return false;
    QByteArray output;
    // The pipe may deliver the text in pieces, so output is gathered until it holds the expected
    // word. The 60 seconds apply to each wait, not to the whole loop.
    while (!output.contains(told)) {
        if (!child.waitForReadyRead(60000))
            return false;
        output += child.readAllStandardOutput();
    }
    return true;
}

} // namespace

class FileLockTest : public QObject
{
    Q_OBJECT

private slots:
    void twoProcessesLoseNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("journal") << "journal";
        QTest::newRow("resume store") << "resume store";
    }

    void twoProcessesLoseNothing()
    {
        QFETCH(QString, file);
        const QString path = file == QLatin1String("journal") ? EventManager::filePath() : ResumeStore::filePath();
        QVERIFY(!path.isEmpty());
        // Records left from an earlier row or run would upset the exact counts below.
        QFile::remove(path);
        QProcess first;
        QProcess second;
        QVERIFY(startChild(first, QStringLiteral("append"), {file, QStringLiteral("first")}, "ready"));
        QVERIFY(startChild(second, QStringLiteral("append"), {file, QStringLiteral("second")}, "ready"));
        // Both begin at once.
        first.write("go\n");
        second.write("go\n");
        // QProcess only queues written data, and no event loop runs here to send it.
        QVERIFY(first.waitForBytesWritten(10000));
        QVERIFY(second.waitForBytesWritten(10000));
        QVERIFY(first.waitForFinished(300000));
        QVERIFY(second.waitForFinished(300000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        const QJsonArray records = fileRecords(path);
        QSet<QString> paths;
        for (const QJsonValue& value : records)
            paths.insert(value.toObject().value(EventRecord::Path).toString());
        // Distinct paths reveal a loss that a duplicate would hide: one lost and one doubled still
        // makes 160 records, but only 159 paths.
        QCOMPARE(paths.size(), 2 * Records);
        QCOMPARE(records.size(), 2 * Records);
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(FileLockTest, childMain)
#include "tst_filelock.moc"
