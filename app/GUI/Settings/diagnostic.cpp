/*
 * Collects a name, an address and a problem description and submits them with diagnostic data in
 * the background. Send becomes available only while the fields pass the checks in onDataChanged. A
 * click prepares the bundle on the GUI thread, then runs the submission on the thread pool, and a
 * QFutureWatcher brings the result back to onSendFinished. The watcher pointer doubles as the
 * sending flag, and m_feedback is shared with the worker so that closing the dialog can cancel it.
 */
#include "GUI/Settings/diagnostic.h"

#include "Core/IssueReport/sendfeedback.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/apppaths.h"
#include "Core/editioninfo.h"
#include "GUI/Errors/errorinfo.h"
#include "GUI/Widgets/emailvalidator.h"
#include "GUI/Widgets/texteditinputlimit.h"
#include "Log/nrqdebug.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QUrl>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

namespace {

using Result = QPair<bool, QString>;

// An empty USER counts as missing and USERNAME is tried next. If both are missing the name field
// starts empty, and Send stays disabled until a name is typed.
QString environmentUser()
{
    const QByteArray user = qgetenv("USER");
    return QString::fromUtf8(user.isEmpty() ? qgetenv("USERNAME") : user);
}

// The message is escaped because it is placed inside markup, so characters such as < appear as
// typed. The call blocks until the box is closed.
void errorBox(QWidget* parent, const QString& message, const QString& details)
{
    Errors::ErrorInfo box(QStringLiteral("<span style = 'font-weight: normal'>%1</span>").arg(message.toHtmlEscaped()),
                          details, parent);
    box.exec();
}

} // namespace

Diagnostic::Diagnostic(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Diagnostic"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* top = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    top->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    top->addLayout(grid);
    top->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // The name and address are passed in before textChanged is connected. Otherwise onDataChanged
    // would run here and use m_message and m_send, which do not exist yet.
    m_name = new QLineEdit(environmentUser(), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setMinimumWidth(m_minNameWidth);
    connect(m_name, &QLineEdit::textChanged, this, &Diagnostic::onDataChanged);

    m_email = new QLineEdit(Core::Settings::SettingsManager::instance().userEmail(), this);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setValidator(new GUI::EmailValidator(m_email));
    connect(m_email, &QLineEdit::textChanged, this, &Diagnostic::onDataChanged);

    m_message = new GUI::TextEditInputLimit(m_maxMessageLength, this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setPlaceholderText(QStringLiteral("Please enter the problem description here"));
    // Tab goes on to the buttons, as in the fields above, instead of typing a tab.
    m_message->setTabChangesFocus(true);
    connect(m_message, &QTextEdit::textChanged, this, &Diagnostic::onDataChanged);
    connect(m_message, &GUI::TextEditInputLimit::numberOfCharactersChanged, this,
            &Diagnostic::onMessageEditNumberOfCharactersChanged);

    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("counter"));
    // The counter gets its first text by a direct call, as the signal comes only with later edits.
    onMessageEditNumberOfCharactersChanged(0);

    auto* info = new QLabel(QStringLiteral("<table><tr><td><small>%1</small></td></tr><tr><td><small>%2</small>"
                                           "</td></tr></table>")
                                .arg(tr("The log file will automatically be sent to us and support ticket will be "
                                        "created."),
                                     tr("Our support staff will contact you shortly.")),
                            this);
    auto* link = new QLabel(QStringLiteral("<a href=open><small>%1</small></a>").arg(tr("Open logs in Folder")), this);
    link->setObjectName(QStringLiteral("logFolderLink"));
    connect(link, &QLabel::linkActivated, this, &Diagnostic::onOpenLogFolder);

    m_busyText = new QLabel(tr("Sending the report..."), this);
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("busy"));
    // Equal limits of 0 turn the bar into a moving busy indicator, since the progress of a
    // submission is not measured.
    m_busy->setRange(0, 0);
    m_busyText->hide();
    m_busy->hide();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &Diagnostic::reject);
    m_send = new QPushButton(tr("Send"), this);
    m_send->setObjectName(QStringLiteral("send"));
    // The description starts empty, so there is nothing to send until onDataChanged finds all
    // fields filled.
    m_send->setEnabled(false);
    m_buttons->addButton(m_send, QDialogButtonBox::AcceptRole);
    connect(m_send, &QPushButton::clicked, this, &Diagnostic::onSendButtonClicked);

    grid->addWidget(new QLabel(tr("Name:"), this), 0, 0, 1, 1, Qt::AlignRight);
    grid->addWidget(m_name, 0, 1, 1, 1);
    grid->addWidget(new QLabel(tr("Email:"), this), 1, 0, 1, 1, Qt::AlignRight);
    grid->addWidget(m_email, 1, 1, 1, 1);
    grid->addWidget(m_message, 2, 0, 1, 2);
    grid->addWidget(m_counter, 3, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(info, 4, 0, 1, 2, Qt::AlignHCenter);
    grid->addWidget(link, 5, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_busyText, 6, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_busy, 7, 0, 1, 2);
    // By now the grid has two columns, so the start column is 2 - 2 = 0 and the buttons span the
    // full width.
    grid->addWidget(m_buttons, 8, grid->columnCount() - 2, 1, 2, Qt::AlignRight);
}

