// The settings window: values shown and stored, the restart note and question for a new
// thread count or speed limit, the restart itself (with a launcher that records), the
// window state the new process finds when it starts, the main window's refusal, and the
// speed field's validator.

#include "Core/Operation/Panes/panemodels.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/transferengine.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/mainwindow.h"
#include "GUI/settingdialog.h"
#include "GUI/Settings/advanced.h"
#include "GUI/Settings/application.h"

#include "mainwindowdriver.h"

#include "skoveltest.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::SettingDialog;

namespace {

// The tests and the dialogs they open share this one settings object, so a value stored by one
// test function stays until a later one stores another.
SettingsManager& settings()
{
    return SettingsManager::instance();
}

// Reads the file again at each call, so a comparison with it proves that a value has reached the
// disk. A file that cannot be opened or parsed gives an empty object, whose values read as empty
// strings and fail the comparison.
QJsonObject fileObject()
{
    QFile file(QDir::homePath() + QStringLiteral("/.Pellox/PelloxSkovel/settings.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The search is recursive and by object name, and a missing name or another type gives null, which
// the callers dereference unchecked. Both settings pages hold a label named "restartNote", so for
// it the parent passed in must be the page, not the dialog.
template <typename T>
T* child(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// A modal question opened inside the click holds this call until it is answered, so a test creates
// its ModalAnswer before calling it.
void pressClose(SettingDialog& dialog)
{
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
}

// Each launch appends to both lists, so the same index in each belongs to the same launch.
struct Launches
{
    QStringList programs;
    QList<QStringList> arguments;
};

} // namespace

// The test functions run in one process with one settings object and one application object. What
// a function leaves behind, a stored value or a pending quit, reaches the next one unless init()
// resets it or the function clears it itself.
class TestSettingDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each data row. The chunk size, the
    // log level and the two search options are not reset here, so they carry over from earlier
    // functions.
    void init()
    {
        m_launches = Launches();
        // Records the launch and reports success, so a confirmed restart runs through to its quit
        // request without a second copy of the test being started.
        SettingDialog::setLauncher([this](const QString& program, const QStringList& arguments) {
            m_launches.programs << program;
            m_launches.arguments << arguments;
            return true;
        });
        settings().setMaxSpeed(QString());
        // The stored count can differ from the one in force after a restart was confirmed, as no
        // real restart follows. Making them equal again lets each test begin with no change
        // pending.
        settings().setThreadCount(settings().currentThreadCount());
        settings().setLogsRotateTimeOut(3);
        settings().setRequestSize(true);
    }

    void shownValues()
    {
        // The field counts in units of 1048576 bytes: 20971520 / 1048576 = 20. All three values
        // are stored before the dialog is built, because it is expected to show them from the
        // start.
        settings().setChunkSize(20971520);
        settings().setLogLevel(3);
        settings().setLogsRotateTimeOut(0);
        SettingDialog dialog(nullptr);
        QCOMPARE(child<QSpinBox>(&dialog, "threadCount")->value(), NRQ::Skovel::Core::TransferEngine::threadCount());
        QCOMPARE(child<QSpinBox>(&dialog, "chunkSize")->value(), 20);
        QCOMPARE(child<QComboBox>(&dialog, "logLevel")->currentIndex(), 3);
        QCOMPARE(child<QComboBox>(&dialog, "logLevel")->count(), 4);
        // A stored rotation of 0 shows as 1 day and stays stored as it is.
        QCOMPARE(child<QSpinBox>(&dialog, "rotation")->value(), 1);
        QCOMPARE(child<QLabel>(&dialog, "rotationUnit")->text(), QStringLiteral("day"));
        QCOMPARE(fileObject().value("LogsRotateTimeOut").toString(), QStringLiteral("0"));
        // An untouched dialog offers the count in force as its pending one, so nothing asks for a
        // restart.
        QCOMPARE(dialog.applicationPage()->pendingThreadCount(), settings().currentThreadCount());
    }

    void chunkSizeRotationAndLevelAreStoredAtOnce()
    {
        SettingDialog dialog(nullptr);
        auto* chunk = child<QSpinBox>(&dialog, "chunkSize");
        QCOMPARE(chunk->minimum(), 5);
        QCOMPARE(chunk->maximum(), 5120);
        chunk->setValue(5120);
        // 5120 * 1048576 = 5368709120, which is past the 4294967295 a 32-bit unsigned number can
        // hold, so the product needs 64 bits. The file keeps it as a string.
        QCOMPARE(fileObject().value("ChunkSize").toString(), QStringLiteral("5368709120"));
        chunk->setValue(5);
        QCOMPARE(settings().currentChunkSize(), quint64(5242880));

        auto* rotation = child<QSpinBox>(&dialog, "rotation");
        // init() stored 3, so 2 and then 1 are both real changes. A spin box emits no change
        // signal when it is set to the value it already has.
        rotation->setValue(2);
        QCOMPARE(child<QLabel>(&dialog, "rotationUnit")->text(), QStringLiteral("days"));
        rotation->setValue(1);
        QCOMPARE(child<QLabel>(&dialog, "rotationUnit")->text(), QStringLiteral("day"));
        QCOMPARE(settings().logsRotateTimeOut(), 1);

        child<QComboBox>(&dialog, "logLevel")->setCurrentIndex(1);
        // The file holds the level by name, not by its index in the combo box.
        QCOMPARE(fileObject().value("LogLevel").toString(), QStringLiteral("Low"));

        // Armed although no question is expected: the count of 0 below proves that none came, and
        // one that did would be cancelled instead of blocking the test.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Cancel));
        pressClose(dialog);
        // A question would open inside the click or from an event it posted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answer.answered(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // The note follows the difference between the field and the count in force, not the fact of an
    // edit: going one up shows it, and going back clears it together with the question on closing.
    void threadCountNote()
    {
        SettingDialog dialog(nullptr);
        auto* threads = child<QSpinBox>(&dialog, "threadCount");
        auto* note = child<QLabel>(dialog.applicationPage(), "restartNote");
        auto* icon = child<QLabel>(dialog.applicationPage(), "restartIcon");
        const int inForce = threads->value();
        threads->setValue(inForce + 1);
        QVERIFY(note->text().contains(QStringLiteral("Thread count changes upon restart")));
        // The dialog is not shown here, so isVisible() would be false for every child. isHidden()
        // tells whether the label itself was hidden.
        QVERIFY(!icon->isHidden());
        QCOMPARE(dialog.applicationPage()->pendingThreadCount(), inForce + 1);
        // Nothing is stored before the restart.
        QCOMPARE(settings().threadCount(), settings().currentThreadCount());
        threads->setValue(inForce);
        QVERIFY(note->text().isEmpty());
        QVERIFY(icon->isHidden());

        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        pressClose(dialog);
        // A question would open inside the click or from an event it posted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answer.answered(), 0);
    }

    // Accepted are whole numbers from 1 to 999999 without a leading zero. The rows sit on both
    // sides of each bound: 0 and 1, 999999 and 1000000.
    void speedValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("999999") << "999999" << true;
        QTest::newRow("250") << "250" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("0123") << "0123" << false;
        QTest::newRow("1000000") << "1000000" << false;
        QTest::newRow("letters") << "12a" << false;
        QTest::newRow("negative") << "-5" << false;
    }

    void speedValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, acceptable);
        SettingDialog dialog(nullptr);
        auto* speed = child<QComboBox>(&dialog, "maxSpeed");
        QCOMPARE(speed->count(), 17);
        QVERIFY(speed->isEditable());
        QVERIFY(!speed->isEnabled());
        // validate() takes the text and the position by non-const reference and may change them,
        // so it gets a copy and the row's text stays intact for the typing below.
        QString copy = text;
        int position = 0;
        // Intermediate and Invalid both count as not acceptable here.
        QCOMPARE(speed->validator()->validate(copy, position) == QValidator::Acceptable, acceptable);
        // Typing it: what the field holds never breaks the pattern.
        child<QCheckBox>(&dialog, "maxSpeedEnabled")->setChecked(true);
        speed->lineEdit()->clear();
        QTest::keyClicks(speed->lineEdit(), text);
        // Keys the validator refuses do not enter the field, so the text left may be shorter than
        // what was typed: "1000000" stops at "100000". The pattern also allows an empty field,
        // which is what a lone "0" leaves.
        QVERIFY(QRegularExpression(QStringLiteral("^([1-9]\\d{0,5})?$")).match(speed->currentText()).hasMatch());
    }

    void untickingTheLimitAsksAndCancelKeepsIt()
    {
        settings().setMaxSpeed(QStringLiteral("200"));
        SettingDialog dialog(nullptr);
        auto* enabled = child<QCheckBox>(&dialog, "maxSpeedEnabled");
        auto* speed = child<QComboBox>(&dialog, "maxSpeed");
        QVERIFY(enabled->isChecked());
        QVERIFY(speed->isEnabled());
        QCOMPARE(speed->currentText(), QStringLiteral("200"));
        // The pending limit is compared with the stored one, so showing the stored 200 is not yet
        // a change.
        QVERIFY(!dialog.advancedPage()->isMaxSpeedChanged());

        enabled->setChecked(false);
        QVERIFY(dialog.advancedPage()->isMaxSpeedChanged());
        // With the box unticked the pending limit is empty whatever number the field still holds.
        // Empty against the stored 200 is the change that raises the question.
        QVERIFY(dialog.advancedPage()->pendingMaxSpeed().isEmpty());
        QVERIFY(!child<QLabel>(dialog.advancedPage(), "restartNote")->isHidden());

        QString title;
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Cancel, nullptr, &title));
        pressClose(dialog);
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(title, QStringLiteral("Vantix Skovel"));
        QCOMPARE(settings().maxSpeed(), QStringLiteral("200"));
        QVERIFY(m_launches.programs.isEmpty());

