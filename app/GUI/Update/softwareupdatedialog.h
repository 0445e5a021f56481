#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QDialogButtonBox;
class QHBoxLayout;
class QNetworkAccessManager;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {
class SoftwareInformation;
}
} // namespace Core
namespace GUI {
namespace Update {

/// The "Software Update" window: asks the product-information service for the latest
/// release while a busy page shows, then shows that the application is up to date, that
/// a newer version can be downloaded (the address opens in the web browser), or the
/// error. Its checkbox stores at once whether to check at start. Nothing is downloaded
/// or run by the application itself.
class SoftwareUpdateDialog : public QDialog
{
    Q_OBJECT

public:
    enum PageState { Checking = 0, UpToDate = 1, NewVersion = 2, Download = 3, Error = 4 };

    class CheckUpdateWidget;
    class UpToDateWidget;
    class ErrorWidget;
    class VersionInfoWidget;

    /// Runs the dialog over the active window and destroys it afterwards.
    static void checkUpdate();

    explicit SoftwareUpdateDialog(QWidget* parent);
    ~SoftwareUpdateDialog() override;

    void setState(int state);
    int state() const;
    QWidget* currentPage() const;

private slots:
    void onChangeChecked();
    void onDownloadAndUpdate();
    void onLoadProductInfo();

private:
    void replacePage(QWidget* page);

    QWidget* m_page = nullptr;
    QHBoxLayout* m_pageHolder = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QCheckBox* m_startCheck = nullptr;
    int m_state = Checking;
    QSharedPointer<QNetworkAccessManager> m_network;
    QSharedPointer<Core::Production::SoftwareInformation> m_info;
};

/// The busy page.
class SoftwareUpdateDialog::CheckUpdateWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CheckUpdateWidget(QWidget* parent = nullptr);
};

/// The application is up to date.
class SoftwareUpdateDialog::UpToDateWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UpToDateWidget(QWidget* parent = nullptr);
};

/// The check failed: the error text, elided, complete in the tool tip.
class SoftwareUpdateDialog::ErrorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ErrorWidget(const QString& error, QWidget* parent = nullptr);
};

/// A newer version is available: its version and release notes.
class SoftwareUpdateDialog::VersionInfoWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VersionInfoWidget(const Core::Production::SoftwareInformation& info, QWidget* parent = nullptr);
};

} // namespace Update
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