Diagnostic::~Diagnostic()
{
    // A submission still running finishes on the pool and reaches nothing.
    if (m_feedback)
        m_feedback->cancel();
}

// True from the creation of the watcher until onSendFinished clears it. The preparation step
// before that is not included; there setBusy keeps the button disabled.
bool Diagnostic::isSending() const
{
    return m_watcher != nullptr;
}

void Diagnostic::onMessageEditNumberOfCharactersChanged(int count)
{
    m_counter->setText(QStringLiteral("<tr><td><small>%1/%2</small></td></tr>").arg(count).arg(m_maxMessageLength));
}

// Name and description must contain more than white space, and the trimmed address must be
// Acceptable; a merely Intermediate one keeps Send disabled. During a submission nothing is
// changed here, so an edit cannot enable the button again.
void Diagnostic::onDataChanged()
{
    if (isSending())
        return;
    if (m_name->text().trimmed().isEmpty() || m_message->toPlainText().trimmed().isEmpty()) {
        m_send->setEnabled(false);
        return;
    }
    // The validator takes both arguments by reference and may change them, so it works on local
    // copies and not on the field.
    QString email = m_email->text().trimmed();
    int position = 0;
    m_send->setEnabled(GUI::EmailValidator(nullptr).validate(email, position) == QValidator::Acceptable);
}

void Diagnostic::onOpenLogFolder()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Core::AppPaths().logPath()));
}

void Diagnostic::onSendButtonClicked()
{
    if (isSending() || !m_send->isEnabled())
        return;
    // The address is stored before anything is sent, so it is remembered even if the submission
    // fails.
    Core::Settings::SettingsManager::instance().setUserEmail(m_email->text());
    m_feedback.reset(new Core::Production::SendFeedback);
    m_feedback->setName(m_name->text());
    m_feedback->setEmail(m_email->text());
    m_feedback->setMessage(m_message->toPlainText());
    setBusy(true);

    // The bundle reads the account store, which lives on the GUI thread.
    if (!m_feedback->prepare()) {
        NrqDebug("SKV").warning() << "Error on init feedback data...";
        // The watcher has not been created on this path, so setBusy(false) can check the fields
        // again and re-enable Send for another try.
        m_feedback.reset();
        setBusy(false);
        showError(tr("The diagnostic information could not be collected."));
        return;
    }

    m_watcher = new QFutureWatcher<Result>(this);
    // Connected before setFuture, so even a submission that ends at once is reported.
    connect(m_watcher, &QFutureWatcher<Result>::finished, this, &Diagnostic::onSendFinished);
    // The lambda holds its own reference, which keeps the object alive until send returns, even if
    // the dialog is destroyed first.
    const QSharedPointer<Core::Production::SendFeedback> feedback = m_feedback;
    m_watcher->setFuture(QtConcurrent::run([feedback]() { return feedback->send(); }));
}

void Diagnostic::onSendFinished()
{
    // The first member tells whether the report was sent, and the second is the text shown as
    // details on failure. It is read before the watcher is given up.
    const Result result = m_watcher->result();
    // This slot runs from the watcher's own signal, so deletion is deferred to the event loop. The
    // pointer must be null before setBusy(false), or onDataChanged would return early and Send
    // would stay disabled.
    m_watcher->deleteLater();
    m_watcher = nullptr;
    m_feedback.reset();
    setBusy(false);
    // If the user closed the dialog during the submission, the outcome is dropped without a
    // message box.
    if (!isVisible())
        return;
    if (result.first) {
        QDialog::reject();
        return;
    }
    NrqDebug("SKV").warning() << "Error on send feedback:" << result.second;
    showError(tr("The report could not be sent."), result.second);
}

// Closing is allowed at any time and does not wait for the worker. The watcher stays in place, so
// if the dialog still exists when the submission ends, onSendFinished does the clean-up.
void Diagnostic::reject()
{
    // The running attempt ends by its time limits; no further attempt starts.
    if (m_feedback)
        m_feedback->cancel();
    QDialog::reject();
}

// The description becomes read-only instead of disabled, so it can still be scrolled and selected
// while sending. Leaving the busy state does not simply enable Send but lets onDataChanged decide
// from the current fields.
void Diagnostic::setBusy(bool busy)
{
    m_name->setEnabled(!busy);
    m_email->setEnabled(!busy);
    m_message->setReadOnly(busy);
    m_busyText->setVisible(busy);
    m_busy->setVisible(busy);
    if (busy)
        m_send->setEnabled(false);
    else
        onDataChanged();
}

void Diagnostic::showError(const QString& message, const QString& details)
{
    errorBox(this, message, details);
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
