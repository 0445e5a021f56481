// The copy sheet between two local panes, driven as a user: its question names the
// other pane's folder (shortened in the middle when long, escaped), Ok gives every
// selected item its own queue row before the operation manager gets the request and
// the files are then copied; Cancel queues and sends nothing; the modal run returns
// Accepted after Ok and Rejected after Cancel.

#include "GUI/Operation/copywindow.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include "sheettestsupport.h"
#include "skoveltest.h"

#include <QLabel>
#include <QSet>
#include <QSignalSpy>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Operation::CopyWindow;
using SheetTest::QueueOperationManager;

// Opens CopyWindow over two temporary folders and answers it with real clicks or through a modal
// run. LocalPanes is created before the window in each function, so it also outlives it. After Ok
// the window emits start() with the operation and its Data, the manager's thread copies the files,
// and the queue rows disappear when the work is done. Since that happens in another thread, the
// functions poll for files and for an empty queue before they return and the temporary folders are
// deleted.
class CopyWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        // The queue is drained before the thread is told to stop, and wait() then makes sure it
        // has ended before the program goes on to exit.
        QVERIFY(SheetTest::waitForEmptyQueue());
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void question_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("elided");
        QTest::newRow("plain") << "photos" << false;
        QTest::newRow("markup and ampersand") << "<i>r</i>&" << false;
        // 200 letters are too wide for the 350 pixels of the label, which forces the shortened
        // form; the other two rows fit.
        QTest::newRow("long") << QString(200, QLatin1Char('d')) << true;
    }

    void question()
    {
        QFETCH(QString, folder);
        QFETCH(bool, elided);
        SheetTest::LocalPanes panes;
        const QString target = QStringLiteral("/srv/") + folder;
        // Set before the window is made, because the question is read right after construction.
        panes.right->folder = target;
        CopyWindow window(nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Copy"));
        auto* label = window.findChild<QLabel*>();
        const QString question = QStringLiteral("Copy to '%1' selected items?").arg(target);
        // The expected text is worked out with the label's own font, so the check does not depend
        // on the fonts installed.
        const QString shown = QFontMetrics(label->font()).elidedText(question, Qt::ElideMiddle, 350);
        // Shortened first and escaped afterwards. The other way round, the cut could fall inside
        // an entity such as &amp; and the width would be measured on the wrong text.
        QCOMPARE(label->text(), shown.toHtmlEscaped());
        // Guards the table itself: a "long" row that happened to fit would no longer test the
        // shortening.
        QCOMPARE(shown != question, elided);
        QVERIFY(shown.endsWith(QStringLiteral("' selected items?")));
    }

    void confirmingQueuesEachItemThenCopies()
    {
        SheetTest::LocalPanes panes;
        const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c d.txt")};
        panes.select(names);
        CopyWindow window(nullptr);
        // -1 means that start() never came, which differs from 0, a request that came with no rows
        // queued.
        int rowsAtStart = -1;
        QSet<QUuid> ids;
        int type = -1;
        // A direct connection sees the request in the GUI thread, before the manager's thread does.
        connect(&window, &CopyWindow::start, this, [&](int operation, Data* data) {
            type = operation;
            rowsAtStart = 0;
            for (const auto& item : qAsConst(panes.left->selection)) {
                const QUuid id = data->globalId(item.second);
                ids.insert(id);
                // Counts only items whose id is set and already known to the queue at the moment
                // of the signal. Three files with three rows give 3; a row added after the signal
                // would leave the count lower.
                if (!id.isNull() && QueueOperationManager::instance()->findItem(id))
                    ++rowsAtStart;
            }
        }, Qt::DirectConnection);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Ok), Qt::LeftButton);
        // The direct connection ran inside the click, so the results can be compared without
        // waiting.
        QCOMPARE(type, 0);
        QCOMPARE(rowsAtStart, 3);
        // Three different ids show that no two files share a row.
        QCOMPARE(ids.size(), 3);
        QVERIFY(!ids.contains(QUuid()));
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // The files are copied in another thread, so the folder is polled. The names are listed
        // alphabetically above, which matches the sorted order entries() returns.
        QTRY_COMPARE_WITH_TIMEOUT(panes.entries(panes.target), names, 30000);
        for (const QString& name : names) {
            QFile copy(panes.target + QLatin1Char('/') + name);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            // select() wrote each file's own name into it, so mixed-up contents would show here.
            QCOMPARE(copy.readAll(), name.toUtf8());
        }
        // A copy must leave the source files where they are.
        QCOMPARE(panes.entries(panes.source), names);
        QVERIFY(SheetTest::waitForEmptyQueue());
    }

    void cancelSendsNothing()
    {
        SheetTest::LocalPanes panes;
        panes.select({QStringLiteral("a.txt")});
        CopyWindow window(nullptr);
        // Created before the window is shown, so no early emission is missed.
        QSignalSpy started(&window, &CopyWindow::start);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QTest::mouseClick(SheetTest::button(window, QDialogButtonBox::Cancel), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QCOMPARE(started.count(), 0);
        QVERIFY(QueueOperationManager::instance()->items().isEmpty());
        // The queue is looked at again after pending events have been handled, in case the click
        // had only posted some work.
        QVERIFY(SheetTest::nothingQueued());
        QVERIFY(panes.entries(panes.target).isEmpty());
    }

    void modalRunResult_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("Ok") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    }

    void modalRunResult()
    {
        QFETCH(int, button);
        QFETCH(int, result);
        SheetTest::LocalPanes panes;
        panes.select({QStringLiteral("modal.txt")});
        CopyWindow window(nullptr);
        // Has to be in place before exec(), which blocks until the dialog closes. The callback
        // declines every modal widget other than this window.
        SkovelTest::ModalAnswer answer([&window, button](QWidget* modal) {
            if (modal != &window)
                return false;
            SheetTest::button(window, QDialogButtonBox::StandardButton(button))->click();
            return true;
        });
        QCOMPARE(window.exec(), result);
        QCOMPARE(answer.answered(), 1);
        // After Ok a copy is really under way, and it must finish before the temporary folders go.
        QVERIFY(SheetTest::waitForEmptyQueue());
    }
};

SKOVEL_TEST_MAIN(CopyWindowTest)
#include "tst_copywindow.moc"
