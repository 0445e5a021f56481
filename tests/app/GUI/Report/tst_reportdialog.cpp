// The history window over a real journal, driven as a user would: the empty and the
// unreadable journal, the whole history with its All / Errors choice, the failures since
// start, rows that arrive while the window is open, clearing with its question (and a
// clear that cannot write), the details of a row stepped through with its buttons, and
// the wait sheet shown while the window is built.

#include "Core/Operation/operationmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "GUI/Errors/errorinfo.h"
#include "GUI/Report/detailsdialog.h"
#include "GUI/Report/loadhistorydialog.h"
#include "GUI/Report/reportdialog.h"
#include "GUI/Widgets/progresswheel.h"
#include "Models/reportmodel.h"

#include "skoveltest.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Errors::ErrorInfo;
using NRQ::Skovel::GUI::Report::DetailsDialog;
using NRQ::Skovel::GUI::Report::ReportDialog;
using NRQ::Skovel::Models::ReportModel;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

// The number alone sets the path, the message and the time, so a test can tell rows apart by it:
// record 2 gets "file2.txt", "message 2" and 08:00:02. A higher number is also a later time. The
// Id is random, so two records made with the same number still count as different ones.
QJsonObject makeRecord(int number, const QString& status = QStringLiteral("Success"))
{
    return QJsonObject{{EventRecord::Id, QUuid::createUuid().toString()},
                       {EventRecord::Path, QStringLiteral("/home/u/file%1.txt").arg(number)},
                       {EventRecord::IsFile, true},
                       {EventRecord::Type, QStringLiteral("copy")},
                       {EventRecord::StorageName, QStringLiteral("Disk")},
                       {EventRecord::TargetName, QStringLiteral("My S3")},
                       {EventRecord::Source, QStringLiteral("Local")},
                       {EventRecord::Target, QStringLiteral("AmazonS3")},
                       {EventRecord::Status, status},
                       {EventRecord::Message, QStringLiteral("message %1").arg(number)},
                       {EventRecord::DateTime, QDateTime(QDate(2026, 3, 1), QTime(8, 0))
                                                   .addSecs(number)
                                                   .toString(EventRecord::DateTimeFormat)}};
}

// Replaces whatever the journal holds: the empty array is saved first, then the records are
// appended in the order given, which should be oldest first. QVERIFY expands to a bare return on
// failure, so a helper that uses it has to return void.
void writeJournal(const QList<QJsonObject>& records)
{
    QVERIFY(EventManager::instance().save(QJsonArray()));
    EventManager::instance().appendEvents(records);
}

// Builds the list oldest first, the order in which a journal grows. The window shows it reversed:
// records(3) is read from the table as "message 2", "message 1", "message 0".
QList<QJsonObject> records(int count)
{
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list.append(makeRecord(i));
    return list;
}

// Returns the first child of the given type whose text matches exactly, or null. Visibility plays
// no part, so the tests can find a button that exists but is hidden and check just that. Most
// callers use the result directly, which means a changed caption ends in a null access rather than
// a failed check.
template <typename Widget>
Widget* byText(QWidget* window, const QString& text)
{
    for (Widget* widget : window->findChildren<Widget*>())
        if (widget->text() == text)
            return widget;
    return nullptr;
}

// Opens the whole history when all is true and the failures since start when it is false. The
// window has no parent, so the returned pointer is its sole owner and destroys it when the test
// ends. Null means the window was not exposed within 60 seconds; callers check for that before
// they use it.
std::unique_ptr<ReportDialog> openWindow(bool all)
{
    std::unique_ptr<ReportDialog> window(new ReportDialog(all, nullptr));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), 60000))
        return nullptr;
    return window;
}

// Reads the texts through the model and not from the painted cells, so rows scrolled out of view
// are included. Only rows the model currently reports are covered, which can be fewer than the
// journal holds when the history is paged.
QStringList column(QTableView* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}

