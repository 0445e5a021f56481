// The transfer-queue window driven as a user: the cancel and resume buttons of a row
// answer mouse clicks (only on release, only inside their zones), "Clear All" asks first
// and cancels every row, and the window closes on Close and as soon as the queue is
// empty, whether it is the active window or not. The model stays under
// QAbstractItemModelTester throughout.

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/account.h"
#include "Core/accountmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Core/processsession.h"
#include "GUI/Queue/listview.h"
#include "GUI/Queue/queuedelegate.h"
#include "GUI/Queue/queuerowlayout.h"
#include "GUI/Queue/queuewindow.h"
#include "Models/queuemodel.h"

#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AccountManager;
using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::ProcessSession;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::GUI::Delegates::QueueDelegate;
using NRQ::Skovel::GUI::Queue::ListView;
using NRQ::Skovel::GUI::Queue::QueueRowLayout;
using NRQ::Skovel::GUI::Queue::QueueWindow;
using NRQ::Skovel::Models::QueueModel;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

// Opens a real QueueWindow over the process-wide queue, journal and account list and sends mouse
// events to its list at points taken from QueueRowLayout. A case first fills the queue with
// addRow() or the journal with resumable() records, then calls open(), which finds the window's
// model, view and delegate for the checks. The model can follow the queue with a delay, so many
// row counts are awaited rather than read once. Since the singletons outlive a case, init()
// empties the journal and cleanup() destroys the window and drains the queue.
const QString AccountId = QStringLiteral("{0b8f9a52-7c1d-4e2a-8f31-5d6c7e8f9a01}");

// A cancelled upload of the file with resume data, as the journal keeps it.
QJsonObject resumable(const QString& path, const QUuid& id)
{
    // The modification date is read from disk, so the file must exist before this is called. The
    // cloud id is that of the account added in initTestCase().
    return QJsonObject{{EventRecord::Id, id.toString()},
                       {EventRecord::Path, path},
                       {EventRecord::Status, EventRecord::StatusCancel},
                       {EventRecord::Type, QStringLiteral("copy")},
                       {EventRecord::UploadInfo, QStringLiteral("upload-1")},
                       {EventRecord::UploadSize, QStringLiteral("1024")},
                       {EventRecord::CloudId, AccountId},
                       {EventRecord::CloudPath, QStringLiteral("bucket/file")},
                       {EventRecord::DateModified, QFileInfo(path).lastModified().toString(EventRecord::DateFormat)}};
}

} // namespace

class QueueWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once; if a check fails here, QtTest skips all the cases. The account stays for the
    // whole run because the journal records refer to it by id.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // The secret key goes in as encryptPassword() returns it, since this is the stored form of
        // an account and not user input.
        QJsonObject stored{{"Name", "Store"},         {"CloudId", AccountId},
                           {"CloudType", "S3Compatible"}, {"DefaultPath", ""},
                           {"AccessKey", "ak"},       {"SecretKey", QString::fromLatin1(Account::encryptPassword("sk"))}};
        QVERIFY(AccountManager::instance()->addAccount(Account::fromStored(stored)));
    }

    // Without this, uploads left in the journal by an earlier case would show up as extra rows in
    // the next window.
    void init() { QVERIFY(EventManager::instance().save(QJsonArray())); }

    void cleanup()
    {
        // The tester watches a model that belongs to the window, so it goes first.
        m_tester.reset();
        m_window.reset();
        QueueOperationManager* queue = QueueOperationManager::instance();
        // Operations are ended before their items are finished, and the interrupted items, kept
        // apart from the others, are cleared last.
        for (const QPair<QUuid, QUuid>& running : qAsConst(m_running))
            queue->removeId(running.first, running.second);
        m_running.clear();
        for (auto* item : queue->items())
            queue->finishItem(item->globalId());
        queue->clearInterruptedItems();
        // No event loop runs between cases to carry out pending deleteLater() calls, so they are
        // delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A dropped row's abort tells its outcome before the next case empties the journal.
        NRQ::Skovel::Core::Operation::AbandonedUploads::waitForAborts();
    }

    void cancelButtonAnswersAReleaseInsideItsZone()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        // The two rows differ only in having a registered operation, and that decides what
        // cancelling does to each.
        const QUuid running = addRow(QStringLiteral("/data/running.bin"), true);
        const QUuid waiting = addRow(QStringLiteral("/data/waiting.bin"), false);
        open();
        QCOMPARE(m_model->rowCount(), 2);
        QSignalSpy removals(m_delegate, &QueueDelegate::removeItem);
        // The buttons lie inside their rows.
        QCOMPARE(m_view->indexAt(cancelPoint(0)), m_model->index(0, 0));
        QCOMPARE(m_view->indexAt(cancelPoint(1)), m_model->index(1, 0));

        // Pressing and holding on the button, or a click beside it, does nothing.
        QTest::mousePress(m_view->viewport(), Qt::LeftButton, {}, cancelPoint(1));
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cancelPoint(1) - QPoint(40, 0));
        QCOMPARE(removals.size(), 0);
        // The click beside the button has already released the mouse, so this release has no press
        // of its own and still counts: the zone answers to the release alone.
        QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, cancelPoint(1));
        QCOMPARE(removals.size(), 1);
        // The signal carries the row's id, not its position, which shifts as rows leave.
        QCOMPARE(removals.at(0).at(0).toUuid(), waiting);
        // A row without running operations leaves the queue at once.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->rowCount(), 1, 60000);
        QVERIFY(!queue->findItem(waiting));

        // A running row is marked cancelled and stays until its operation has ended.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cancelPoint(0));
        // The spy keeps counting across both halves of the case, so this is one more signal, not
        // two.
        QCOMPARE(removals.size(), 2);
        // The cancelled state must agree in three places: the item, the manager and the model's
        // role.
        QVERIFY(queue->findItem(running)->isCancelled());
        QVERIFY(queue->isCancelled(running));
        QCOMPARE(m_model->rowCount(), 1);
        QVERIFY(m_model->index(0, 0).data(Qt::WhatsThisRole).toBool());
        QVERIFY(m_window->isVisible());
    }

    void closesWhenTheQueueEmptiesEvenIfNotActive()
    {
        // A running row stays in the queue until its operation is removed, so the case decides
        // when the queue empties.
        addRow(QStringLiteral("/data/a.bin"), true);
        open();
        // Another window is the active one.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        // Activation changes arrive through the window system, so they are awaited; otherwise the
        // closing below could happen while the window is still active.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isActiveWindow(), 60000);
        QVERIFY(m_window->isVisible());

        // Taken out of the list because the operation is ended here, leaving nothing for cleanup()
        // to remove again.
        const QPair<QUuid, QUuid> operation = m_running.takeFirst();
        QueueOperationManager::instance()->removeId(operation.first, operation.second);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 60000);
        // Rejected is also the result a dialog starts with, so this only rules out that it was
        // accepted.
        QCOMPARE(m_window->result(), int(QDialog::Rejected));
    }

    void closesAtTheFirstRefreshWhenOpenedOnAnEmptyQueue()
    {
        open();
        QCOMPARE(m_model->rowCount(), 0);
        // Opening on an empty queue does not close the window by itself. Nothing changes in the
        // queue here, so the refresh is emitted by hand.
        emit QueueOperationManager::instance()->updateModel();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 60000);
    }

    void closeDropsTheInterruptedRowsUntilRestored()
    {
        const QString path = file(QStringLiteral("close.bin"));
        const QUuid id = QUuid::createUuid();
        // Saved before open(), because opening the window is what brings the journal's uploads in
        // as rows.
        QVERIFY(EventManager::instance().save(QJsonArray{resumable(path, id)}));
        addRow(QStringLiteral("/data/a.bin"), true);
        open();
        QCOMPARE(m_model->rowCount(), 2);
        // The interrupted upload comes after the ordinary row, hence index 1.
        QVERIFY(m_model->index(1, 0).data(Qt::WhatsThisPropertyRole).toBool());

        button(QDialogButtonBox::Close)->click();
        QVERIFY(!m_window->isVisible());
        // Closing takes the interrupted items out of the queue's memory but leaves their journal
        // records.
        QVERIFY(QueueOperationManager::instance()->interruptedItems().isEmpty());
        // The closed window lets go of its model, so the view must not be asked for rows after
        // this.
        QVERIFY(!m_view->model());
        // The journal still offers the upload.
        EventManager::instance().restoreInterruptedUploads();
        QCOMPARE(QueueOperationManager::instance()->interruptedItems().size(), 1);
    }

    void interruptedRowResumesAndCancels()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid resumed = QUuid::createUuid();
        const QUuid dropped = QUuid::createUuid();
        const QJsonObject resumedRecord = resumable(file(QStringLiteral("resume.bin")), resumed);
        // The order of the records is the order of the rows: the one to resume is row 0, the one
        // to drop row 1.
        QVERIFY(EventManager::instance().save(QJsonArray{resumedRecord, resumable(file(QStringLiteral("drop.bin")), dropped)}));
        open();
        QCOMPARE(m_model->rowCount(), 2);
        QSignalSpy continued(queue, &QueueOperationManager::continueUpload);

        // Beside the resume button nothing happens.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, resumePoint(0) - QPoint(30, 0));
        // The usual point lies 8 pixels inside the button, so 30 to the left is 22 pixels outside
        // its edge.
        QCOMPARE(continued.size(), 0);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, resumePoint(0));
        QCOMPARE(continued.size(), 1);
        // Offered by this window, the record is this process's.
        QJsonObject claimed = resumedRecord;
        claimed.insert(EventRecord::Session, ProcessSession::currentId());
        // Whole records are compared: apart from the session, no key may be added, lost or
        // changed.
        QCOMPARE(continued.at(0).at(0).toJsonArray(), QJsonArray{claimed});
        QVERIFY(queue->findItem(resumed));
        // Resuming keeps the same item and id and only ends its interrupted state, so the row
        // stays in first place.
        QVERIFY(!queue->findItem(resumed)->isInterrupted());
        QTRY_COMPARE_WITH_TIMEOUT(m_model->rowCount(), 2, 60000);
        QCOMPARE(m_model->index(0, 0).data(Qt::UserRole).toUuid(), resumed);

        // The cancel button of the interrupted row drops it with its resume data.
        QCOMPARE(m_model->index(1, 0).data(Qt::UserRole).toUuid(), dropped);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, cancelPoint(1));
        QTRY_COMPARE_WITH_TIMEOUT(m_model->rowCount(), 1, 60000);
        // Empty covers both records: neither the dropped upload nor the resumed one is offered
        // again.
        QVERIFY(EventManager::instance().interruptedUploads().isEmpty());
        // Still one: cancelling an interrupted row must not ask for it to be continued.
        QCOMPARE(continued.size(), 1);
    }

    void clearAll_data()
    {
        QTest::addColumn<int>("answer");
        // The answer travels as an int, a type QtTest columns accept without registration, and is
        // cast back to a button in the test.
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }

    void clearAll()
    {
        QFETCH(int, answer);
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid running = addRow(QStringLiteral("/data/running.bin"), true);
        const QUuid waiting = addRow(QStringLiteral("/data/waiting.bin"), false);
        open();
        // "Clear All" is the button box's standard Ok button under another text, so it is looked
        // up by its role.
        QPushButton* clear = button(QDialogButtonBox::Ok);
        QCOMPARE(clear->text(), QStringLiteral("Clear All"));
        QVERIFY(clear->isVisible());

        QString text;
        QString title;
        // Set up before the click, because the question is modal and the click returns only once
        // it is answered.
        SkovelTest::ModalAnswer answerBox(SkovelTest::ModalAnswer::pressButton(QMessageBox::StandardButton(answer), &text, &title));
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(answerBox.answered(), 1);
        QCOMPARE(title, QStringLiteral("Vantix Skovel"));
        QCOMPARE(text, QStringLiteral("<span style = 'font-weight: normal'>Do you realy want terminate all operations?</span>"));
        if (answer == QMessageBox::No) {
            // Gives any queued removal the chance to arrive, so that an unchanged row count means
            // something.
            QCoreApplication::processEvents();
            QVERIFY(clear->isVisible());
            QCOMPARE(m_model->rowCount(), 2);
            QVERIFY(!queue->findItem(running)->isCancelled());
            QVERIFY(!queue->isCancelled(waiting));
            return;
        }
        // These two effects are immediate and need no waiting, unlike the removals that follow.
        QVERIFY(!clear->isVisible());
        QVERIFY(queue->findItem(running)->isCancelled());
        // The removals arrive queued: the waiting row goes, the running one waits for its end.
        QTRY_COMPARE_WITH_TIMEOUT(m_model->rowCount(), 1, 60000);
        QVERIFY(!queue->findItem(waiting));
        QVERIFY(queue->isCancelled(running));
        QVERIFY(m_model->index(0, 0).data(Qt::WhatsThisRole).toBool());
    }

