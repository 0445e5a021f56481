// Local copies and moves as the user starts them: a request goes to the operation
// manager on its thread, which walks the selection, asks about existing targets and
// queues one copy operation per entry; the real queue starts them and the journal keeps
// one record per entry. Covers the selection shapes (a file, a folder, search results
// from several folders), overwrite answers, two requests whose questions overlap, cancel
// in the middle of a large copy, stop during preparation, and failed reads and writes
// (unreadable source, read-only destination, a file-size limit), which replace nothing
// and keep a move's source.

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/simplecopyoperation.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"

#include "progresswait.h"
#include "skoveltest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <utime.h>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Operation::SimpleCopyOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

using Selection = QList<QPair<quint64, QString>>;

// A file that cannot be opened reads as empty, just like an empty one. Cases that must tell a
// missing file apart ask QFileInfo::exists as well.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing parent folders and replaces former content. The result is true only if the
// file opened and write() took all the bytes.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Makes the tree below root: "a/b.txt" a file holding its own name, "a/e/" an empty folder.
void makeTree(const QString& root, const QStringList& entries)
{
    // Since each file holds its relative path, the bytes of a copy tell which source it came from,
    // even between P/Q/R/z.txt and P/R/z.txt with their equal file names.
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            QDir().mkpath(root + QLatin1Char('/') + entry);
        else
            QVERIFY(writeFile(root + QLatin1Char('/') + entry, entry.toUtf8()));
    }
}

// Sends a filled request to the manager as a confirmation window does; returns its row ids.
QList<QUuid> submit(int type, const QString& sourcePath, const QString& targetPath, const QStringList& selected)
{
    // The request is passed on as a bare pointer and is not deleted here. Once it has been posted
    // below, this thread must not touch it again.
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::LocalVolume);
    data->setDirection(Data::directionOf(Data::LocalVolume, Data::LocalVolume));
    data->setSourcePath(sourcePath);
    data->setTargetPath(targetPath);
    Selection items;
    for (const QString& path : selected)
        items.append(qMakePair(quint64(QFileInfo(path).size()), path));
    data->setItems(items);
    // The ids are assigned once the items are set and are read back before the request is posted,
    // while this thread is still its only user.
    data->assignIds();
    QList<QUuid> ids;
    for (const QString& path : selected)
        ids.append(data->globalId(path));
    OperationManager* manager = OperationManager::instance();
    // Queued, so the call runs in the manager's own thread and submit() returns before the walk
    // has begun. Whoever answers questions must be connected before submit() is called.
    QMetaObject::invokeMethod(
        manager, [manager, type, data] { manager->execOperation(type, data); }, Qt::QueuedConnection);
    return ids;
}

// Waits until the queue is empty and enough records exist, then insists on the exact number: with
// 2 expected, a third record makes it false. An empty queue alone would prove nothing, as it can
// be empty before the request is taken up. The wait keeps this thread's events running, which the
// answers to questions depend on.
bool waitForRecords(int count)
{
    return QTest::qWaitFor(
               [count] {
                   return QueueOperationManager::instance()->items().isEmpty()
                          && EventManager::instance().load().size() >= count;
               },
               60000)
           && EventManager::instance().load().size() == count;
}

// Returns the first record with this source path. Without one the object is empty, its fields read
// as empty strings, and a comparison with a status fails.
QJsonObject recordOf(const QString& path)
{
    for (const QJsonValue& value : EventManager::instance().load()) {
        if (value.toObject().value(EventRecord::Path).toString() == path)
            return value.toObject();
    }
    return QJsonObject();
}

// Answers the manager's overwrite questions with the given buttons, in order.
class Answerer : public QObject
{
public:
    explicit Answerer(QList<int> answers)
        : m_answers(std::move(answers))
    {
        // The signal comes from the manager's thread and this object lives in the test's, so the
        // slot runs here, and only while the test handles events. Create the object before
        // submitting, or the first question finds nobody listening.
        connect(OperationManager::instance(), &OperationManager::warningWindow, this,
                [this](const QString& fileName, QObject* holder) {
                    questions.append(fileName);
                    OperationManager* manager = OperationManager::instance();
                    // The question's id is taken before the hook runs, so the answer below still
                    // belongs to this question if the hook sends another request.
                    const QUuid question = manager->openQuestion(holder);
                    if (beforeAnswer)
                        beforeAnswer(fileName);
                    // Once the list is used up, further questions get Yes. An unexpected question
                    // therefore does not block the run, but shows in the list of questions.
                    manager->answer(holder, question, m_answers.isEmpty() ? int(QMessageBox::Yes) : m_answers.takeFirst());
                });
    }

