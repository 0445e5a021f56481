#include "GUI/Queue/queuewindow.h"

#include "Core/Operation/queueoperationmanager.h"
#include "Core/editioninfo.h"
#include "Core/eventmanager.h"
#include "GUI/Queue/listview.h"
#include "GUI/Queue/queuedelegate.h"
#include "Models/queuemodel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

using Core::Operation::QueueOperationManager;

namespace {

constexpr int WindowWidth = 300;

} // namespace

QueueWindow::QueueWindow(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Sheet);
    // Without a title of its own a window is named after the program's file.
    setWindowTitle(Core::EditionInfo().displayName());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(WindowWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 10, 0, 0);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close, this);

    Core::EventManager::instance().restoreInterruptedUploads();
    // The window's child: it lives exactly as long as the list can show it.
    m_model = new Models::QueueModel(this);
    m_model->load();

    m_view = new ListView(this);
    m_view->setMinimumSize(0, 0);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setModelColumn(0);
    m_view->setModel(m_model);
    m_view->setStyleSheet(QStringLiteral("QListView {background-color:transparent;}"));
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setMovement(QListView::Free);
    m_view->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_delegate = new Delegates::QueueDelegate(this);
    m_view->setItemDelegateForColumn(0, m_delegate);
    m_view->setSpacing(5);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_view);

    QPushButton* clearAll = m_buttons->button(QDialogButtonBox::Ok);
    clearAll->setVisible(true);
    connect(m_model, SIGNAL(empty()), this, SLOT(onReject()));
    connect(clearAll, SIGNAL(clicked()), this, SLOT(onRemoveAllOperations()));
    connect(m_delegate, SIGNAL(removeItem(QUuid)), QueueOperationManager::instance(), SLOT(onRemoveItem(QUuid)));

    setFocus();
    clearAll->setText(tr("Clear All"));
    QPushButton* close = m_buttons->button(QDialogButtonBox::Close);
    close->setFocus();
    layout->addWidget(m_buttons);
    connect(close, &QPushButton::clicked, this, &QueueWindow::onReject);
}

void QueueWindow::onRemoveAllOperations()
{
    if (!m_model)
        return;
    QMessageBox question(QMessageBox::Question, QStringLiteral("Vantix Skovel"),
                         QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                             .arg(QStringLiteral("Do you realy want terminate all operations?")),
                         QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    question.setWindowFlags(question.windowFlags() | Qt::Sheet);
    if (question.exec() == QMessageBox::No)
        return;

    Models::QueueModel* model = m_model;
    Delegates::QueueDelegate* delegate = m_delegate;
    {
        // The removals leave this thread as queued calls and run once the window's
        // thread is back in its event loop.
        QThreadPool pool;
        QtConcurrent::run(&pool, [model, delegate] {
            QueueOperationManager* queue = QueueOperationManager::instance();
            queue->clearInterruptedItems();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QUuid globalId = model->index(row, 0).data(Qt::UserRole).toUuid();
                if (Models::QueueModel::Item* item = queue->findItem(globalId))
                    item->setCancelled(true);
                emit delegate->removeItem(globalId);
            }
        });
        m_buttons->button(QDialogButtonBox::Ok)->hide();
    }
}

void QueueWindow::onReject()
{
    m_view->setModel(nullptr);
    m_buttons->button(QDialogButtonBox::Ok)->hide();
    QueueOperationManager::instance()->clearInterruptedItems();
    if (m_model) {
        // A closed window no longer refreshes (nor brings back the interrupted rows).
        m_model->disconnect(this);
        m_model->deleteLater();
        m_model = nullptr;
    }
    // Closes whether the window is active or not: a sheet left open would show an empty list.
    reject();
}

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
