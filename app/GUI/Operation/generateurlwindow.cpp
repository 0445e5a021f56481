/*
 * Runs one sheet through two stages: a question with an optional expiry, then the list of links,
 * with the Ok button changing from start to copy. execOperation() gathers the request and the
 * expiry on the GUI thread and leaves the signing to a pool thread. The manager's signals bring
 * progress to updateData() and the end to finished(), which fetches the links from the manager and
 * replaces the progress bar with a text view.
 */
#include "GUI/Operation/generateurlwindow.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/editioninfo.h"
#include "GUI/Widgets/focuschain.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

using Core::Operation::OperationManager;

namespace {

// The longest life of a link: seven days, the limit of S3 signature version 4.
constexpr qint64 LinkLifeSeconds = 604800;

} // namespace

GenerateUrlWindow::GenerateUrlWindow(QWidget* parent)
    : OperationWindowBase(parent)
    , m_dateTime(new QDateTimeEdit(QDateTime::currentDateTimeUtc().addSecs(LinkLifeSeconds), this))
    , m_expire(new QCheckBox(tr("Expire URL at specified date: "), this))
{
    setWindowTitle(tr("URL's"));
    m_metrics = QFontMetrics(m_label->font());
    showText(tr("Generate URL's for selected files?"));

    // Taken slightly later than the editor's initial value, so that value already lies within the
    // maximum.
    m_dateTime->setMaximumDateTime(QDateTime::currentDateTimeUtc().addSecs(LinkLifeSeconds));
    m_dateTime->setMinimumDateTime(QDateTime::currentDateTimeUtc());
    m_dateTime->setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
    m_dateTime->setKeyboardTracking(true);
    m_dateTime->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(m_expire);
    row->addWidget(m_dateTime);
    // The button box is the last item of the base layout, so inserting at count() - 1 puts the row
    // between the label and the buttons. The progress bar and the link view are placed the same
    // way.
    m_layout->insertLayout(m_layout->count() - 1, row);
    // The row is made after the sheet's buttons, and the editor before its check box.
    Widgets::FocusChain::keep(this);

    connect(m_expire, SIGNAL(clicked(bool)), m_dateTime, SLOT(setEnabled(bool)));
    OperationManager* manager = OperationManager::instance();
    // The generation runs on a pool thread, while widgets may be touched only on the GUI thread;
    // queued delivery runs both slots in this window's event loop.
    connect(manager, &OperationManager::signUrlStart, this, &GenerateUrlWindow::updateData, Qt::QueuedConnection);
    connect(manager, SIGNAL(signUrlFinished()), this, SLOT(finished()), Qt::QueuedConnection);
    connect(m_dateTime, SIGNAL(dateTimeChanged(QDateTime)), this, SLOT(checkDateTime(QDateTime)));
}

void GenerateUrlWindow::checkDateTime(QDateTime value)
{
    // Setting the maximum can emit dateTimeChanged again, but the maximum passes this test, so the
    // correction ends there.
    if (!value.isValid() || value > m_dateTime->maximumDateTime() || value < m_dateTime->minimumDateTime())
        m_dateTime->setDateTime(m_dateTime->maximumDateTime());
}

void GenerateUrlWindow::execOperation()
{
    m_expire->setEnabled(false);
    m_dateTime->setEnabled(false);
    m_busy = new QProgressBar(this);
    // A range of 0 to 0 makes the bar a busy indicator, as the amount of work is not known here.
    m_busy->setRange(0, 0);
    m_busy->setValue(-1);
    m_layout->insertWidget(m_layout->count() - 1, m_busy);
    m_busy->show();
    // From here on accepted() means copying. If the old connection stayed, a click on the renamed
    // button would also start another generation.
    disconnect(m_buttons, SIGNAL(accepted()), this, SLOT(execOperation()));
    QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok);
    ok->setText(tr("Copy to clipboard"));
    ok->hide();
    m_buttons->button(QDialogButtonBox::Cancel)->setEnabled(false);
    connect(m_buttons, SIGNAL(accepted()), this, SLOT(copyToClipboard()));

    // A chosen moment that has passed while the window was open would give dead links.
    if (!m_expire->isChecked() || m_dateTime->dateTime() <= QDateTime::currentDateTimeUtc())
        m_dateTime->setDateTime(m_dateTime->maximumDateTime());

    // Held in a local rather than in m_data, which the base destructor deletes, so destroying the
    // sheet does not delete the record under the worker.
    auto* data = new Core::Operation::Data(nullptr);
    OperationManager* manager = OperationManager::instance();
    manager->fillData(data);
    m_label->setText(tr("Generate URL's...").toHtmlEscaped());
    // The expiry is read into a value before the worker starts, so the pool thread never reads the
    // editor.
    const QDateTime expiry = m_dateTime->dateTime().toUTC();
    QtConcurrent::run([manager, expiry, data] { manager->signUrls(expiry, data); });
}

void GenerateUrlWindow::updateData(QString text)
{
    // The listing text is shown as it comes; other text is taken as a name, so "a.txt" becomes
    // "Generate URL's a.txt".
    if (text.contains(QStringLiteral("Listing files...")))
        showText(tr("%1").arg(text));
    else
        showText(tr("Generate URL's %1").arg(text));
}

void GenerateUrlWindow::finished()
{
    // An empty list is the only sign of failure used here; the sheet then closes after the
    // message.
    const QList<QString> urls = OperationManager::instance()->urls();
    if (urls.isEmpty()) {
        QMessageBox box(this);
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Close);
        box.setWindowFlags(Qt::Sheet);
        box.setWindowTitle(Core::EditionInfo().displayName());
        box.setText(
            QStringLiteral("<span style = 'font-weight: normal'>%1</span>").arg(tr("URL's can't be generated.")));
        box.exec();
        reject();
        return;
    }

    m_view = new QPlainTextEdit(this);
    m_view->setMinimumHeight(200);
    m_view->verticalScrollBar()->setValue(0);
    m_view->setReadOnly(true);
    m_layout->insertWidget(m_layout->count() - 1, m_view);
    m_view->show();

    if (m_busy)
        m_busy->hide();
    // execOperation() renamed and hid this button; it returns now that there is text to copy.
    m_buttons->button(QDialogButtonBox::Ok)->show();
    QPushButton* close = m_buttons->button(QDialogButtonBox::Cancel);
    close->setText(QStringLiteral("Close"));
    close->setEnabled(true);
    m_dateTime->hide();
    m_expire->hide();
    m_layout->setContentsMargins(0, 10, 0, 0);
    m_layout->setSpacing(0);
    m_label->setText(tr("URL's:").toHtmlEscaped());

    QString text;
    // Each link, the last one included, is followed by a blank line, and the clipboard receives
    // the same layout.
    for (const QString& url : urls)
        text += url + QStringLiteral("\n\n");
    m_view->setPlainText(text);
}

void GenerateUrlWindow::copyToClipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard->text().isEmpty())
        clipboard->clear();
    // The view exists only after a successful generation; without it the clipboard gets an empty
    // text.
    clipboard->setText(m_view ? m_view->toPlainText() : QString());
}

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
