#pragma once

#include <QDialog>
#include <QPair>
#include <QSharedPointer>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
template <typename T>
class QFutureWatcher;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {
class SendFeedback;
}
} // namespace Core
namespace GUI {
class TextEditInputLimit;
namespace Settings {

/// The "Diagnostic" window: the user's name, e-mail address and problem description go to
/// the maker's issue-report service together with a masked diagnostic bundle. The bundle
/// is built on the GUI thread, the submission runs on the thread pool while the window
/// shows that it is busy; a failure is shown and the fields stay for another try.
/// Closing the window ends the pauses between attempts.
class Diagnostic : public QDialog
{
    Q_OBJECT

public:
    explicit Diagnostic(QWidget* parent);
    ~Diagnostic() override;

    /// Whether a submission is running.
    bool isSending() const;

public slots:
    void reject() override;

private slots:
    void onMessageEditNumberOfCharactersChanged(int count);
    void onDataChanged();
    void onSendButtonClicked();
    void onOpenLogFolder();
    void onSendFinished();

private:
    void setBusy(bool busy);
    void showError(const QString& message, const QString& details = QString());

    const int m_maxMessageLength = 4000;
    const int m_minNameWidth = 200;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    GUI::TextEditInputLimit* m_message = nullptr;
    QPushButton* m_send = nullptr;
    QLabel* m_counter = nullptr;
    QLabel* m_busyText = nullptr;
    QProgressBar* m_busy = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QSharedPointer<Core::Production::SendFeedback> m_feedback;
    QFutureWatcher<QPair<bool, QString>>* m_watcher = nullptr;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
