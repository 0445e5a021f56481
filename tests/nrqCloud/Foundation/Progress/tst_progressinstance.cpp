#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <vector>

using NRQ::Cloud::Utility::Progress;
using NRQ::Cloud::Utility::ProgressReporter;

// The process-wide object is never destroyed, so it gets a program of its own:
// the program must still end without a hang or a leak report.
class TestProgressInstance : public QObject
{
    Q_OBJECT

private slots:
    void oneObjectForEveryThread();
    void reportsReachIt();
};

void TestProgressInstance::oneObjectForEveryThread()
{
    // The threads' own: one that outlives a failed wait writes nothing freed.
    const auto seen = std::make_shared<std::vector<Progress*>>(4, nullptr);
    std::vector<std::unique_ptr<QThread>> threads;
    for (size_t i = 0; i < seen->size(); ++i) {
        threads.emplace_back(QThread::create([seen, i] { (*seen)[i] = Progress::instance(); }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        QVERIFY(thread->wait(10000));
    Progress* const main = Progress::instance();
    QVERIFY(main);
    QVERIFY(!main->parent());
    for (Progress* p : *seen)
        QCOMPARE(p, main);
}

void TestProgressInstance::reportsReachIt()
{
    ProgressReporter reporter;
    const QUuid id = QUuid::createUuid();
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    while (!shown && timer.elapsed() < 60000) {
        reporter.registrateDownload(id, QStringLiteral("through instance"), 7, QUuid());
        QThread::msleep(5);
        QJsonArray items;
        quint64 download = 0;
        quint64 upload = 0;
        Progress::instance()->progress(items, download, upload);
        for (const auto& value : items)
            shown = shown
                    || value.toObject().value("name").toString() == QLatin1String("through instance");
    }
    QVERIFY2(shown, "no record \"through instance\" in the process-wide table within a minute");
}

QTEST_GUILESS_MAIN(TestProgressInstance)
#include "tst_progressinstance.moc"
