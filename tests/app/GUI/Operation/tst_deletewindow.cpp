// The delete sheet over a local pane, driven as a user: it opens with Cancel focused, so
// Return keeps the files; Ok deletes the selected files (and only those); its modal run
// ends Rejected either way.

#include "GUI/Operation/deletewindow.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include "sheettestsupport.h"
#include "skoveltest.h"

#include <QLabel>
#include <QSignalSpy>

using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Operation::DeleteWindow;

// Opens DeleteWindow over a temporary folder and checks both the dialog's answer and the files
// left on disk. The result code cannot tell Ok from Cancel, so the functions count start() signals
// and list the folder. After Ok the deletion runs in the manager's thread, hence the polling and
// the wait for an empty queue before the folder is removed.
class DeleteWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        // Rows still in the queue need the manager's thread, so it is stopped only when they are
        // gone.
        QVERIFY(SheetTest::waitForEmptyQueue());
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void opensWithCancelFocused()
    {
        SheetTest::LocalPanes panes;
        panes.select({QStringLiteral("keep.txt")});
        DeleteWindow window(nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Delete"));
        auto* label = window.findChild<QLabel*>();
        const QString question = QStringLiteral("Do you really want to delete all selected items?");
        // Computed with the label's font, as the width in pixels decides whether the text is
        // shortened.
        QCOMPARE(label->text(), QFontMetrics(label->font()).elidedText(question, Qt::ElideMiddle, 350));
        QSignalSpy started(&window, &DeleteWindow::start);
        window.show();
        // A widget has keyboard focus only in the active window, so the focus check has to wait
        // for this.
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QPushButton* cancel = SheetTest::button(window, QDialogButtonBox::Cancel);
        QVERIFY(cancel->hasFocus());
        // Return must act on the focused Cancel button and must not reach Ok.
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY(!window.isVisible());
        QCOMPARE(started.count(), 0);
        QVERIFY(SheetTest::nothingQueued());
        QCOMPARE(panes.entries(panes.source), QStringList{"keep.txt"});
    }

    void run_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Ok") << int(QDialogButtonBox::Ok) << true;
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << false;
    }

    void run()
    {
        QFETCH(int, button);
        QFETCH(bool, deleted);
        SheetTest::LocalPanes panes;
        // The second call clears the selection but leaves the file on disk. other.txt is therefore
        // present and not selected, which shows that only selected files are deleted.
        panes.select({QStringLiteral("other.txt")});
        panes.select({QStringLiteral("old 1.txt"), QStringLiteral("old 2.txt")});
        DeleteWindow window(nullptr);
        QSignalSpy started(&window, &DeleteWindow::start);
        SkovelTest::ModalAnswer answer([&window, button](QWidget* modal) {
            if (modal != &window)
                return false;
            QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::StandardButton(button)), Qt::LeftButton);
            return true;
        });
        // Unlike the copy sheet, the result is Rejected for Ok as well; start() is what tells the
        // two apart.
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        QCOMPARE(started.count(), deleted ? 1 : 0);
        if (deleted) {
            // The first argument is the operation: 2 for this window, where the copy window sends
            // 0.
            QCOMPARE(started.first().at(0).toInt(), 2);
            QTRY_COMPARE_WITH_TIMEOUT(panes.entries(panes.source), QStringList{"other.txt"}, 30000);
        } else {
            QVERIFY(SheetTest::nothingQueued());
            // No polling here: nothing was started, so the three files must simply still be there.
            QCOMPARE(panes.entries(panes.source), (QStringList{"old 1.txt", "old 2.txt", "other.txt"}));
        }
        QVERIFY(SheetTest::waitForEmptyQueue());
    }
};

SKOVEL_TEST_MAIN(DeleteWindowTest)
#include "tst_deletewindow.moc"
