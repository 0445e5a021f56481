#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QDialogButtonBox;
class QTabWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace Settings {
class Advanced;
class Application;
class Search;
} // namespace Settings

/// The settings window: pages "Application", "Advanced" and "Search". Most values are
/// stored as the user changes them; a new thread count or speed limit is stored only when
/// the user agrees to restart the application on closing the window.
class SettingDialog : public QDialog
{
    Q_OBJECT

public:
    /// Starts a detached process; the default is QProcess::startDetached (tests replace it).
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    explicit SettingDialog(QWidget* parent);
    ~SettingDialog() override;

    static void setLauncher(Launcher launcher);

    Settings::Application* applicationPage() const;
    Settings::Advanced* advancedPage() const;
    Settings::Search* searchPage() const;

private slots:
    void onReject();

private:
    bool askForRestart();
    void restart();

    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    Settings::Application* m_application = nullptr;
    Settings::Advanced* m_advanced = nullptr;
    Settings::Search* m_search = nullptr;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
