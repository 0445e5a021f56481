/*
 * Drives a single operation by hand, without an engine or a worker thread, and reads back what it
 * keeps. A test takes the job from a OneJob, turns it into an answer with answerOf and hands that
 * to resultJob, or asks for a state directly through changeState and fail. A requested state is
 * only posted, so the event loop has to run before state(), errorCode() or the signal counts are
 * compared.
 */
#include "operationrun.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/ioperationsimple.h"

#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;

namespace {

// The smallest one-job operation: a job of type "sign_url", success on "Success".
class OneJob : public IOperationSimple
{
public:
    // The one-entry configuration is what freshOperation reads back through cloudConfig().
    OneJob()
        : IOperationSimple(OperationType::SignUrl, {{QStringLiteral("CloudId"), QStringLiteral("account")}}, nullptr)
    {
    }
    // Counts the answers that got as far as execResult, which tells a dropped answer from one that
    // was processed without changing the state.
    int results = 0;

protected:
    QJsonDocument execJob() override
    {
        // The stage moves together with handing out the job: oneJobIsBuiltOnce then expects empty
        // documents, and resultJob is expected to accept an answer from here on.
        setStage(Sent);
        return QJsonDocument(newJob(JobType::SignUrl));
    }
    void execResult(const QJsonObject& result) override
    {
        ++results;
        finishFromAnswer(result);
    }
};

// The answer starts from the whole job, so the job's id travels back with it. Code and message
// count only when success is false.
QJsonDocument answerOf(const QJsonDocument& job, bool success, int code = 0, const QString& message = QString())
{
    const QJsonObject object = job.object();
    return QJsonDocument(success ? JobDocument::success(object) : JobDocument::failure(object, code, message));
}

} // namespace

// Qt Test runs the private slots; one ending in _data fills the table for the slot of the same
// name.
class TestIOperation : public QObject
{
    Q_OBJECT

private slots:
    void freshOperation()
    {
        OneJob operation;
        QCOMPARE(operation.state(), 0);
        QVERIFY(!operation.isComplite());
        QVERIFY(!operation.isError());
        QCOMPARE(operation.errorCode(), 0);
        QVERIFY(operation.errorMessage().isEmpty());
        // The id exists before any job does, so an operation can be looked up while it still
        // waits.
        QVERIFY(!operation.id().isNull());
        QCOMPARE(operation.type(), OperationType::SignUrl);
        QCOMPARE(operation.cloudConfig().value(QStringLiteral("CloudId")).toString(), QStringLiteral("account"));
    }

