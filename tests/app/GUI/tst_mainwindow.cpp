// The main window's frame: title and size, the one-window pointer, the window state saved
// when it is destroyed, the close question while transfers run, and the settings window,
// About box and history window opened from the menu.

#include "Core/Settings/settingsmanager.h"
#include "Foundation/Http/clientcurl.h"
#include "GUI/Report/reportdialog.h"
#include "GUI/aboutdialog.h"
#include "GUI/mainwindow.h"
#include "GUI/settingdialog.h"

#include "skoveltest.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::MainWindow;

// Each case builds its own MainWindow on the stack, and its destruction at the end of the scope
// frees the one-window pointer for the next. The menu cases find an action by object name, arm a
// ModalAnswer and then trigger the action; the answer runs while the dialog is open and closes it,
// so the count can be checked right after. Settings and the library's stop flag outlive the
// windows. Qt Test runs the slots in the order they are declared, which is what keeps the closing
// case at the end.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void frame()
    {
        // Checked before construction, so that the comparison below shows the constructor setting
        // the pointer.
        QVERIFY(!MainWindow::instance());
        MainWindow window;
        QCOMPARE(MainWindow::instance(), &window);
        QCOMPARE(window.windowTitle(), QStringLiteral("Pellox Skovel"));
        QCOMPARE(window.minimumSize(), QSize(1000, 600));
        QVERIFY(window.size().width() >= 1000);
        QVERIFY(!window.isVisible());
    }

    void stateIsSavedAtDestruction()
    {
        {
            // The inner block ends the window's life early, so the checks after it see what the
            // destructor stored.
            MainWindow window;
            // 1100 x 700 is above the minimum of 1000 x 600, so the minimum does not enlarge it.
            window.setGeometry(QRect(40, 50, 1100, 700));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
            // Both stored values are made wrong while the window is open: an empty rectangle, and
            // full screen for a window that is not. The right values afterwards can only have been
            // written by the destruction.
            SettingsManager::instance().setRect(QRect());
            SettingsManager::instance().setFullScreen(true);
        }
        QVERIFY(!MainWindow::instance());
        QCOMPARE(SettingsManager::instance().fullScreen(), false);
        // Only the size is compared, as a window manager may place the window elsewhere than at
        // 40, 50.
        QCOMPARE(SettingsManager::instance().rect().size(), QSize(1100, 700));
    }

    void settingsFromTheMenu()
    {
        MainWindow window;
        QAction* action = window.findChild<QAction*>(QStringLiteral("settingsAction"));
        QVERIFY(action);
        // It must be armed before trigger(), which does not return while the modal dialog is open.
        // Returning false for another kind of widget leaves that widget unanswered.
        SkovelTest::ModalAnswer answer([](QWidget* widget) {
            auto* dialog = qobject_cast<NRQ::Skovel::GUI::SettingDialog*>(widget);
            if (!dialog)
                return false;
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
            return true;
        });
        action->trigger();
        QCOMPARE(answer.answered(), 1);
    }

    void aboutFromTheMenu()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QAction* action = window.findChild<QAction*>(QStringLiteral("aboutAction"));
        QVERIFY(action);
        QWidget* parent = nullptr;
        SkovelTest::ModalAnswer answer([&parent](QWidget* widget) {
            auto* dialog = qobject_cast<NRQ::GUI::AboutDialog*>(widget);
            if (!dialog)
                return false;
            // The parent is read while the dialog is open, since the dialog may be gone once
            // trigger() returns; afterwards only the pointer is compared.
            parent = dialog->parentWidget();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return true;
        });
        action->trigger();
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(parent, &window);
    }

    void historyFromTheMenu()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        QAction* action = window.findChild<QAction*>(QStringLiteral("historyAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("History"));
        QWidget* parent = nullptr;
        SkovelTest::ModalAnswer answer([&parent](QWidget* widget) {
            auto* dialog = qobject_cast<NRQ::Skovel::GUI::Report::ReportDialog*>(widget);
            if (!dialog)
                return false;
            parent = dialog->parentWidget();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QLatin1String("Close"))
                    button->click();
            return true;
        });
        action->trigger();
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(parent, &window);
    }

    // Last: an accepted close ends the library's transfers for the rest of the process.
    void closeWhileTransfersRun()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 60000));
        // The callback reports transfers for the whole case, so both closes ask without a real
        // transfer being started.
        window.setTransfersRunning([]() { return true; });

        QString text;
        SkovelTest::ModalAnswer declined(SkovelTest::ModalAnswer::pressButton(QMessageBox::No, &text));
        QVERIFY(!window.close());
        QCOMPARE(declined.answered(), 1);
        QVERIFY(text.contains(QStringLiteral("terminate all operations")));
        QVERIFY(window.isVisible());
        // The flag must still be unset after No; this also proves that the set flag at the end
        // comes from the accepted close.
        QVERIFY(!NRQ::Cloud::Api::ClientCurl::stopRequested());

        SkovelTest::ModalAnswer accepted(SkovelTest::ModalAnswer::pressButton(QMessageBox::Yes));
        QVERIFY(window.close());
        QCOMPARE(accepted.answered(), 1);
        QVERIFY(NRQ::Cloud::Api::ClientCurl::stopRequested());
    }
};

SKOVEL_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
