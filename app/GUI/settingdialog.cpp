/*
 * Hosts the settings pages and decides, when the Close button is pressed, whether the application
 * must restart. onReject() compares the values pending on the pages with the stored ones and asks
 * the user if they differ. On consent, restart() closes the main window, stores the values, saves
 * the window state, starts a new process and quits, in that order. The launcher is one per process
 * and shared by all dialogs.
 */
#include "GUI/settingdialog.h"

#include "Core/editioninfo.h"
#include "Core/Settings/settingsmanager.h"
#include "GUI/Settings/advanced.h"
#include "GUI/Settings/application.h"
#include "GUI/Settings/search.h"
#include "GUI/Widgets/focuschain.h"
#include "GUI/mainwindow.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// Returns a reference to the one stored function, so setLauncher() can assign through it. It
// starts empty, which launch() takes as a request for QProcess.
SettingDialog::Launcher& launcher()
{
    static SettingDialog::Launcher start;
    return start;
}

bool launch(const QString& program, const QStringList& arguments)
{
    if (launcher())
        return launcher()(program, arguments);
    return QProcess::startDetached(program, arguments);
}

} // namespace

SettingDialog::SettingDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Settings"));
    setWindowFlags(windowFlags() | Qt::Sheet);
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(m_buttons);
    // Close has the reject role, so pressing it arrives here as rejected().
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SettingDialog::onReject);

    m_application = new Settings::Application(this);
    m_advanced = new Settings::Advanced(this);
    m_search = new Settings::Search(this);
    m_tabs->addTab(m_application, m_application->windowTitle());
    m_tabs->addTab(m_advanced, m_advanced->windowTitle());
    m_tabs->addTab(m_search, m_search->windowTitle());
    // The pages are made after the Close button, which would put it between the tabs and them.
    Widgets::FocusChain::keep(this);
}

SettingDialog::~SettingDialog() = default;

// An empty function brings back the default launcher.
void SettingDialog::setLauncher(Launcher start)
{
    launcher() = std::move(start);
}

Settings::Application* SettingDialog::applicationPage() const
{
    return m_application;
}

Settings::Advanced* SettingDialog::advancedPage() const
{
    return m_advanced;
}

Settings::Search* SettingDialog::searchPage() const
{
    return m_search;
}

// Dismissing the box with Escape counts as Cancel, so the answer is then false.
bool SettingDialog::askForRestart()
{
    QMessageBox box(QMessageBox::Question, Core::EditionInfo().productName(),
                    QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                        .arg(tr("Thread Count or Bandwidth Settings were applied, for the settings to take effect, "
                                "the application needs to be restarted.<br /><br />Restart now?")),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setWindowFlags(box.windowFlags() | Qt::Sheet);
    box.button(QMessageBox::Ok)->setText(tr("Restart"));
    return box.exec() == QMessageBox::Ok;
}

void SettingDialog::onReject()
{
    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    const int threadCount = m_application->pendingThreadCount();
    const bool speedChanged = m_advanced->isMaxSpeedChanged();
    // The question is put only if something changed. With 4 threads stored and 4 pending and the
    // same speed, the dialog just closes; with 8 pending it asks, and Cancel closes it without
    // storing the 8.
    if ((threadCount == settings.currentThreadCount() && !speedChanged) || !askForRestart()) {
        QDialog::reject();
        return;
    }
    restart();
}

void SettingDialog::restart()
{
    QStringList arguments = QCoreApplication::arguments();
    // The first argument is the program itself, which launch() receives separately.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    MainWindow* window = MainWindow::instance();
    // The window may refuse to close. This is tested before anything is stored or started, so a
    // refusal leaves the old settings and the running process as they are.
    if (window && !window->close()) {
        QDialog::reject();
        return;
    }
    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    // Stored before the launch, so that the new process can read the new values.
    settings.setThreadCount(m_application->pendingThreadCount());
    if (m_advanced->isMaxSpeedChanged())
        settings.setMaxSpeed(m_advanced->pendingMaxSpeed());
    // The new process reads the tabs and the geometry at its start, long before this one
    // has ended and destroyed its window.
    if (window)
        window->saveWindowState();
    launch(QCoreApplication::applicationFilePath(), arguments);
    // quit() only tells the event loop to end and returns, so the dialog is still closed below.
    QCoreApplication::quit();
    QDialog::reject();
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