    // Numbers stand here instead of enumerators to pin the values themselves. Rows jump straight
    // from 0 to their state, so "done" expects finished once and started not at all.
    void statesAndTheirSignals_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("started");
        QTest::addColumn<int>("finished");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("error");
        QTest::newRow("created") << 0 << 0 << 0 << false << false;
        QTest::newRow("queued") << 1 << 0 << 0 << false << false;
        QTest::newRow("running") << 2 << 1 << 0 << false << false;
        QTest::newRow("done") << 3 << 0 << 1 << true << false;
        QTest::newRow("failed") << 4 << 0 << 1 << true << true;
    }

    void statesAndTheirSignals()
    {
        QFETCH(int, state);
        QFETCH(int, started);
        QFETCH(int, finished);
        QFETCH(bool, complete);
        QFETCH(bool, error);
        OneJob operation;
        QSignalSpy startedSpy(&operation, &IOperation::started);
        QSignalSpy finishedSpy(&operation, &IOperation::finished);
        operation.changeState(IOperation::State(state), QStringLiteral("text"));
        // Applied in the owner's thread only, when its event loop runs.
        QCOMPARE(operation.state(), 0);
        // The request is visible at once, although state() above still gives 0.
        QCOMPARE(operation.requestedState(), state);
        QCoreApplication::processEvents();
        QCOMPARE(operation.state(), state);
        QCOMPARE(operation.errorMessage(), QStringLiteral("text"));
        QCOMPARE(startedSpy.count(), started);
        QCOMPARE(finishedSpy.count(), finished);
        QCOMPARE(operation.isComplite(), complete);
        QCOMPARE(operation.isError(), error);
    }

    // Three requests are posted before the loop runs and the first end wins: Done stays 3, code 21
    // and both later texts are lost, and finished comes once.
    void anEndStays()
    {
        OneJob operation;
        QSignalSpy finishedSpy(&operation, &IOperation::finished);
        operation.changeState(IOperation::Done, QString());
        operation.fail(21, QStringLiteral("late"));
        operation.changeState(IOperation::Queued, QStringLiteral("later"));
        QCoreApplication::processEvents();
        QCOMPARE(operation.state(), 3);
        QCOMPARE(operation.errorCode(), 0);
        QVERIFY(operation.errorMessage().isEmpty());
        QCOMPARE(finishedSpy.count(), 1);
    }

    void queuedOnlyOnce()
    {
        OneJob operation;
        QVERIFY(operation.markQueued());
        QVERIFY(!operation.markQueued());
        // The end is only requested here, not yet applied, and markQueued still has to refuse.
        operation.changeState(IOperation::Done, QString());
        QVERIFY(!operation.markQueued());
    }

    void oneJobIsBuiltOnce()
    {
        OneJob operation;
        const QJsonDocument job = operation.makeJob();
        QVERIFY(job.isObject());
        QCOMPARE(job.object().value(JobKey::Id).toString(), operation.id().toString());
        // 32 hex digits, 4 hyphens and 2 braces make 38 characters.
        QCOMPARE(job.object().value(JobKey::Id).toString().size(), 38);
        QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::SignUrl);
        for (int i = 0; i < 4; ++i)
            QVERIFY(operation.makeJob().isEmpty());
        OneJob other;
        QVERIFY(other.makeJob().object().value(JobKey::Id) != job.object().value(JobKey::Id));
    }

    void answersOutsideTheirStageAreDropped()
    {
        OneJob operation;
        // The id is right and the status is success, so only the stage can be the reason to drop
        // this answer.
        const QJsonDocument early = answerOf(QJsonDocument(QJsonObject{{JobKey::Id, operation.id().toString()}}), true);
        operation.resultJob(early);
        QCOMPARE(operation.results, 0);
        const QJsonDocument job = operation.makeJob();
        // Neither an empty document nor an array may use up the stage: the proper answer after
        // them still counts.
        operation.resultJob(QJsonDocument());
        operation.resultJob(QJsonDocument(QJsonArray{1}));
        QCOMPARE(operation.results, 0);
        operation.resultJob(answerOf(job, true));
        // A second answer to the same job is dropped; taken, it would raise results to 2.
        operation.resultJob(answerOf(job, false, 9, QStringLiteral("second")));
        QCOMPARE(operation.results, 1);
        QCoreApplication::processEvents();
        QCOMPARE(operation.state(), 3);
    }

    void failureKeepsCodeAndMessage()
    {
        OneJob operation;
        QSignalSpy finishedSpy(&operation, &IOperation::finished);
        const QJsonDocument job = operation.makeJob();
        operation.resultJob(answerOf(job, false, 9, QStringLiteral("The request signature does not match")));
        QVERIFY2(finishedSpy.wait(60000), qPrintable(NrqTest::noSignal("finished", operation)));
        QCOMPARE(operation.state(), 4);
        QCOMPARE(operation.errorCode(), 9);
        QCOMPARE(operation.errorMessage(), QStringLiteral("The request signature does not match"));
        // Another pass gives a finish posted twice the chance to show before the count is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(finishedSpy.count(), 1);
    }

    // A missing code reads as 0, so a failure is told by the state and not by errorCode().
    void failureWithoutCodeOrMessage()
    {
        OneJob operation;
        const QJsonDocument job = operation.makeJob();
        QJsonObject answer = job.object();
        answer.insert(JobKey::Status, JobStatus::Error);
        operation.resultJob(QJsonDocument(answer));
        QCoreApplication::processEvents();
        QCOMPARE(operation.state(), 4);
        QCOMPARE(operation.errorCode(), 0);
        QVERIFY(operation.errorMessage().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestIOperation)
#include "tst_ioperation.moc"
