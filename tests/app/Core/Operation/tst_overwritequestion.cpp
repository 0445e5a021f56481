// The overwrite question as the operation thread asks it: an answer reaches only the
// question it was given for, and only while that question's wait lasts. One that comes
// after the wait ended without an answer (a stop, a logout), when the holder is gone, or
// that names another question, is dropped without touching any holder.

#include "Core/Operation/operationmanager.h"

#include "skoveltest.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::Operation::OperationManager;

namespace {

// Asks on the operation thread; the answer is -1 until askUser returns.
std::shared_ptr<std::atomic<int>> ask(const QString& path)
{
    auto given = std::make_shared<std::atomic<int>>(-1);
    OperationManager* manager = OperationManager::instance();
    QMetaObject::invokeMethod(
        manager, [manager, given, path] { given->store(manager->askUser(path)); }, Qt::QueuedConnection);
    return given;
}

} // namespace

class OverwriteQuestionTest : public QObject
{
    Q_OBJECT

private slots:
    void answerAfterTheWaitEndedIsDropped()
    {
        OperationManager* manager = OperationManager::instance();
        QSignalSpy questions(manager, &OperationManager::warningWindow);

        const auto first = ask(QStringLiteral("/data/one.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 60000);
        QCOMPARE(questions.at(0).at(0).toString(), QStringLiteral("one.txt"));
        QObject* firstHolder = questions.at(0).at(1).value<QObject*>();
        const QUuid firstId = manager->openQuestion(firstHolder);
        QVERIFY(!firstId.isNull());

        // The wait ends without an answer, as a stop ends it; the holder goes with it.
        emit manager->clearAll();
        QTRY_COMPARE_WITH_TIMEOUT(first->load(), int(OperationManager::Skip), 60000);
        QVERIFY(manager->openQuestion(firstHolder).isNull());
        QVERIFY(!manager->answer(firstHolder, firstId, QMessageBox::Yes));

        // A later question, perhaps in the former holder's memory: the late answer is not its.
        const auto second = ask(QStringLiteral("/data/two.txt"));
        QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 2, 60000);
        QObject* secondHolder = questions.at(1).at(1).value<QObject*>();
        const QUuid secondId = manager->openQuestion(secondHolder);
        QVERIFY(!secondId.isNull());
        QVERIFY(secondId != firstId);
        QVERIFY(!manager->answer(secondHolder, firstId, QMessageBox::No));
        QVERIFY(!manager->answer(firstHolder, firstId, QMessageBox::No));
        QVERIFY(!manager->answer(secondHolder, QUuid(), QMessageBox::No));

        QVERIFY(manager->answer(secondHolder, secondId, QMessageBox::YesToAll));
        QTRY_COMPARE_WITH_TIMEOUT(second->load(), int(OperationManager::ReplaceAll), 60000);
        // Its wait is over: a second press of the same question is dropped too.
        QVERIFY(!manager->answer(secondHolder, secondId, QMessageBox::No));
        QVERIFY(manager->openQuestion(secondHolder).isNull());
    }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }
};

SKOVEL_TEST_MAIN(OverwriteQuestionTest)
#include "tst_overwritequestion.moc"
