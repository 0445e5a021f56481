/*
 * Fills a table either from the journal kept by EventManager or from the errors kept by
 * OperationManager, as the constructor's flag decides. Records pass from ReportModel through
 * ReportSortProxyModel to the table, and the details dialog reads the same proxy. The check boxes
 * swap the model's records, while signals from the two managers go through reload, which keeps the
 * user's place. With nothing to list, the table, the models and the check boxes are not created at
 * all. The Close button, the wait sheet and a successful clearing all end in onReject, which also
 * drops state held by the managers.
 */
#include "GUI/Report/reportdialog.h"

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/editioninfo.h"
#include "Core/eventmanager.h"
#include "GUI/Errors/errorinfo.h"
#include "GUI/Report/detailsdialog.h"
#include "GUI/Report/loadhistorydialog.h"
#include "Log/nrqdebug.h"
#include "Models/reportmodel.h"
#include "Models/reportsortproxymodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Report {

namespace {

using Core::EventManager;
using Core::Operation::OperationManager;

} // namespace

// The whole load happens in the constructor, so the rows are in place before the caller can show
// the window. In the empty case the table, model and check box pointers stay null; the slots that
// use them are connected only when the table is built.
ReportDialog::ReportDialog(bool all, QWidget* parent)
    : QDialog(parent, Qt::Sheet)
    , m_allForm(all)
{
    setWindowTitle(Core::EditionInfo().displayName());
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(5, 5, 5, 0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(0, 10, 0, 0);

    auto* close = new QPushButton(tr("Close"), this);
    // The wait sheet is owned by the unique_ptr, so it goes away when the constructor returns,
    // whichever branch was taken. Rejecting it runs the same closing steps as the Close button.
    std::unique_ptr<LoadHistoryDialog> loading(new LoadHistoryDialog(QApplication::activeWindow()));
    loading->show();
    connect(loading.get(), &QDialog::rejected, this, &ReportDialog::onReject);
    auto* clear = new QPushButton(tr("Clear"), this);
    // Enter on a row opens its details; it must not also press a button of the window.
    close->setAutoDefault(false);
    clear->setAutoDefault(false);

    m_journal = EventManager::instance().history();
    // A failure that never reached the journal (one that cannot be written) is still listed.
    const bool nothingToList = m_journal.isEmpty() && (m_allForm || errorsSinceStart().isEmpty());
    // With an empty journal and two failures since start, the failures form still builds a table,
    // while the whole-journal form shows the label. A filled journal builds the table in both
    // forms, even if the failures form then has no rows.
    if (nothingToList) {
        auto* empty = new QLabel(QStringLiteral("<span style = 'font-size: 14px;'>%1</span>").arg(tr("History is empty")),
                                 this);
        empty->setObjectName(QStringLiteral("emptyLabel"));
        empty->setStyleSheet(QStringLiteral("QLabel {color: gray;}"));
        layout->addWidget(empty, 1, Qt::AlignHCenter);
        setMinimumWidth(300);
        buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        clear->hide();
    } else {
        buildTable();
        layout->addWidget(m_table);
        m_all = new QCheckBox(tr("All"), this);
        m_errors = new QCheckBox(tr("Errors"), this);
        // In both branches the boxes get their state before any stateChanged connection exists, so
        // setting up the window does not run onViewAll or onViewErrors. The failures form never
        // connects them, as its choice is fixed.
        if (!m_allForm) {
            m_all->setChecked(false);
            m_all->hide();
            m_errors->setChecked(true);
            m_errors->setEnabled(false);
            m_model->setEvents(errorsSinceStart());
            // Queued delivery runs the slot later from the event loop of this window's thread, so
            // a signal emitted on a worker thread does not touch the widgets from there. The
            // addEvent connection below relies on the same.
            connect(OperationManager::instance(), &OperationManager::addError, this, &ReportDialog::onUpdateErrors,
                    Qt::QueuedConnection);
        } else {
            m_all->setChecked(true);
            m_errors->setChecked(false);
            m_model->setEvents(m_journal);
            connect(m_all, &QCheckBox::stateChanged, this, &ReportDialog::onViewAll);
            connect(m_errors, &QCheckBox::stateChanged, this, &ReportDialog::onViewErrors);
            connect(&EventManager::instance(), &EventManager::addEvent, this, &ReportDialog::onUpdateAll,
                    Qt::QueuedConnection);
        }
        sortNewestFirst();
        buttons->addWidget(clear);
        // The table may be showing only failures that are not in the journal; then there is no
        // history to delete and the button stays hidden.
        clear->setVisible(!m_journal.isEmpty());
        buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttons->addWidget(m_all);
        buttons->addWidget(m_errors);
        connect(clear, &QPushButton::clicked, this, &ReportDialog::onClearHistory);
    }

    buttons->addWidget(close);
    layout->addLayout(buttons);
    close->setFocus();
    connect(close, &QPushButton::clicked, this, &ReportDialog::onReject);
}

ReportDialog::~ReportDialog() = default;

// Creates the table and its model chain without records. It has to run before setEvents and
// sortNewestFirst, which use m_model and m_table unchecked.
void ReportDialog::buildTable()
{
    m_table = new QTableView(this);
    m_table->setStyleSheet(tr("QTableView {border: none;}"));
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setFocusPolicy(Qt::StrongFocus);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setSortingEnabled(true);
    connect(m_table, &QTableView::activated, this, &ReportDialog::onShowDetails);

    // The view sees only the proxy, so the row numbers it reports are sorted and filtered
    // positions, not positions in ReportModel. The dynamic setting makes the proxy sort and filter
    // again when the source rows change.
    m_proxy = new Models::ReportSortProxyModel(this);
    m_model = new Models::ReportModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setDynamicSortFilter(true);
    m_proxy->setFilterKeyColumn(Models::ReportModel::Status);
    m_table->setModel(m_proxy);
    setMinimumWidth(2 * m_table->sizeHint().width());
}

void ReportDialog::sortNewestFirst()
{
    m_table->sortByColumn(Models::ReportModel::DateTime, Qt::AscendingOrder);
}

// Repacks the manager's error objects as a QJsonArray, the form in which the journal is also
// handed to setEvents. The result is a snapshot, so each update has to call this again.
QJsonArray ReportDialog::errorsSinceStart()
{
    QJsonArray records;
    for (const QJsonObject& record : OperationManager::instance()->errors())
        records.append(record);
    return records;
}

// Closing the failures form also empties the manager's error list, so those failures are not
// listed the next time. The whole-journal form leaves that list alone.
void ReportDialog::onReject()
{
    if (!m_allForm)
        onClearErrors();
    Core::Operation::QueueOperationManager::instance()->clearInterruptedItems();
    EventManager::instance().clearLoaded();
    reject();
}

// The two boxes act as one choice. Ticking Errors unticks All, whose signal runs onViewAll inside
// this call; that one sets Errors to the state it already has, which emits nothing, so the
// exchange ends there. Both slots then choose the same records.
void ReportDialog::onViewErrors()
{
    m_all->setChecked(!m_errors->isChecked());
    m_model->setEvents(m_errors->isChecked() ? EventManager::instance().errors() : m_journal);
    sortNewestFirst();
}

void ReportDialog::onViewAll()
{
    m_errors->setChecked(!m_all->isChecked());
    m_model->setEvents(m_all->isChecked() ? m_journal : EventManager::instance().errors());
    sortNewestFirst();
}

// Asks first, and closes the window only after the journal has really been cleared. Cancelling, or
// a failed write, leaves the window and its rows as they were.
void ReportDialog::onClearHistory()
{
    QMessageBox question(QMessageBox::Question, QStringLiteral("Clear history"),
                         QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                             .arg(QStringLiteral("This will clear all the recent history records, "
                                                 "are you sure you want to delete it?")),
                         QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    question.setWindowFlags(question.windowFlags() | Qt::Sheet);
    question.button(QMessageBox::Ok)->clearFocus();
    // Cancel is the default and has the focus, so pressing Enter by reflex does not delete the
    // history.
    question.setDefaultButton(QMessageBox::Cancel);
    question.button(QMessageBox::Cancel)->setFocus();
    if (question.exec() != QMessageBox::Ok)
        return;
    if (!EventManager::instance().clearHistory()) {
        NrqDebug("SKV").error() << "History has not been cleaned!";
        Errors::ErrorInfo error(tr("History has not been cleaned!"),
                                tr("The history file could not be written: %1").arg(EventManager::filePath()), this);
        error.exec();
        return;
    }
    onReject();
}

void ReportDialog::onClearErrors()
{
    OperationManager::instance()->clearErrors();
}

// The index comes from the table and therefore counts proxy rows. The dialog is given the same
// proxy, so the row number points at the record that was activated.
void ReportDialog::onShowDetails(const QModelIndex& index)
{
    auto* details = new DetailsDialog(this);
    details->setModel(m_proxy);
    details->setCurrentRow(index.row());
    details->show();
}

// With row 3 current, the page size becomes 5, enough for rows 0 to 4, and row 4 is selected
// afterwards because the new record pushed the old one down. The page size is static on
// ReportModel and is set before setEvents replaces the records. Without a current row it is set to
// 0 and nothing is selected.
void ReportDialog::reload(const std::function<void()>& setEvents)
{
    if (!m_model)
        return;
    const QModelIndex current = m_table->currentIndex();
    int row = current.isValid() ? current.row() : -1;
    if (row >= 0) {
        // The current row moves down by the new record and must still be fetched.
        Models::ReportModel::setPageSize(row + 2);
        ++row;
    } else {
        Models::ReportModel::setPageSize(0);
    }
    setEvents();
    sortNewestFirst();
    if (row >= 0) {
        m_table->verticalScrollBar()->setValue(row);
        m_table->selectRow(row);
    }
}

// The box is read when the queued call runs, not when the record was added, so the reload follows
// the view chosen by then.
void ReportDialog::onUpdateAll()
{
    reload([this] {
        if (m_all->isChecked()) {
            m_journal = EventManager::instance().history();
            m_model->setEvents(m_journal);
        } else {
            m_model->setEvents(EventManager::instance().errors());
        }
    });
}

void ReportDialog::onUpdateErrors()
{
    reload([this] { m_model->setEvents(errorsSinceStart()); });
}

} // namespace Report
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
