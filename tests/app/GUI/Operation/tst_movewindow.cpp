// The move sheet between two local panes, driven as a user: its title and question,
// Ok moves the selected files into the other pane's folder (the run returns Accepted),
// Cancel leaves them where they are (Rejected).

#include "GUI/Operation/movewindow.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include "sheettestsupport.h"
#include "skoveltest.h"

#include <QLabel>
#include <QSignalSpy>

using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Operation::MoveWindow;

// Checks the move sheet by building two local panes, opening the window over them and then looking
// at the folders on disk. The panes come first in each case, because the window is expected to
// reflect their state. The result code and the signal are checked as soon as exec() returns, but
// the files are polled, since the move finishes later. Each run ends with an empty queue.
class MoveWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        // Drained before quit(), so the thread is not asked to stop with a move still queued;
        // wait() then blocks until it has ended.
        QVERIFY(SheetTest::waitForEmptyQueue());
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void question()
    {
        SheetTest::LocalPanes panes;
        panes.right->folder = QStringLiteral("/srv/archive");
        MoveWindow window(nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Move"));
        auto* label = window.findChild<QLabel*>();
        const QString question = QStringLiteral("Move to '/srv/archive' selected items?");
        // Elided with the label's own font, so the comparison holds whatever font the platform
        // gives; a question within 350 pixels stays unchanged.
        QCOMPARE(label->text(), QFontMetrics(label->font()).elidedText(question, Qt::ElideMiddle, 350));
    }

    void run_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("moved");
        QTest::newRow("Ok") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted) << true;
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected) << false;
    }

    void run()
    {
        QFETCH(int, button);
        QFETCH(int, result);
        QFETCH(bool, moved);
        SheetTest::LocalPanes panes;
        const QStringList names = {QStringLiteral("one.txt"), QStringLiteral("two.txt")};
        panes.select(names);
        MoveWindow window(nullptr);
        QSignalSpy started(&window, &MoveWindow::start);
        // exec() blocks, so the click must come from a callback installed beforehand; widgets
        // other than this window are declined.
        SkovelTest::ModalAnswer answer([&window, button](QWidget* modal) {
            if (modal != &window)
                return false;
            QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::StandardButton(button)), Qt::LeftButton);
            return true;
        });
        QCOMPARE(window.exec(), result);
        QCOMPARE(started.count(), moved ? 1 : 0);
        if (moved) {
            QCOMPARE(started.first().at(0).toInt(), 1);
            // The comparison is ordered, so names must stand in the order entries() returns them.
            QTRY_COMPARE_WITH_TIMEOUT(panes.entries(panes.target), names, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(panes.entries(panes.source).isEmpty(), 30000);
        } else {
            // After Cancel there is no event to wait for, so an empty queue is checked as well as
            // both folders.
            QVERIFY(SheetTest::nothingQueued());
            QVERIFY(panes.entries(panes.target).isEmpty());
            QCOMPARE(panes.entries(panes.source), names);
        }
        QVERIFY(SheetTest::waitForEmptyQueue());
    }
};

SKOVEL_TEST_MAIN(MoveWindowTest)
#include "tst_movewindow.moc"