// visualRect gives viewport coordinates, so the events go to the viewport and not to the table
// itself. The single click comes first because an item view accepts a double click only on the
// cell that was pressed before it; otherwise it handles the event as a plain press.
void doubleClickRow(QTableView* table, int row)
{
    const QRect cell = table->visualRect(table->model()->index(row, ReportModel::Name));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Looks at the character format of each text fragment, not at the characters. Text that merely
// spells out an "<a href" tag therefore gives false, while a link that was really parsed from
// markup gives true.
bool hasAnchor(const QTextDocument* document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                return true;
    return false;
}

// The failure reaches the operation manager the way an ending operation sends it.
void reportFailure(const QJsonObject& record)
{
    // The call is queued: it returns at once and the slot runs later, in the event loop of the
    // thread the manager lives in. Callers have to poll for the effect. The slot is looked up by
    // its name at run time, so renaming it would still compile but no longer deliver anything.
    QMetaObject::invokeMethod(OperationManager::instance(), "setEvent", Qt::QueuedConnection,
                              Q_ARG(QJsonObject, record));
}

} // namespace

// The tests share one journal file, the event and operation managers and the static page size of
// the model. No test may rely on what another left behind; init() puts the shared state back, and
// each test then writes its journal before it opens a window, since the window is built from what
// it finds.
class ReportDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and before each data row. If the save fails here, QtTest skips the
    // test function instead of running it on leftovers. The page size starts from 0 so that the 10
    // seen in newRecordsWhileOpen() can only have been set after this point.
    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        EventManager::instance().clearLoaded();
        OperationManager::instance()->clearErrors();
        ReportModel::setPageSize(0);
    }

    // quit() merely asks the thread's event loop to end, and wait() blocks until it has. Without
    // the wait the process could begin its teardown while the thread still runs.
    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    // The first two rows cross the two kinds of window with a valid but empty array. The third
    // holds bytes that start like a JSON object and then break off, so parsing fails; the window
    // is expected to look the same as for an empty journal.
    void emptyHistory_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("whole history, empty journal") << true << QByteArray("[]");
        QTest::newRow("errors since start, empty journal") << false << QByteArray("[]");
        QTest::newRow("whole history, unreadable journal") << true << QByteArray("{\"ID\": [broken");
    }

    void emptyHistory()
    {
        QFETCH(bool, all);
        QFETCH(QByteArray, content);
        // The bytes are written straight to the file, because the event manager's own save takes a
        // JSON array and could not produce the broken content. The file is closed before the
        // window opens so that everything is flushed by the time it is read.
        QFile file(EventManager::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();

        auto window = openWindow(all);
        QVERIFY(window);
        // The table and the check boxes must not exist at all here, whereas the Clear button below
        // does exist and is only hidden.
        QVERIFY(!window->findChild<QTableView*>());
        QVERIFY(window->findChildren<QCheckBox*>().isEmpty());
        auto* label = window->findChild<QLabel*>(QStringLiteral("emptyLabel"));
        QVERIFY(label);
        QVERIFY(label->text().contains(QStringLiteral("History is empty")));
        QVERIFY(!byText<QPushButton>(window.get(), QStringLiteral("Clear"))->isVisible());
        QPushButton* close = byText<QPushButton>(window.get(), QStringLiteral("Close"));
        QVERIFY(close->isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Rejected));
        // Removes the set-aside copies that match this pattern next to the journal, so they do not
        // pile up between runs. Nothing is asserted about their number, as the loop also runs for
        // the rows with a valid journal, where the list may be empty.
        for (const QString& aside : QDir(QFileInfo(EventManager::filePath()).path()).entryList({"*.unreadable-*"}))
            QFile::remove(QFileInfo(EventManager::filePath()).path() + QLatin1Char('/') + aside);
    }

    void wholeHistoryAndItsErrors()
    {
        // Only the middle record becomes a failure. insert() replaces the value of a key that is
        // already there, so the record keeps its other fields and can be recognised as "message 1"
        // once the list is filtered.
        QList<QJsonObject> list = records(3);
        list[1].insert(EventRecord::Status, QStringLiteral("Error"));
        writeJournal(list);
        auto window = openWindow(true);
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>();
        QVERIFY(table);
        QCOMPARE(column(table, ReportModel::Description),
                 (QStringList{"message 2", "message 1", "message 0"}));
        QCheckBox* all = byText<QCheckBox>(window.get(), QStringLiteral("All"));
        QCheckBox* errors = byText<QCheckBox>(window.get(), QStringLiteral("Errors"));
        QVERIFY(all->isVisible() && all->isChecked());
        QVERIFY(errors->isVisible() && !errors->isChecked());

        // The two boxes behave as one choice. Unticking All ticks Errors and leaves one of the
        // three rows; unticking Errors below ticks All again and brings back all three. At no
        // point are both off.
        QTest::mouseClick(all, Qt::LeftButton);
        QVERIFY(!all->isChecked());
        QVERIFY(errors->isChecked());
        QCOMPARE(column(table, ReportModel::Description), QStringList{"message 1"});

        QTest::mouseClick(errors, Qt::LeftButton);
        QVERIFY(all->isChecked());
        QVERIFY(!errors->isChecked());
        QCOMPARE(table->model()->rowCount(), 3);
    }

    // Both journal records are successes from before the window, so the table is there but has no
    // rows. This differs from the empty journal in emptyHistory(), where a label takes the place
    // of the table.
    void errorsSinceStart()
    {
        writeJournal(records(2));
        auto window = openWindow(false);
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>();
        QVERIFY(table);
        QCOMPARE(table->model()->rowCount(), 0);
        // In this form All exists but is hidden, and Errors is ticked and disabled, so the user
        // cannot switch to the whole history from here.
        QVERIFY(!byText<QCheckBox>(window.get(), QStringLiteral("All"))->isVisible());
        QCheckBox* errors = byText<QCheckBox>(window.get(), QStringLiteral("Errors"));
        QVERIFY(errors->isVisible() && errors->isChecked() && !errors->isEnabled());
        QVERIFY(byText<QPushButton>(window.get(), QStringLiteral("Clear"))->isVisible());

        // A failure while the window is open shows up in it.
        QJsonObject failure = makeRecord(5, QStringLiteral("Error"));
        failure.insert(EventRecord::Code, 4);
        reportFailure(failure);
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 1, 30000);
        QCOMPARE(table->model()->index(0, ReportModel::Description).data().toString(), QStringLiteral("message 5"));
        // The failure also goes into the journal: the two records written at the start plus this
        // one make 3. The row and the file are polled separately because nothing here fixes which
        // of them is updated first.
        QTRY_COMPARE_WITH_TIMEOUT(EventManager::instance().load().size(), 3, 30000);

        // Closing this form forgets the failures since start.
        QTest::mouseClick(byText<QPushButton>(window.get(), QStringLiteral("Close")), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QVERIFY(OperationManager::instance()->errors().isEmpty());
    }

    void errorsThatNeverReachedTheJournal()
    {
        // A failure to write the journal itself is reported to the manager alone.
        QJsonObject failure = makeRecord(7, QStringLiteral("Error"));
        // The journal is still empty from init(), so the only source for the row is the list the
        // manager keeps. The report is made before the window opens, which shows that failures
        // already held are picked up while the window is built.
        QVERIFY(OperationManager::reportError(failure));
        auto window = openWindow(false);
        QVERIFY(window);
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("emptyLabel")));
        auto* table = window->findChild<QTableView*>();
        QVERIFY(table);
        QCOMPARE(column(table, ReportModel::Description), QStringList{"message 7"});
        // There is no history to clear.
        QVERIFY(!byText<QPushButton>(window.get(), QStringLiteral("Clear"))->isVisible());
    }

    void newRecordsWhileOpen()
    {
        // Twelve records are more than one page. The window starts with the newest ten, "message
        // 11" down to "message 2", and the later checks rely on the list being full.
        writeJournal(records(12));
        auto window = openWindow(true);
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>();
        QCOMPARE(table->model()->rowCount(), 10);

        const QRect cell = table->visualRect(table->model()->index(3, ReportModel::Name));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(table->currentIndex().row(), 3);
        // Row 3 of the newest-first list is record 8, as row 0 is record 11. The text is
        // remembered from the Description column of the same row, because the row number alone
        // cannot show that the selection still points to the same record.
        const QString selected = table->currentIndex().sibling(3, ReportModel::Description).data().toString();

        // Written from another thread, as the operations do.
        QFuture<void> written = QtConcurrent::run([] { EventManager::instance().appendEvent(makeRecord(100)); });
        // Polling runs the event loop, which is what lets a change made in another thread reach
        // the window. Waiting for the future alone would prove that the record was written, not
        // that it is shown.
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->index(0, ReportModel::Description).data().toString(),
                                  QStringLiteral("message 100"), 30000);
        written.waitForFinished();
        // The new record takes row 0 and pushes the selected one from row 3 to row 4. The current
        // index has to move along with it, with exactly one row selected and the same description
        // as before.
        QCOMPARE(table->currentIndex().row(), 4);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table->currentIndex().sibling(4, ReportModel::Description).data().toString(), selected);

        // clear() drops the current index as well as the selection. The next arrival then has to
        // leave both empty: a selection is carried along when there is one, but none is made up.
        table->selectionModel()->clear();
        EventManager::instance().appendEvent(makeRecord(101));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->index(0, ReportModel::Description).data().toString(),
                                  QStringLiteral("message 101"), 30000);
        QVERIFY(!table->currentIndex().isValid());
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(ReportModel::pageSize(), 10);
        // The journal now holds 14 records, yet the table still has 10 rows. Arrivals at the top
        // do not make the page grow; the oldest rows shown drop out instead.
        QCOMPARE(table->model()->rowCount(), 10);
    }

    void clearAsks()
    {
        writeJournal(records(3));
        auto window = openWindow(true);
        QVERIFY(window);
        QPushButton* clear = byText<QPushButton>(window.get(), QStringLiteral("Clear"));

        QString text;
        QString title;
        bool cancelHasFocus = false;
        // The answer has to be in place before the click, since the click returns only after the
        // question is closed. The callback turns down any widget that is not a message box with a
        // Cancel button by returning false. It reads the texts and the focus before it presses the
        // button, while the box is still open.
        SkovelTest::ModalAnswer cancel([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->button(QMessageBox::Cancel))
                return false;
            text = box->text();
            title = box->windowTitle();
            cancelHasFocus = box->focusWidget() == box->button(QMessageBox::Cancel);
            box->button(QMessageBox::Cancel)->click();
            return true;
        });
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(cancel.answered(), 1);
        QCOMPARE(title, QStringLiteral("Clear history"));
        QCOMPARE(text, QStringLiteral("<span style = 'font-weight: normal'>This will clear all the recent history "
                                      "records, are you sure you want to delete it?</span>"));
        // The keyboard focus starts on the choice that deletes nothing.
        QVERIFY(cancelHasFocus);
        QVERIFY(window->isVisible());
        QCOMPARE(EventManager::instance().load().size(), 3);

        SkovelTest::ModalAnswer ok(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(ok.answered(), 1);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), int(QDialog::Rejected));
        // Reads the file itself rather than asking the event manager, so the check covers what is
        // on disk. After a confirmed Clear the file must still exist and hold a valid empty array;
        // a missing or zero-length file would not pass.
        QFile file(EventManager::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonDocument written = QJsonDocument::fromJson(file.readAll());
        QVERIFY(written.isArray());
        QVERIFY(written.array().isEmpty());

        auto reopened = openWindow(true);
        QVERIFY(reopened);
        QVERIFY(reopened->findChild<QLabel*>(QStringLiteral("emptyLabel")));
    }

    // A cancelled upload that can still be continued: Clear takes it out of the history
    // and leaves its resume data as it was.
    void clearKeepsResumeDataOutOfSight()
    {
        // The upload fields on top of the Cancel status are what set this record apart from the
        // other two, which have none of them and are expected to vanish.
        QJsonObject cancelled = makeRecord(7, EventRecord::StatusCancel);
        cancelled.insert(EventRecord::UploadInfo, QStringLiteral("upload-7"));
        cancelled.insert(EventRecord::UploadSize, QStringLiteral("1024"));
        cancelled.insert(EventRecord::CloudId, QUuid::createUuid().toString());
        cancelled.insert(EventRecord::CloudPath, QStringLiteral("bucket/file7.txt"));
        cancelled.insert(EventRecord::DateModified, QStringLiteral("01.03.2026"));
        // The cancelled record sits between a success and a failure, so Clear has to take out
        // records on both sides of it and keep the one in the middle.
        writeJournal({makeRecord(1), cancelled, makeRecord(2, EventRecord::StatusError)});
        auto window = openWindow(true);
        QVERIFY(window);
        QCOMPARE(window->findChild<QTableView*>()->model()->rowCount(), 3);
        SkovelTest::ModalAnswer ok(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QTest::mouseClick(byText<QPushButton>(window.get(), QStringLiteral("Clear")), Qt::LeftButton);
        QCOMPARE(ok.answered(), 1);
        QVERIFY(!window->isVisible());

        QFile file(EventManager::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The expected file is the same record with one more field, the Cleared mark. Comparing
        // whole arrays proves three things at once: the other two records are gone, no resume
        // field was lost or altered, and nothing else was added.
        QJsonObject kept = cancelled;
        kept.insert(EventRecord::Cleared, true);
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).array(), QJsonArray{kept});
        auto reopened = openWindow(true);
        QVERIFY(reopened);
        QVERIFY(reopened->findChild<QLabel*>(QStringLiteral("emptyLabel")));
        // The window is destroyed before the next record is appended, so the third window has to
        // build its list from the journal and cannot owe the row to a live update.
        reopened.reset();

        // The records that come after the Clear are shown, the kept one still not.
        const QJsonObject later = makeRecord(8);
        EventManager::instance().appendEvent(later);
        auto third = openWindow(true);
        QVERIFY(third);
        QTableView* table = third->findChild<QTableView*>();
        QVERIFY(table);
        QCOMPARE(column(table, ReportModel::Description), QStringList{QStringLiteral("message 8")});
    }

    // A journal that cannot be written: the user is told, the window stays as it was.
    void clearThatFails()
    {
        writeJournal(records(3));
        auto window = openWindow(true);
        QVERIFY(window);
        const QString path = EventManager::filePath();
        // A directory under the journal's name makes every attempt to open it as a file for
        // writing fail. Unlike removing write permission, this also works when the tests run as a
        // privileged user.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));

        SkovelTest::ModalAnswer ok(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QString message;
        // Clear leads to two dialogs in a row, first the question and then the error, so both
        // answers must be waiting before the click. This one accepts only the error window and
        // gathers the text of all its labels, so the check does not depend on which label carries
        // the message.
        SkovelTest::ModalAnswer error([&message](QWidget* widget) {
            auto* box = qobject_cast<ErrorInfo*>(widget);
            if (!box)
                return false;
            for (QLabel* label : box->findChildren<QLabel*>())
                message += label->text();
            byText<QPushButton>(box, QStringLiteral("Close"))->click();
            return true;
        });
        QTest::mouseClick(byText<QPushButton>(window.get(), QStringLiteral("Clear")), Qt::LeftButton);
        QCOMPARE(ok.answered(), 1);
        QCOMPARE(error.answered(), 1);
        QVERIFY(message.contains(QStringLiteral("History has not been cleaned!")));
        QVERIFY(window->isVisible());
        QCOMPARE(window->findChild<QTableView*>()->model()->rowCount(), 3);
        // The directory has to go, or the save in init() would fail for the next test. rmdir()
        // removes only an empty directory, so this also shows that the failed Clear left nothing
        // inside it.
        QVERIFY(QDir().rmdir(path));
    }

    void details()
    {
        // The list is oldest first and the table newest first, so list[2] is row 0 and stays
        // untouched, list[1] is row 1 with an error code and markup in its message, and list[0] is
        // row 2 with an empty message.
        QList<QJsonObject> list = records(3);
        list[0].insert(EventRecord::Message, QString());
        list[1].insert(EventRecord::Status, QStringLiteral("Error"));
        list[1].insert(EventRecord::Code, 4);
        list[1].insert(EventRecord::Message, QStringLiteral("<a href='http://x.invalid/'>Open</a> & <b>bold</b>"));
        writeJournal(list);
        auto window = openWindow(true);
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>();

        doubleClickRow(table, 0);
        DetailsDialog* details = nullptr;
        // The details window may appear only after the event loop has run, so each poll searches
        // for it again and stores the result in the same expression. The message then tells a
        // window that was never made from one that stays hidden.
        QTRY_VERIFY2_WITH_TIMEOUT((details = window->findChild<DetailsDialog*>()) && details->isVisible(),
                                  details ? "the details window stays hidden" : "no details window was made", 30000);
        QCOMPARE(details->windowTitle(), QStringLiteral("History by files"));
        auto* browser = details->findChild<QTextBrowser*>();
        QToolButton* first = byToolTip(details, "To First");
        QToolButton* previous = byToolTip(details, "To Previous");
        QToolButton* next = byToolTip(details, "To Next");
        QToolButton* last = byToolTip(details, "To Last");

        // The newest record: every field with its header, nothing for an error code.
        QString page = browser->toPlainText();
        for (const char* field : {"Date and time", "01.03.2026 08:00:02", "Name", "file2.txt", "Operation", "copy",
                                     "Storage", "Disk", "Destination", "My S3", "Status", "Success", "Description",
                                     "message 2"})
            QVERIFY2(page.contains(QLatin1String(field)), field);
        QVERIFY(!page.contains(QStringLiteral("Error code")));
        QVERIFY(!first->isEnabled() && !previous->isEnabled());
        QVERIFY(next->isEnabled() && last->isEnabled());

        // The failure: its code last, its message as text with no link in it.
        QTest::mouseClick(next, Qt::LeftButton);
        page = browser->toPlainText();
        // In the plain text of the page the tags must appear as characters, which happens only if
        // the message was escaped before it was put into the page. Had it been taken as markup,
        // just "Open & bold" would remain.
        QVERIFY(page.contains(QStringLiteral("<a href='http://x.invalid/'>Open</a> & <b>bold</b>")));
        QVERIFY(!hasAnchor(browser->document()));
        // simplified() turns each run of whitespace into one space, so the header and its value
        // compare as "Error code 4" whatever line breaks the page layout puts between them.
        QVERIFY2(page.simplified().endsWith(QStringLiteral("Error code 4")), qPrintable(page));
        QVERIFY(first->isEnabled() && previous->isEnabled() && next->isEnabled() && last->isEnabled());

        // The oldest: no message, so no description.
        QTest::mouseClick(last, Qt::LeftButton);
        page = browser->toPlainText();
        QVERIFY(page.contains(QStringLiteral("file0.txt")));
        QVERIFY(!page.contains(QStringLiteral("Description")));
        QVERIFY(first->isEnabled() && previous->isEnabled());
        QVERIFY(!next->isEnabled() && !last->isEnabled());

        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(browser->toPlainText().contains(QStringLiteral("file2.txt")));

        // Called directly to stand for a change of the model under an open details window. The
        // page must go blank and all four buttons must be disabled, because the row they would
        // step from is no longer known.
        details->onDataModelUpdated();
        QVERIFY(browser->toPlainText().isEmpty());
        QVERIFY(!first->isEnabled() && !previous->isEnabled() && !next->isEnabled() && !last->isEnabled());
    }

    void detailsOfTheOnlyRow()
    {
        writeJournal(records(1));
        auto window = openWindow(true);
        QVERIFY(window);
        auto* table = window->findChild<QTableView*>();
        // The key press acts on the current row, so the focus and the current index are set by
        // hand here; no click has done it. In a dialog, Enter can also trigger a default button,
        // and the checks at the end rule that out.
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Return);
        DetailsDialog* details = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((details = window->findChild<DetailsDialog*>()) && details->isVisible(),
                                  details ? "the details window stays hidden" : "no details window was made", 30000);
        // With a single row the record is both the first and the last, so there is nowhere to step
        // in either direction.
        for (const char* tip : {"To First", "To Previous", "To Next", "To Last"})
            QVERIFY(!byToolTip(details, tip)->isEnabled());
        QVERIFY(details->findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("file0.txt")));
        // Enter opened the details and nothing else: no question, the window still open.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(window->isVisible());
    }

    void waitSheet()
    {
        NRQ::Skovel::GUI::Report::LoadHistoryDialog sheet(nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet, 60000));
        // The flag is read after the window has been shown, so it must have survived that step
        // too.
        QVERIFY(sheet.windowFlags().testFlag(Qt::Sheet));
        QVERIFY(byText<QLabel>(&sheet, QStringLiteral("Loading history...")));
        auto* wheel = sheet.findChild<NRQ::Skovel::GUI::ProgressWheel*>();
        QVERIFY(wheel && wheel->isVisible());
    }

private:
    // Finds a button by its exact tooltip, which means the expected strings are the untranslated
    // English ones. Null is returned if there is no match. It is kept out of the private slots,
    // because QtTest would take a slot there for a test.
    static QToolButton* byToolTip(QWidget* dialog, const char* tip)
    {
        for (QToolButton* button : dialog->findChildren<QToolButton*>())
            if (button->toolTip() == QLatin1String(tip))
                return button;
        return nullptr;
    }
};

SKOVEL_TEST_MAIN(ReportDialogTest)
#include "tst_reportdialog.moc"
