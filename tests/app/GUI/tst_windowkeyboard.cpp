// The application's windows that take text or choices, filled with the keyboard alone as
// a user does: each page of the settings, the new folder's name, the signed links' expiry
// and the diagnostic report. From the focus a window opens with, Tab goes round its
// fields top to bottom and then its buttons, and what is typed after each Tab lands in
// the field that has the focus.

#include "Core/Operation/operationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "GUI/Operation/generateurlwindow.h"
#include "GUI/Operation/newfolderwindow.h"
#include "GUI/Settings/diagnostic.h"
#include "GUI/settingdialog.h"

#include "keyboardwalk.h"
#include "skoveltest.h"

#include <QDialogButtonBox>
#include <QScopedPointer>
#include <QSpinBox>
#include <QTabWidget>

using KeyboardWalk::Field;
using KeyboardWalk::Maker;
using KeyboardWalk::Walk;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

template <typename T>
T* child(QWidget* window, const char* name = nullptr)
{
    return name ? window->findChild<T*>(QString::fromLatin1(name)) : window->findChild<T*>();
}

// The settings window on one of its pages, reached with the arrow keys on the tab bar;
// every choice starts off, so Space turns each on.
Maker settingsPage(int page)
{
    return [page]() {
        SettingsManager& settings = SettingsManager::instance();
        settings.setLogLevel(0);
        settings.setMaxSpeed(QString());
        settings.setRequestSize(false);
        settings.setUseCurrentDir(false);
        settings.setUseCache(false);
        auto* window = new NRQ::Skovel::GUI::SettingDialog(nullptr);
        auto* tabs = child<QTabWidget>(window);
        QList<Qt::Key> arrows;
        for (int n = 0; n < page; ++n)
            arrows << Qt::Key_Right;
        QList<Field> fields{{"tabs", tabs->tabBar(), QString(), arrows, tabs->tabText(page)}};
        if (page == 0) {
            fields << Field{"Max thread count", child<QSpinBox>(window, "threadCount"), "7", {}, "7"}
                   << Field{"Chunk size", child<QSpinBox>(window, "chunkSize"), "64", {}, "64"}
                   << Field{"Mode", child<QComboBox>(window, "logLevel"), QString(), {Qt::Key_Down}, "Low"}
                   << Field{"Rotation", child<QSpinBox>(window, "rotation"), "9", {}, "9"};
        } else if (page == 1) {
            fields << Field{"Max speed on", child<QCheckBox>(window, "maxSpeedEnabled"), QString(), {Qt::Key_Space},
                            "checked"}
                   << Field{"Max speed", child<QComboBox>(window, "maxSpeed"), "300", {}, "300"}
                   << Field{"Request folder size", child<QCheckBox>(window, "requestSize"), QString(),
                            {Qt::Key_Space}, "checked"};
        } else {
            fields << Field{"Search in current directory", child<QCheckBox>(window, "useCurrentDir"), QString(),
                            {Qt::Key_Space}, "checked"}
                   << Field{"Cache search results", child<QCheckBox>(window, "useCache"), QString(),
                            {Qt::Key_Space}, "checked"};
        }
        return Walk{window, fields};
    };
}

Walk newFolder()
{
    auto* window = new NRQ::Skovel::GUI::Operation::NewFolderWindow(nullptr);
    return Walk{window, {{"New folder name", child<QLineEdit>(window), "Reports 2024", {}, "Reports 2024"}}};
}

// The sheet opens on Ok, so Return makes the links at once; the expiry editor takes a Tab
// for each part of its date, which the walk passes unchanged.
Walk signedLinks()
{
    auto* window = new NRQ::Skovel::GUI::Operation::GenerateUrlWindow(nullptr);
    auto* expiry = child<QDateTimeEdit>(window);
    return Walk{window,
                {{"Expire URL", child<QCheckBox>(window), QString(), {Qt::Key_Space}, "checked"},
                 {"Expiry", expiry, QString(), {}, expiry->text()}},
                child<QDialogButtonBox>(window)->button(QDialogButtonBox::Ok)};
}

Walk diagnostic()
{
    auto* window = new NRQ::Skovel::GUI::Settings::Diagnostic(nullptr);
    return Walk{window,
                {{"Name", child<QLineEdit>(window, "name"), "Ann Berg", {}, "Ann Berg"},
                 {"Email", child<QLineEdit>(window, "email"), "ann@example.com", {}, "ann@example.com"},
                 {"Message", child<QTextEdit>(window, "message"), "Uploads stop", {}, "Uploads stop"}}};
}

} // namespace

class TestWindowKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void tabWalksFieldsThenButtons_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::newRow("settings, Application") << settingsPage(0);
        QTest::newRow("settings, Advanced") << settingsPage(1);
        QTest::newRow("settings, Search") << settingsPage(2);
        QTest::newRow("new folder") << Maker(newFolder);
        QTest::newRow("signed links") << Maker(signedLinks);
        QTest::newRow("diagnostic") << Maker(diagnostic);
    }

    void tabWalksFieldsThenButtons()
    {
        QFETCH(Maker, make);
        const Walk walk = make();
        QScopedPointer<QWidget> window(walk.window);
        KeyboardWalk::run(walk);
        if (QTest::currentTestFailed())
            return;
        // Typing and Tab alone press no button.
        QVERIFY(window->isVisible());
    }
};

SKOVEL_TEST_MAIN(TestWindowKeyboard)

#include "tst_windowkeyboard.moc"
