// The main window's status bar: build version, errors since start, transfer speed.

#include "GUI/mainwindow.h"

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/statusticker.h"
#include "Core/editioninfo.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Report/reportdialog.h"

#include <QApplication>
#include <QCommonStyle>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>

#include <algorithm>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// Wraps the text in the small-font markup. onStatusUpdate() strips this very string again, so the
// two must stay identical or the spans would nest.
QString smallText(const QString& text)
{
    return QStringLiteral("<span style = 'font-size: 12px'>%1</span>").arg(text);
}

// A negative speed counts as zero. With afterErrors set, a size text X gives "| Speed: X/s", the
// bar dividing it from the error count on its left.
QString speedText(double speed, bool afterErrors)
{
    const QString size = Delegates::SizeDelegate::sizeText(1, std::max(0.0, speed));
    return smallText((afterErrors ? QStringLiteral("| Speed: %1/s") : QStringLiteral("Speed: %1/s")).arg(size));
}

} // namespace

// Permanent widgets line up in the order they are added: version, error count, error icon, speed.
// The version alone has a stretch factor, so it takes the spare width and pushes the rest to the
// right.
void MainWindow::createStatusBar()
{
    QStatusBar* bar = statusBar();

    auto* version = new QLabel(
        QStringLiteral("<span style = 'font-size: 12px'>%1 %2 </span>").arg(tr("Build version:"), Core::applicationVersion()),
        bar);
    version->setObjectName(QStringLiteral("buildVersionLabel"));
    bar->addPermanentWidget(version, 1);

    m_errorCount = new QLabel(bar);
    m_errorCount->setObjectName(QStringLiteral("errorCountLabel"));
    m_errorCount->setMargin(0);
    m_errorCount->setToolTip(tr("Click for details"));
    // QLabel has no click signal, so eventFilter() watches the count and the icon for a mouse
    // release.
    m_errorCount->installEventFilter(this);
    bar->addPermanentWidget(m_errorCount, 0);
    m_errorCount->hide();

    m_errorIcon = new QLabel(bar);
    m_errorIcon->setObjectName(QStringLiteral("errorIconLabel"));
    m_errorIcon->setMargin(0);
    m_errorIcon->setPixmap(QCommonStyle().standardIcon(QStyle::SP_MessageBoxCritical).pixmap(16, 16));
    m_errorIcon->setToolTip(tr("Click for details"));
    m_errorIcon->installEventFilter(this);
    bar->addPermanentWidget(m_errorIcon, 0);
    m_errorIcon->hide();

    m_speedLabel = new QLabel(speedText(Core::Operation::QueueOperationManager::instance()->speed(), false), bar);
    m_speedLabel->setObjectName(QStringLiteral("speedLabel"));
    bar->addPermanentWidget(m_speedLabel, 0);
    m_speedLabel->hide();

    // speedReady() can come from the ticker's thread; the queued connection moves the slot to the
    // GUI thread, where widgets may be changed. The signatures are matched as strings at run time,
    // so a renamed slot fails there and not in the compiler.
    connect(Core::Operation::QueueOperationManager::instance(), SIGNAL(speedReady()), this, SLOT(onStatusUpdate()),
            Qt::QueuedConnection);
    connect(Core::Operation::OperationManager::instance(), SIGNAL(folderExist(QString)), this,
            SLOT(showFolderExistMessage(QString)), Qt::QueuedConnection);
}

void MainWindow::onStatusRequest()
{
    // The sums read the progress table under locks of their own: they run on the ticker's
    // thread and the GUI thread does not wait for them (speedReady() brings the result).
    m_statusTicker->tick();
}

void MainWindow::statusRequest()
{
    // The work of one tick, on the calling thread.
    Core::Operation::QueueOperationManager* queue = Core::Operation::QueueOperationManager::instance();
    queue->updateTotals();
    queue->updateSpeed();
}

void MainWindow::onStatusUpdate()
{
    Core::Operation::QueueOperationManager* queue = Core::Operation::QueueOperationManager::instance();
    if (m_speedLabel) {
        m_speedLabel->setVisible(queue->hasActiveItems());
        m_speedLabel->setText(speedText(queue->speed(), !m_errorCount->isHidden()));
    }

    const int errors = Core::Operation::OperationManager::instance()->errors().size();
    // Takes the shown text back to its bare form, whichever form it has: "| Speed: X/s" and
    // "Speed: X/s" both end as "Speed: X/s". The branches below then add the bar for the current
    // error count, since the flag used above came from the previous update.
    QString speed = m_speedLabel->text();
    speed.remove(QLatin1Char('|'));
    // The text holds its own span already; the bar goes in front of what it shows.
    speed.remove(QStringLiteral("<span style = 'font-size: 12px'>")).remove(QStringLiteral("</span>"));
    speed = speed.trimmed();
    if (errors != 0) {
        m_errorIcon->show();
        m_errorCount->show();
        m_errorCount->setText(smallText(QString::number(errors)));
        m_speedLabel->setText(smallText(QStringLiteral("| %1").arg(speed)));
    } else {
        m_errorIcon->hide();
        m_errorCount->hide();
        m_speedLabel->setText(smallText(speed));
    }
    // Emitted on each update, with 0 too, even if the count has not changed.
    emit updateNotification(errors);
}

// The release is reported but not consumed: the base class still gets it, and the label handles it
// as usual. Any mouse button counts.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && (watched == m_errorIcon || watched == m_errorCount))
        emit showNotifications();
    return QMainWindow::eventFilter(watched, event);
}

// exec() runs an event loop of its own, so queued status updates still arrive while the report is
// open.
void MainWindow::onShowNotifications()
{
    auto* history = new Report::ReportDialog(false, QApplication::activeWindow());
    history->exec();
    delete history;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