private:
    // Without an operation the row is a waiting one. With one, the pair is also noted in m_running
    // so that cleanup() can end it.
    QUuid addRow(const QString& path, bool running)
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid id = QUuid::createUuid();
        queue->addItem(path, id, 1000, 1, false);
        if (running) {
            const QUuid operation = QUuid::createUuid();
            queue->registerOperation(id, operation);
            queue->setRunning(id, operation);
            m_running.append(qMakePair(id, operation));
        }
        return id;
    }

    // Puts a real file on disk, whose date resumable() then reads. The path is returned even if
    // the file could not be written.
    QString file(const QString& name)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write("0123456789");
        return path;
    }

    void open()
    {
        m_window.reset(new QueueWindow);
        m_model = m_window->findChild<QueueModel*>();
        m_view = m_window->findChild<ListView*>();
        m_delegate = m_window->findChild<QueueDelegate*>();
        // A failed check here leaves open() only; the calling case carries on, so later errors may
        // stem from this one.
        QVERIFY(m_model && m_view && m_delegate);
        // In this mode a broken model rule is reported as a failure of the running case.
        m_tester.reset(new QAbstractItemModelTester(m_model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.data(), 60000));
        // Let the rows be painted, so that the buttons are where a user sees them.
        m_view->viewport()->repaint();
    }

    QPushButton* button(QDialogButtonBox::StandardButton which) const
    {
        return m_window->findChild<QDialogButtonBox*>()->button(which);
    }

    // Inside a button of the row, as a user aims at it.
    QPoint inside(int row, bool resume) const
    {
        const QModelIndex index = m_model->index(row, 0);
        // Built from the row's rectangle in viewport coordinates, the same ones the mouse events
        // use, so the points follow the row wherever it is laid out.
        const QueueRowLayout layout(m_view->visualRect(index));
        const QPoint point = (resume ? layout.resumePoint() : layout.cancelPoint()) + QPoint(8, 8);
        // Catches a row that is scrolled away or covered, where a click would reach something
        // else; it can only warn, since the function returns a value.
        if (m_view->indexAt(point) != index)
            qWarning() << "point" << point << "is not on row" << row;
        return point;
    }
    QPoint cancelPoint(int row) const { return inside(row, false); }
    QPoint resumePoint(int row) const { return inside(row, true); }

    QTemporaryDir m_files;
    QScopedPointer<QueueWindow> m_window;
    QScopedPointer<QAbstractItemModelTester> m_tester;
    // These three are borrowed from the window and dangle once m_window is reset; open() sets them
    // anew.
    QueueModel* m_model = nullptr;
    ListView* m_view = nullptr;
    QueueDelegate* m_delegate = nullptr;
    QVector<QPair<QUuid, QUuid>> m_running;
};

SKOVEL_TEST_MAIN(QueueWindowTest)
#include "tst_queuewindow.moc"