    // File names asked about, in the order of the questions; cases check both the number and the
    // order.
    QStringList questions;
    // Optional hook, run on the test's thread while the question is still open. Cases use it to
    // change files or send a second request at exactly that moment.
    std::function<void(const QString&)> beforeAnswer;

private:
    QList<int> m_answers;
};

// Sets the access and modification times together. They have whole seconds only, so comparisons
// are made in seconds.
void setMtime(const QString& path, qint64 seconds)
{
    struct utimbuf times;
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    ::utime(QFile::encodeName(path).constData(), &times);
}

// One copy or move in a child: role "limited <source> <target> <move>" under a 1 MiB
// file-size limit; "unprivileged <home> <source> <target> <move>" as the user nobody.
// Prints the record of the source and exits 0 when the run ended.
int childMain(const QString& role)
{
    // The program's name is at index 0, so a role with three arguments needs a list of at least
    // four.
    const QStringList arguments = QCoreApplication::arguments();
    if (role == QLatin1String("limited") && arguments.size() >= 4) {
        // By default this signal ends the process when a file outgrows the limit. Ignored, it lets
        // the write fail with an error instead, which the copy then has to report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        // The limit holds for the whole process, and lowering the hard limit cannot be undone
        // without privileges. This is why it is set in a child and not in the test itself.
        limit.rlim_cur = limit.rlim_max = 1024 * 1024;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
    } else if (role == QLatin1String("unprivileged") && arguments.size() >= 5) {
        // Points the home folder at one that the parent test has handed to the unprivileged user,
        // before this role first uses the managers.
        qputenv("HOME", QFile::encodeName(arguments.at(1)));
        // The group has to go first: after setuid() the process no longer has the right to change
        // it. Root would pass over the permission bits that these cases rely on. A process that is
        // not root keeps its user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 3;
    } else if (role == QLatin1String("stop") && arguments.size() >= 3) {
        // Stops the manager at the first question of a two-item request.
        const QString source = arguments.at(1);
        const QString target = arguments.at(2);
        OperationManager* manager = OperationManager::instance();
        const auto started = std::make_shared<bool>(false);
        QObject context;
        // The answer comes as the stop ends the wait and the holder goes: it is dropped, or
        // taken before the wait ends, and in either case counts for nothing.
        QObject::connect(manager, &OperationManager::warningWindow, &context, [manager](const QString&, QObject* holder) {
            const QUuid question = manager->openQuestion(holder);
            manager->stop();
            manager->answer(holder, question, int(QMessageBox::Yes));
        });
        QObject::connect(QueueOperationManager::instance(), &QueueOperationManager::cancelOperation, &context,
                         [started] { *started = true; });
        // Only "one" needs to exist in the target for the question to come; "two" is there to show
        // that nothing after the stop is started.
        const QList<QUuid> rows = submit(0, source, target, {source + QStringLiteral("/one"), source + QStringLiteral("/two")});
        QTest::qWaitFor([] { return QueueOperationManager::instance()->items().isEmpty(); }, 120000);
        // Whatever the stopped manager still had posted has run once this call comes back,
        // and what it posted here is handled next.
        QMetaObject::invokeMethod(
            manager, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Looked at again after both threads have handled what was posted to them. The parent test
        // expects "idle" as the last word of the output.
        const bool idle = QueueOperationManager::instance()->items().isEmpty();
        // quit() ends the thread's event loop and wait() lets it finish, so it is no longer
        // running when the process exits.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        std::printf("%s\n", idle ? "idle" : "busy");
        return rows.size() == 2 ? 0 : 4;
    } else {
        // An unknown role, or too few arguments for a known one, is told apart by its exit code: 2
        // stands for this, 3 for limits or rights that could not be set, 5 for a run that did not
        // end.
        return 2;
    }
    // The home folder takes the first place in the unprivileged role and moves the rest by one:
    // its source is argument 2, while that of "limited" is argument 1.
    const int shift = role == QLatin1String("unprivileged") ? 1 : 0;
    const QString source = arguments.at(1 + shift);
    const QString target = arguments.at(2 + shift);
    const bool move = arguments.at(3 + shift) == QLatin1String("move");
    // The parent puts a file at the target, so a question is sure to come and is answered with
    // replace. The failure then arises in the copy itself.
    Answerer answerer({int(QMessageBox::YesToAll)});
    submit(move ? 1 : 0, QFileInfo(source).path(), target, {source});
    const bool done = waitForRecords(1);
    const QJsonObject record = recordOf(source);
    OperationManager::threadInstance()->quit();
    OperationManager::threadInstance()->wait();
    std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    // The exit code tells only that one record was written. A copy that failed also ends with 0,
    // and its status is in the printed record.
    return done ? 0 : 5;
}

// Runs one copy or move in a child and returns the record it printed. A child that ended with
// another code than 0 gives an empty object, so the caller's check of the status fails.
QJsonObject childRecord(const QStringList& arguments, const QString& role)
{
    QByteArray output;
    const int code = SkovelTest::runChild(role, arguments, 120000, &output);
    if (code != 0) {
        qWarning() << "child" << role << "ended with" << code << output;
        return QJsonObject();
    }
    // Only the last line is parsed, so messages printed before the record do no harm. This needs
    // the child to print its record on a single line.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

} // namespace

class LocalCopyPreparationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The progress channel is up before the first copy reports to it.
        NRQ::Cloud::Utility::ProgressReporter reporter;
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               true));
    }

    void init()
    {
        // The journal starts empty for each row, as waitForRecords() counts all its records and
        // recordOf() takes the first match.
        QVERIFY(EventManager::instance().clearHistory());
        QVERIFY(m_root.isValid());
        // The number goes up here once and is reused for the target, giving case1/src beside
        // case1/dst. Files of earlier rows stay in their own folders.
        m_source = m_root.path() + QStringLiteral("/case%1/src").arg(++m_case);
        m_target = m_root.path() + QStringLiteral("/case%1/dst").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
        QVERIFY(QDir().mkpath(m_target));
    }

    // The hook is shared by all copies, and a failed check leaves its case before the hook is
    // taken off. Clearing it here keeps the next case from being held up.
    void cleanup() { SimpleCopyOperation::setChunkHook(nullptr); }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void selections_data()
    {
        QTest::addColumn<QStringList>("tree");
        // An empty source folder stands for search results, which have no common folder of their
        // own.
        QTest::addColumn<QString>("sourceFolder");
        QTest::addColumn<QStringList>("selected");
        // Paths below the target, one for each record the request must leave. A trailing slash
        // marks an empty folder, which has a record of its own.
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("move");

        for (bool move : {false, true}) {
            const char* kind = move ? "move" : "copy";
            // The unselected other.txt is there to be left alone: a second record would make the
            // wait for exactly one fail.
            QTest::addRow("%s of a file", kind) << QStringList{"A/x.txt", "A/other.txt"} << "A"
                                                << QStringList{"A/x.txt"} << QStringList{"x.txt"} << move;
            // The selected folder keeps its name in the target, so A/B/c.txt becomes B/c.txt. B
            // and D have contents and get no record, the empty E does: four records in all.
            QTest::addRow("%s of a folder", kind)
                << QStringList{"A/B/c.txt", "A/B/D/e.txt", "A/B/E/", "A/B/.hidden"} << "A" << QStringList{"A/B"}
                << QStringList{"B/c.txt", "B/D/e.txt", "B/E/", "B/.hidden"} << move;
            QTest::addRow("%s of a search result file", kind)
                << QStringList{"A/x.txt"} << "" << QStringList{"A/x.txt"} << QStringList{"x.txt"} << move;
            // The first item's parent A serves as the source folder. A/B/c.txt thus becomes
            // B/c.txt, and C/y.txt, seen from A as ../C/y.txt, loses the ../ and becomes C/y.txt.
            QTest::addRow("%s of a search result folder, then a file", kind)
                << QStringList{"A/B/c.txt", "C/y.txt"} << "" << QStringList{"A/B", "C/y.txt"}
                << QStringList{"B/c.txt", "C/y.txt"} << move;
        }
    }

    void selections()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, sourceFolder);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, expected);
        QFETCH(bool, move);

        makeTree(m_source, tree);
        // Times and permissions the copies must carry.
        QFile::setPermissions(m_source + QLatin1Char('/') + tree.first(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup);
        // A fixed time in the past cannot be mistaken for the time of the copy, so a copy that
        // does not carry it over is noticed.
        for (const QString& entry : tree) {
            if (!entry.endsWith(QLatin1Char('/')))
                setMtime(m_source + QLatin1Char('/') + entry, 1500000000);
        }
        // Read before the request is sent, since a move takes the sources away.
        QMap<QString, QFileDevice::Permissions> permissions;
        for (const QString& entry : tree)
            permissions.insert(entry, QFileInfo(m_source + QLatin1Char('/') + entry).permissions());

        QStringList paths;
        for (const QString& item : selected)
            paths.append(m_source + QLatin1Char('/') + item);
        // A null path tells the manager that the selection comes from search results and that it
        // has to find the source folder itself.
        const QString folder = sourceFolder.isEmpty() ? QString() : m_source + QLatin1Char('/') + sourceFolder;
        submit(move ? 1 : 0, folder, m_target, paths);
        QVERIFY(waitForRecords(expected.size()));

        for (const QString& entry : expected) {
            const QString target = m_target + QLatin1Char('/') + entry;
            if (entry.endsWith(QLatin1Char('/'))) {
                QVERIFY2(QFileInfo(target).isDir(), qPrintable(target));
                continue;
            }
            QVERIFY2(QFileInfo(target).isFile(), qPrintable(target));
            // The source of this entry: the tree entry with the same file name.
            QString origin;
            // The expected path has lost its leading folders, so the source is found by file name:
            // x.txt leads to A/x.txt. This works only while file names are unique within a tree. A
            // folder entry ends in a slash, has an empty file name and never matches.
            for (const QString& candidate : tree) {
                if (QFileInfo(candidate).fileName() == QFileInfo(entry).fileName())
                    origin = candidate;
            }
            QCOMPARE(fileBytes(target), origin.toUtf8());
            QCOMPARE(QFileInfo(target).lastModified().toSecsSinceEpoch(), qint64(1500000000));
            QCOMPARE(QFileInfo(target).permissions(), permissions.value(origin));
            const QString sourcePath = m_source + QLatin1Char('/') + origin;
            // The source must be gone after a move and still be there after a copy.
            QCOMPARE(QFileInfo::exists(sourcePath), !move);
        }
        const QJsonArray records = EventManager::instance().load();
        QCOMPARE(records.size(), expected.size());
        for (const QJsonValue& value : records) {
            const QJsonObject record = value.toObject();
            QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
            QCOMPARE(record.value(EventRecord::Type).toString(),
                     QString(move ? EventRecord::TypeMove : EventRecord::TypeCopy));
        }
        // A move empties the selection but leaves the folders the panes show.
        QVERIFY(QFileInfo(m_source).isDir());
        if (move && !sourceFolder.isEmpty())
            QVERIFY(QFileInfo(m_source + QLatin1Char('/') + sourceFolder).isDir());
    }

    void overwriteAnswers_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("questions");
        // First and second mean the order of the questions, not a.txt and b.txt, as the walk may
        // return either one first.
        QTest::addColumn<bool>("firstReplaced");
        QTest::addColumn<bool>("secondReplaced");

        const int yes = QMessageBox::Yes, yesAll = QMessageBox::YesToAll, no = QMessageBox::No,
                  noAll = QMessageBox::NoToAll;
        QTest::newRow("replace, replace") << QList<int>{yes, yes} << 2 << true << true;
        // An answer for all settles the remaining files too, so only one question is asked
        // although two targets exist.
        QTest::newRow("replace all") << QList<int>{yesAll} << 1 << true << true;
        QTest::newRow("skip, replace") << QList<int>{no, yes} << 2 << false << true;
        QTest::newRow("skip all") << QList<int>{noAll} << 1 << false << false;
        // The value 0 is none of the four buttons. It is taken as Yes for the one file only, so
        // the second question still comes.
        QTest::newRow("window closed counts as replace") << QList<int>{0, 0} << 2 << true << true;
    }

    void overwriteAnswers()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(bool, firstReplaced);
        QFETCH(bool, secondReplaced);

        // The walk returns the files in the folder's order: both existing ones are asked about.
        makeTree(m_source, {"F/a.txt", "F/b.txt", "F/new.txt"});
        // The two old files stand where the copies of F/a.txt and F/b.txt will go. Nothing stands
        // in the way of new.txt, so it is copied without a question.
        QVERIFY(writeFile(m_target + QStringLiteral("/F/a.txt"), "old a"));
        QVERIFY(writeFile(m_target + QStringLiteral("/F/b.txt"), "old b"));
        Answerer answerer(answers);
        submit(0, m_source, m_target, {m_source + QStringLiteral("/F")});
        // A skipped file leaves no record. With "skip all" only new.txt counts and one record is
        // expected; with "skip, replace" there are two.
        const int copied = 1 + (firstReplaced ? 1 : 0) + (secondReplaced ? 1 : 0);
        QVERIFY(waitForRecords(copied));

        QCOMPARE(answerer.questions.size(), questions);
        QCOMPARE(fileBytes(m_target + QStringLiteral("/F/new.txt")), QByteArray("F/new.txt"));
        // Which of the two came first depends on the folder's order; count the replaced.
        int replaced = 0;
        for (const char* name : {"a", "b"}) {
            const QByteArray content = fileBytes(m_target + QStringLiteral("/F/%1.txt").arg(QLatin1String(name)));
            // A target holds either its source's content or its old content; a mixture or an empty
            // file fails.
            if (content == QByteArray("F/") + name + ".txt")
                ++replaced;
            else
                QCOMPARE(content, QByteArray("old ") + name);
        }
        QCOMPARE(replaced, (firstReplaced ? 1 : 0) + (secondReplaced ? 1 : 0));
    }

    void overlappingRequests()
    {
        makeTree(m_source, {"a.txt", "b.txt"});
        QVERIFY(writeFile(m_target + QStringLiteral("/a.txt"), "old a"));
        QVERIFY(writeFile(m_target + QStringLiteral("/b.txt"), "old b"));
        // The first request skips its file; while its question waits, a second request arrives
        // that replaces its own: it is asked about only after the first one was answered.
        Answerer answerer({int(QMessageBox::No), int(QMessageBox::Yes)});
        bool submitted = false;
        answerer.beforeAnswer = [&](const QString&) {
            // The hook runs again for the second request's question. Without this check it would
            // send b.txt once more.
            if (submitted)
                return;
            submitted = true;
            submit(0, m_source, m_target, {m_source + QStringLiteral("/b.txt")});
            // The manager's thread takes the second request up while the question waits: a
            // call posted after it runs once it has.
            auto taken = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(
                OperationManager::instance(), [taken] { *taken = true; }, Qt::QueuedConnection);
            // Waiting here handles this thread's events while the first question stays unanswered.
            // The flag is shared because the posted call may still run after the wait has given
            // up.
            QTest::qWaitFor([taken] { return taken->load(); }, 60000);
        };
        submit(0, m_source, m_target, {m_source + QStringLiteral("/a.txt")});
        // One record is enough for two requests, since the skipped a.txt leaves none.
        QVERIFY(waitForRecords(1));
        QCOMPARE(answerer.questions, (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(fileBytes(m_target + QStringLiteral("/a.txt")), QByteArray("old a"));
        QCOMPARE(fileBytes(m_target + QStringLiteral("/b.txt")), QByteArray("b.txt"));
    }

    void cancelDuringLargeCopy_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("existingTarget");
        QTest::newRow("copy") << false << false;
        // The former content must survive, although replacing it was agreed to before the cancel.
        QTest::newRow("copy over an existing file") << false << true;
        QTest::newRow("move") << true << false;
    }

    void cancelDuringLargeCopy()
    {
        QFETCH(bool, move);
        QFETCH(bool, existingTarget);

        const QString source = m_source + QStringLiteral("/large.bin");
        const QString target = m_target + QStringLiteral("/large.bin");
        // Three buffers' worth, so that two thirds of the file are still to come when the hook
        // stops the copy after its first chunk.
        QByteArray content(3 * SimpleCopyOperation::MaxBufferSize, 'L');
        QVERIFY(writeFile(source, content));
        if (existingTarget)
            QVERIFY(writeFile(target, "former"));
        Answerer answerer({int(QMessageBox::Yes)});

        // The copy waits after its first chunk until the cancel has reached it; the hook
        // shares what it signals, as it may run on after a failed check ended the case.
        const auto firstChunk = std::make_shared<QSemaphore>();
        // Runs on the copying side: it signals the chunk, then holds the copy until the cancel is
        // seen, for two minutes at most. The cancel therefore always meets a copy that is under
        // way, however fast the disk is.
        SimpleCopyOperation::setChunkHook([firstChunk](SimpleCopyOperation* operation, qint64) {
            firstChunk->release();
            QElapsedTimer timer;
            timer.start();
            while (!operation->isCancelled() && timer.elapsed() < 120000)
                QThread::msleep(5);
        });
        const QList<QUuid> rows = submit(move ? 1 : 0, m_source, m_target, {source});
        // Tries the semaphore again and again instead of blocking on it, because this thread must
        // go on handling events, among them the overwrite question.
        QVERIFY(QTest::qWaitFor([firstChunk] { return firstChunk->tryAcquire(); }, 60000));

        // The row's totals show the item and the bytes so far, each second.
        QueueOperationManager* queue = QueueOperationManager::instance();
        // The comma refreshes the totals before each look at them. The hook holds the copy after
        // one chunk, so the bytes done settle at exactly one buffer, while the first value is the
        // full size.
        QTRY_VERIFY_WITH_TIMEOUT((queue->updateTotals(), queue->progress().second)
                                     == double(SimpleCopyOperation::MaxBufferSize),
                                 30000);
        QCOMPARE(queue->progress().first, double(content.size()));
        queue->updateSpeed();
        // Only one chunk has been copied so far, so the speed cannot exceed one buffer.
        QVERIFY(queue->speed() <= double(SimpleCopyOperation::MaxBufferSize));

        queue->onRemoveItem(rows.first());
        QVERIFY(waitForRecords(1));
        SimpleCopyOperation::setChunkHook(nullptr);

        const QJsonObject record = recordOf(source);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        // A cancel is not a failure: the record has its own status and an empty message.
        QCOMPARE(record.value(EventRecord::Message).toString(), QString());
        // Checked for the move too: the source may go only once its copy is complete.
        QCOMPARE(fileBytes(source), content);
        if (existingTarget)
            QCOMPARE(fileBytes(target), QByteArray("former"));
        else
            QVERIFY(!QFileInfo::exists(target));
        // No temporary file is left beside the target.
        QCOMPARE(QDir(m_target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                 existingTarget ? 1 : 0);
    }

    void sameFileIsRefused()
    {
        makeTree(m_source, {"same.txt"});
        const QString source = m_source + QStringLiteral("/same.txt");
        // The target name is a link to the source itself. A move that went ahead would put the
        // file over its own link and then remove the source, losing the content, so an error is
        // expected even after a Yes.
        QVERIFY(QFile::link(source, m_target + QStringLiteral("/same.txt")));
        Answerer answerer({int(QMessageBox::Yes)});
        submit(1, m_source, m_target, {source});
        QVERIFY(waitForRecords(1));
        QCOMPARE(recordOf(source).value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(fileBytes(source), QByteArray("same.txt"));
    }

    void twoSourcesNeverShareOneTarget()
    {
        // Search results: the folder P/Q/R makes P/Q the source folder, so P/R/z.txt
        // loses its "../" and would land where P/Q/R/z.txt did.
        makeTree(m_source, {"P/Q/R/z.txt", "P/R/z.txt"});
        // Nobody answers questions in this case. If the second file were treated as an ordinary
        // existing target, its question would stay open and the wait below would run out.
        submit(0, QString(), m_target, {m_source + QStringLiteral("/P/Q/R"), m_source + QStringLiteral("/P/R/z.txt")});
        QVERIFY(waitForRecords(2));
        QCOMPARE(fileBytes(m_target + QStringLiteral("/R/z.txt")), QByteArray("P/Q/R/z.txt"));
        QCOMPARE(recordOf(m_source + QStringLiteral("/P/Q/R/z.txt")).value(EventRecord::Status).toString(),
                 QString(EventRecord::StatusSuccess));
        // The refused file still gets its own record, with an error, so the user can see that it
        // was not copied.
        const QJsonObject refused = recordOf(m_source + QStringLiteral("/P/R/z.txt"));
        QCOMPARE(refused.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(refused.value(EventRecord::IsFile), QJsonValue(true));
    }

    void recordKeepsThePlannedKind_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("swapped");
        QTest::newRow("a file, removed") << false << false;
        QTest::newRow("a file, a folder in its place") << false << true;
        QTest::newRow("an empty folder, removed") << true << false;
        QTest::newRow("an empty folder, a file in its place") << true << true;
    }

    // The record names the source as the copy was planned, whatever stands there when it runs.
    void recordKeepsThePlannedKind()
    {
        QFETCH(bool, folder);
        QFETCH(bool, swapped);
        const QString source = m_source + QStringLiteral("/item");
        const QString target = m_target + QStringLiteral("/item");
        // Each ternary makes the item in the form the row asks for. The target is of the same
        // kind, so the question is about an ordinary replacement.
        QVERIFY(folder ? QDir().mkdir(source) : writeFile(source, "item"));
        // An existing target: the question comes once the entry was listed, before the copy is made.
        QVERIFY(folder ? QDir().mkdir(target) : writeFile(target, "former"));
        Answerer answerer({int(QMessageBox::Yes)});
        // By the time of the question the entry's kind has been noted. Removing or swapping the
        // source now makes the later copy find something other than was planned. A failed check in
        // here leaves only the hook, not the case.
        answerer.beforeAnswer = [&](const QString&) {
            QVERIFY(folder ? QDir().rmdir(source) : QFile::remove(source));
            if (swapped)
                QVERIFY(folder ? writeFile(source, "now a file") : QDir().mkdir(source));
        };
        submit(0, m_source, m_target, {source});
        QVERIFY(waitForRecords(1));
        QCOMPARE(answerer.questions.size(), 1);

        const QJsonObject record = recordOf(source);
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusError,
                 QJsonDocument(record).toJson().constData());
        // For "a file, a folder in its place" the record must still say file, although a folder
        // stands there when the copy runs.
        QCOMPARE(record.value(EventRecord::IsFile), QJsonValue(!folder));
        // The target keeps its former state in all four rows: an empty folder stays empty, and a
        // file keeps its content.
        if (folder)
            QVERIFY(QFileInfo(target).isDir() && QDir(target).isEmpty());
        else
            QCOMPARE(fileBytes(target), QByteArray("former"));
    }

    void plantedLinkIsNotWrittenThrough()
    {
        makeTree(m_source, {"l.txt"});
        const QString outside = m_root.path() + QStringLiteral("/outside-%1.txt").arg(m_case);
        QVERIFY(writeFile(outside, "outside"));
        // The target name is a link to a file outside the target folder. Writing through it would
        // change that file, so the copy has to replace the link itself.
        QVERIFY(QFile::link(outside, m_target + QStringLiteral("/l.txt")));
        Answerer answerer({int(QMessageBox::Yes)});
        submit(0, m_source, m_target, {m_source + QStringLiteral("/l.txt")});
        QVERIFY(waitForRecords(1));
        QCOMPARE(answerer.questions, QStringList{"l.txt"});
        QCOMPARE(fileBytes(outside), QByteArray("outside"));
        // Reading the target follows links, so its content alone would not show that the link has
        // been replaced.
        QVERIFY(!QFileInfo(m_target + QStringLiteral("/l.txt")).isSymLink());
        QCOMPARE(fileBytes(m_target + QStringLiteral("/l.txt")), QByteArray("l.txt"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("move");
        for (bool move : {false, true}) {
            const char* name = move ? "move" : "copy";
            QTest::addRow("%s: write beyond the file-size limit", name) << "limited" << move;
            QTest::addRow("%s: unreadable source", name) << "unreadable" << move;
            QTest::addRow("%s: read-only destination", name) << "read-only" << move;
        }
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(bool, move);

        // A tree that the unprivileged child can reach.
        QTemporaryDir open(QStringLiteral("/tmp/skovel-copy-XXXXXX"));
        QVERIFY(open.isValid());
        // A temporary folder is open to its owner only. Other users need to read and enter this
        // one, or the child could not reach its files after giving up its rights.
        QFile::setPermissions(open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
        const QString home = open.path() + QStringLiteral("/home");
        const QString sourceFolder = open.path() + QStringLiteral("/src");
        const QString targetFolder = open.path() + QStringLiteral("/dst");
        for (const QString& folder : {home, sourceFolder, targetFolder})
            QVERIFY(QDir().mkpath(folder));
        const QString source = sourceFolder + QStringLiteral("/data.bin");
        const QString target = targetFolder + QStringLiteral("/data.bin");
        // Four times the child's limit of 1 MiB, so the write fails part-way, after data has
        // already been written.
        const QByteArray content(4 * 1024 * 1024, 'D');
        QVERIFY(writeFile(source, content));
        QVERIFY(writeFile(target, "former"));

        QJsonObject record;
        // This child keeps the user of the test, so it needs neither a home folder nor a change of
        // owner.
        if (kind == QLatin1String("limited")) {
            record = childRecord({source, targetFolder, move ? "move" : "copy"}, kind);
        } else {
            // Handing files to another user takes root, so these rows can pass only when the test
            // runs as root.
            for (const QString& path : {home, sourceFolder, targetFolder, source, target})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            // Without permission bits even the owner cannot read the source. In the other row the
            // source is readable, but the target folder takes no new names.
            if (kind == QLatin1String("unreadable"))
                QFile::setPermissions(source, QFileDevice::Permissions());
            else
                QFile::setPermissions(targetFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            record = childRecord({home, source, targetFolder, move ? "move" : "copy"}, QStringLiteral("unprivileged"));
            // The rights are restored before the checks below read the files and before the
            // temporary tree is removed.
            QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::setPermissions(targetFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // The same outcome is required of all six rows: an error with a message, the former
        // target, an untouched source even for a move, and no partial file beside the target.
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(!record.value(EventRecord::Message).toVariant().toString().isEmpty());
        QCOMPARE(fileBytes(target), QByteArray("former"));
        QCOMPARE(fileBytes(source), content);
        QCOMPARE(QDir(targetFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"data.bin"});
    }

    void stopDuringPreparation()
    {
        makeTree(m_source, {"one", "two"});
        QVERIFY(writeFile(m_target + QStringLiteral("/one"), "former"));
        QByteArray output;
        // Stopping the manager affects the whole process, and the other cases need it running, so
        // this happens in a child.
        QCOMPARE(SkovelTest::runChild(QStringLiteral("stop"), {m_source, m_target}, 120000, &output), 0);
        // Only the end of the output is compared, as other messages may come before it.
        QVERIFY2(output.trimmed().endsWith("idle"), output.constData());
        // Nothing was started after the stop: neither entry was copied.
        QCOMPARE(fileBytes(m_target + QStringLiteral("/one")), QByteArray("former"));
        QVERIFY(!QFileInfo::exists(m_target + QStringLiteral("/two")));
    }

private:
    // Lives as long as the test object; the numbered folders of all cases collect in it and are
    // removed with it.
    QTemporaryDir m_root;
    QString m_source;
    QString m_target;
    // Counts data rows as well as cases, and keeps the names of folders and outside files apart.
    int m_case = 0;
};

SKOVEL_TEST_MAIN_WITH_CHILD(LocalCopyPreparationTest, childMain)
#include "tst_localcopypreparation.moc"