        // A second dialog reads the settings anew, which shows that the cancelled change was
        // dropped and not just hidden in the first one.
        SettingDialog reopened(nullptr);
        QVERIFY(child<QCheckBox>(&reopened, "maxSpeedEnabled")->isChecked());
        QCOMPARE(child<QComboBox>(&reopened, "maxSpeed")->currentText(), QStringLiteral("200"));
    }

    void restartStoresAndStartsAgain()
    {
        settings().setMaxSpeed(QStringLiteral("200"));
        SettingDialog dialog(nullptr);
        child<QSpinBox>(&dialog, "threadCount")->setValue(settings().currentThreadCount() + 2);
        // Ticked with an empty field: no limit after the restart.
        child<QComboBox>(&dialog, "maxSpeed")->setEditText(QString());
        QVERIFY(dialog.advancedPage()->isMaxSpeedChanged());

        QString text;
        SkovelTest::ModalAnswer answer([&text](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box)
                return false;
            text = box->text();
            // Returning false leaves the box unanswered, so a question without the "Restart" label
            // makes the count of answers below fail.
            if (box->button(QMessageBox::Ok)->text() != QStringLiteral("Restart"))
                return false;
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        pressClose(dialog);
        QCOMPARE(answer.answered(), 1);
        QVERIFY(text.contains(QStringLiteral("Restart now?")));
        // The new count is stored, while the one in force stays as it was because this process
        // goes on running. That is why the two differ by 2.
        QCOMPARE(settings().threadCount(), settings().currentThreadCount() + 2);
        QCOMPARE(settings().maxSpeed(), QString());
        QCOMPARE(m_launches.programs, QStringList{QCoreApplication::applicationFilePath()});
        // The first argument is the program's own path, which the launcher gets separately, so the
        // new process is given the rest.
        QCOMPARE(m_launches.arguments.first(), QCoreApplication::arguments().mid(1));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The restart asked the application to quit: a local event loop now ends at once.
        QEventLoop loop;
        bool timedOut = false;
        // The loop is the timer's context object: once it is destroyed the timer no longer fires,
        // so the lambda cannot touch locals that are gone.
        QTimer::singleShot(60000, &loop, [&loop, &timedOut] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
        QVERIFY(!timedOut);
        // The application's own loop takes the request with it, as in the program.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        // Without this the pending quit would end the event loops of later tests too early. The
        // zero timer makes exec() return even if no request is left.
        QCoreApplication::exec();
    }

    void refusedMainWindowCloseStoresNothing()
    {
        NRQ::Skovel::GUI::MainWindow window;
        window.setTransfersRunning([]() { return true; });
        // Declared after the window, its parent, so it is destroyed first and leaves the parent's
        // child list. In the other order the window would delete an object on the stack.
        SettingDialog dialog(&window);
        child<QSpinBox>(&dialog, "threadCount")->setValue(settings().currentThreadCount() + 3);

        int boxes = 0;
        SkovelTest::ModalAnswer answers([&boxes](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box)
                return false;
            ++boxes;
            // First the restart question, then the main window's question about the transfers.
            box->button(boxes == 1 ? QMessageBox::Ok : QMessageBox::No)->click();
            // False after the first box keeps the answerer waiting for the second. True at the
            // second ends its work.
            return boxes == 2;
        });
        pressClose(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(boxes, 2, 60000);
        // The main window is asked to close before anything is stored or launched, so its refusal
        // leaves both the settings and the launcher untouched.
        QCOMPARE(settings().threadCount(), settings().currentThreadCount());
        QVERIFY(m_launches.programs.isEmpty());
        window.setTransfersRunning(nullptr);
    }

    void folderSizesAndSearchAreStoredAtOnce()
    {
        SettingDialog dialog(nullptr);
        auto* requestSize = child<QCheckBox>(&dialog, "requestSize");
        QVERIFY(requestSize->isChecked());
        requestSize->setChecked(false);
        QCOMPARE(settings().requestSize(), false);

        auto* cache = child<QCheckBox>(&dialog, "useCache");
        auto* current = child<QCheckBox>(&dialog, "useCurrentDir");
        // init() does not set this option, so the box is compared with whatever is stored. Both
        // options are ticked again further down, which leaves them on for later tests.
        QCOMPARE(cache->isChecked(), settings().useCache());
        cache->setChecked(false);
        QCOMPARE(settings().useCache(), false);
        current->setChecked(false);
        QCOMPARE(settings().useCurrentDir(), false);
        cache->setChecked(true);
        current->setChecked(true);
        QCOMPARE(fileObject().value("UseCache").toString(), QStringLiteral("true"));
        QCOMPARE(fileObject().value("UseCurrentDir").toString(), QStringLiteral("true"));
    }

    // The new process reads the tabs and the geometry at its start, while this one is
    // still ending: they are stored before it is started.
    void restartStartsWithTheWindowSaved()
    {
        using NRQ::Skovel::GUI::PanelWidget;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QStringList paths = {folder.filePath(QStringLiteral("first")), folder.filePath(QStringLiteral("second")),
                                   folder.filePath(QStringLiteral("right"))};
        for (const QString& path : paths)
            QVERIFY(QDir().mkpath(path));
        // What an earlier window of this process left.
        settings().setTabs(0, QJsonArray());
        settings().setTabs(1, QJsonArray());
        settings().setRect(QRect());

        std::unique_ptr<NRQ::Skovel::GUI::MainWindow> window = MainWindowDriver::start();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 60000));
        QString failure;
        const QUuid root = MainWindowDriver::rootVolume(*window, &failure);
        QVERIFY2(!root.isNull(), qPrintable(failure));
        PanelWidget* left = MainWindowDriver::pane(*window, 0);
        PanelWidget* right = MainWindowDriver::pane(*window, 1);
        // Opening a volume at the current index reuses the tab that is there, while addTab() adds
        // one. So the left pane ends with two tabs and the right one with one.
        left->openVolume(root, paths.at(0), left->currentIndex());
        left->addTab(NRQ::Skovel::Core::Operation::LocalVolumeModel, root, paths.at(1));
        right->openVolume(root, paths.at(2), right->currentIndex());
        // The panes reach their folders through the event loop. Closing before the paths have
        // settled could save tabs that still point elsewhere.
        QTRY_COMPARE_WITH_TIMEOUT(left->tabCount(), 2, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(left->pathLine(1)->lastPath(), paths.at(1), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(left->pathLine(0)->lastPath(), paths.at(0), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(right->pathLine(0)->lastPath(), paths.at(2), 60000);
        const QRect placed(60, 40, 1000, 700);
        window->setGeometry(placed);
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), placed, 60000);

        // What the new process would find, read when it is started.
        QList<QJsonArray> tabs;
        QRect rect;
        // Replaces the launcher from init(). It reads the settings at the moment of the launch,
        // because a check made afterwards would also pass if they were stored too late for the new
        // process.
        SettingDialog::setLauncher([&tabs, &rect, this](const QString& program, const QStringList& arguments) {
            tabs = {settings().tabs(0), settings().tabs(1)};
            rect = settings().rect();
            m_launches.programs << program;
            m_launches.arguments << arguments;
            return true;
        });
        int answered = 0;
        {
            // The inner scope ends the dialog, a child of the window, before finish() takes the
            // window.
            SettingDialog dialog(window.get());
            child<QSpinBox>(&dialog, "threadCount")->setValue(settings().currentThreadCount() + 1);
            SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok), 60000);
            pressClose(dialog);
            // Copied out because the answerer ends with the scope. The comparisons wait until the
            // quit request is drained and the window finished, since a failed QCOMPARE returns
            // from the function at once and would skip both.
            answered = answer.answered();
        }
        // The application's own loop takes the quit request with it, as in the program.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        MainWindowDriver::finish(window);

        QCOMPARE(answered, 1);
        QCOMPARE(m_launches.programs.size(), 1);
        // The list stays empty unless the launcher ran, so its size is checked before its elements
        // are read.
        QCOMPARE(tabs.size(), 2);
        const QJsonArray& leftTabs = tabs.at(0);
        QCOMPARE(leftTabs.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(leftTabs.at(i).toObject().value("PATH").toString(), paths.at(i));
            QCOMPARE(leftTabs.at(i).toObject().value("ROOT_PATH").toString(), QStringLiteral("/"));
            // INDEX repeats the tab's position, so the saved order must match the order on screen:
            // the first folder at 0 and the second at 1.
            QCOMPARE(leftTabs.at(i).toObject().value("INDEX").toInt(), i);
        }
        QCOMPARE(tabs.at(1).size(), 1);
        QCOMPARE(tabs.at(1).at(0).toObject().value("PATH").toString(), paths.at(2));
        QCOMPARE(rect, placed);
    }

private:
    // Emptied by init(), so the counts cover the current test function alone.
    Launches m_launches;
};

SKOVEL_TEST_MAIN(TestSettingDialog)

#include "tst_settingdialog.moc"
