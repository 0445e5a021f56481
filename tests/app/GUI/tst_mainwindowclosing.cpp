// Closing the main window: with nothing transferring it asks nothing; while the queue
// holds rows it asks, No keeps the rows and the window, a second close asks again; Yes
// stops the search, the queue's rows and the operation thread in that order, with the
// speed limit lifted in the library meanwhile and the stored "MaxSpeed" never touched;
// after that a further close passes without a question. Also the folder-name-taken and
// overwrite questions the transfer side asks through the window, and no overwrite
// question for one that a stop ended before the window got to it.

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Search/searchcontrol.h"
#include "Core/Settings/settingsmanager.h"
#include "Foundation/Utility/bandwidth.h"
#include "GUI/mainwindow.h"
#include "GUI/warningdialog.h"

#include "skoveltest.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::MainWindow;

namespace {

QString storedMaxSpeed()
{
    QFile file(SkovelTest::currentHome()->config() + QStringLiteral("/settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("MaxSpeed")).toString();
}

} // namespace

class TestMainWindowClosing : public QObject
{
    Q_OBJECT

private slots:
    void folderNameTaken()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QString text;
        QString title;
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok, &text, &title));
        emit OperationManager::instance()->folderExist(QStringLiteral("<b>New</b>"));
        QTRY_COMPARE_WITH_TIMEOUT(answer.answered(), 1, 60000);
        QCOMPARE(title, QStringLiteral("Vantix Skovel"));
        QVERIFY2(text.contains(QStringLiteral("The name \"&lt;b&gt;New&lt;/b&gt;\" is already taken.")),
                 qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("<span style = 'font-weight: normal'>")));
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("replace") << "Replace" << int(OperationManager::Replace);
        QTest::newRow("replace all") << "Replace All" << int(OperationManager::ReplaceAll);
        QTest::newRow("skip") << "Skip" << int(OperationManager::Skip);
        QTest::newRow("skip all") << "Skip All" << int(OperationManager::SkipAll);
    }

    // The manager asks from its own thread and waits for the window's answer.
    void overwriteQuestion()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QString text;
        SkovelTest::ModalAnswer press([&](QWidget* widget) {
            auto* box = dynamic_cast<NRQ::Skovel::GUI::WarningDialog*>(widget);
            if (!box)
                return false;
            text = box->text();
            for (QAbstractButton* candidate : box->buttons()) {
                if (candidate->text() == button)
                    candidate->click();
            }
            return true;
        });
        // The call's own: it may still wait for its answer when a failed wait ends the case.
        const auto given = std::make_shared<std::atomic<int>>(-1);
        QMetaObject::invokeMethod(
            OperationManager::instance(),
            [given] { given->store(OperationManager::instance()->askUser(QStringLiteral("/data/a&b <1>.txt"))); },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(given->load(), answer, 60000);
        QCOMPARE(text, QStringLiteral("<span style = 'font-weight: normal'>File a&amp;b &lt;1&gt;.txt already "
                                      "exist. Would you like to overwrite it?</span>"));
    }

    // A stop or a logout ended the question before the window got to it: no dialog comes
    // up, and the window never touches the question's holder, which is gone by then.
    void endedQuestionIsNotShown()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        int shown = 0;
        SkovelTest::ModalAnswer press([&shown](QWidget* widget) {
            auto* box = dynamic_cast<NRQ::Skovel::GUI::WarningDialog*>(widget);
            if (!box)
                return false;
            ++shown;
            box->buttons().first()->click();
            return true;
        });
        OperationManager* manager = OperationManager::instance();
        // The question goes out and ends on the operation thread while this thread delivers
        // nothing: the window's call for it still waits in this thread's queue.
        // What the operation thread touches is its own: a failed wait leaves it nothing freed.
        struct Question
        {
            QSemaphore asked;
            QSemaphore ended;
            std::atomic<int> given{-1};
        };
        const auto question = std::make_shared<Question>();
        QObject probe;
        connect(
            manager, &OperationManager::warningWindow, &probe, [question] { question->asked.release(); },
            Qt::DirectConnection);
        QMetaObject::invokeMethod(
            manager,
            [manager, question] {
                question->given = manager->askUser(QStringLiteral("/data/late.txt"));
                question->ended.release();
            },
            Qt::QueuedConnection);
        QVERIFY(question->asked.tryAcquire(1, 60000));
        emit manager->clearAll();
        QVERIFY(question->ended.tryAcquire(1, 60000));
        QCOMPARE(question->given.load(), int(OperationManager::Skip));
        disconnect(manager, nullptr, &probe, nullptr);

        QCoreApplication::sendPostedEvents();
        QCOMPARE(shown, 0);
    }

    void closeWhileRowsRun()
    {
        SettingsManager::instance().setMaxSpeed(QStringLiteral("100"));
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        queue->addItem(QStringLiteral("/f"), row, 10, 1, false);

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));

        QString text;
        QString title;
        {
            SkovelTest::ModalAnswer declined(SkovelTest::ModalAnswer::pressButton(QMessageBox::No, &text, &title));
            QVERIFY(!window.close());
            QCOMPARE(declined.answered(), 1);
        }
        QCOMPARE(title, QStringLiteral("Vantix Skovel"));
        QVERIFY(text.contains(QStringLiteral("Do you realy want terminate all operations")));
        QVERIFY(window.isVisible());
        QCOMPARE(queue->items().size(), 1);
        QVERIFY(!OperationManager::instance()->isStopped());
        QVERIFY(OperationManager::threadInstance()->isRunning());

        {
            SkovelTest::ModalAnswer declinedAgain(SkovelTest::ModalAnswer::pressButton(QMessageBox::No));
            QVERIFY(!window.close());
            QCOMPARE(declinedAgain.answered(), 1);
        }

        // What the stop sequence sees, in order; shared with the slot that runs on the operation
        // thread, which a failed close may leave running as this function ends.
        const auto steps = std::make_shared<QStringList>();
        // The limit as the rows are cancelled, in memory and on disk.
        struct Stopping
        {
            qint64 limit = -1;
            QString stored;
        };
        const auto whileStopping = std::make_shared<Stopping>();
        // Gone before what it writes: the singletons' later signals reach none of it.
        QObject watch;
        connect(NRQ::Skovel::Core::Search::SearchControl::instance(),
                &NRQ::Skovel::Core::Search::SearchControl::searchStopped, &watch, [steps] { *steps << "search"; });
        connect(OperationManager::instance(), &OperationManager::clearAll, &watch, [steps] { *steps << "manager"; },
                Qt::DirectConnection);
        connect(queue, &QueueOperationManager::cancelOperation, &watch, [steps, whileStopping] {
            *steps << "rows";
            whileStopping->limit = NRQ::Cloud::Utility::Bandwidth::instance()->networkMaxSpeed();
            whileStopping->stored = storedMaxSpeed();
        });
        SkovelTest::ModalAnswer accepted(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes));
        QVERIFY(window.close());
        QCOMPARE(accepted.answered(), 1);
        QCOMPARE(*steps, (QStringList{"search", "manager", "rows"}));
        // The rows are cancelled while the limit still holds: unthrottled first, an upload
        // could end its last parts before it sees the stop. The limit goes after that.
        QCOMPARE(whileStopping->limit, qint64(100 * 1024));
        QCOMPARE(whileStopping->stored, QStringLiteral("100"));
        QCOMPARE(NRQ::Cloud::Utility::Bandwidth::instance()->networkMaxSpeed(), qint64(100 * 1024));
        QCOMPARE(SettingsManager::instance().maxSpeed(), QStringLiteral("100"));
        QVERIFY(queue->items().isEmpty());
        QVERIFY(OperationManager::threadInstance()->isFinished());

        // Once stopped, a close passes without a question.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        const QUuid late = QUuid::createUuid();
        queue->addItem(QStringLiteral("/g"), late, 10, 1, false);
        // A question would hold close() until it is answered.
        SkovelTest::ModalAnswer none(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes));
        QVERIFY(window.close());
        QCOMPARE(none.answered(), 0);
        // No operation thread is left to end that row: the test ends it.
        queue->finishItem(late);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(queue->items().isEmpty());
    }
};

SKOVEL_TEST_MAIN(TestMainWindowClosing)

#include "tst_mainwindowclosing.moc"
