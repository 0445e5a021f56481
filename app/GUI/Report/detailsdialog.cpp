/*
 * Shows one table row as a small HTML page and steps through the table. The QDataWidgetMapper has
 * no widgets mapped to it and serves purely as a cursor: the buttons and setCurrentRow move it,
 * and its currentIndexChanged signal rebuilds the page and the button states. The model has to be
 * set before a row is chosen, because the mapper ignores an index outside its model's rows.
 */
#include "GUI/Report/detailsdialog.h"

#include "Core/eventrecord.h"
#include "GUI/iconmanager.h"
#include "Models/reportmodel.h"

#include <QAbstractItemModel>
#include <QDataWidgetMapper>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Report {

namespace {

using Icons = TKV::GUI::IconManager;
constexpr Icons::Type ToFirstIcon = Icons::ToFirst;
constexpr Icons::Type ToPreviousIcon = Icons::ToPrevious;
constexpr Icons::Type ToNextIcon = Icons::ToNext;
constexpr Icons::Type ToLastIcon = Icons::ToLast;

// Filled by the two-argument arg, which replaces both places in one pass, so a "%2" inside a
// header or field text stays as it is.
const QString Row = QStringLiteral("<tr><td>%1</td> <td>%2</td></tr>");

QToolButton* navigationButton(Icons::Type iconType, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(Icons::icon(iconType, Icons::Size16));
    button->setToolTip(toolTip);
    return button;
}

} // namespace

DetailsDialog::DetailsDialog(QWidget* parent)
    : QDialog(parent)
    , m_browser(new QTextBrowser(this))
    , m_mapper(new QDataWidgetMapper(this))
{
    // Closing deletes the dialog, so it must be created with new, and a pointer kept to it dangles
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("History by files"));
    m_browser->setReadOnly(true);
    // Record texts come from file names and servers: a link in them is shown, never opened.
    m_browser->setOpenLinks(false);
    m_browser->setOpenExternalLinks(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(m_browser);
    auto* buttons = new QVBoxLayout;
    m_toFirst = navigationButton(ToFirstIcon, tr("To First"), this);
    m_toPrevious = navigationButton(ToPreviousIcon, tr("To Previous"), this);
    m_toNext = navigationButton(ToNextIcon, tr("To Next"), this);
    m_toLast = navigationButton(ToLastIcon, tr("To Last"), this);
    for (QToolButton* button : {m_toFirst, m_toPrevious, m_toNext, m_toLast})
        buttons->addWidget(button);
    // The expanding spacer takes the spare height and keeps the four buttons together at the top.
    buttons->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addLayout(buttons);

    connect(m_toFirst, SIGNAL(clicked()), m_mapper, SLOT(toFirst()));
    connect(m_toPrevious, SIGNAL(clicked()), m_mapper, SLOT(toPrevious()));
    connect(m_toNext, SIGNAL(clicked()), m_mapper, SLOT(toNext()));
    connect(m_toLast, SIGNAL(clicked()), m_mapper, SLOT(toLast()));
    connect(m_mapper, SIGNAL(currentIndexChanged(int)), this, SLOT(onCurrentIndexChanged(int)));
}

DetailsDialog::~DetailsDialog() = default;

// Setting the model moves the mapper to no row and sends no index change, so the page is filled
// only by a later setCurrentRow.
void DetailsDialog::setModel(QAbstractItemModel* model)
{
    m_mapper->setModel(model);
}

void DetailsDialog::setCurrentRow(int row)
{
    m_mapper->setCurrentIndex(row);
}

void DetailsDialog::enableButtons(bool first, bool last)
{
    m_toFirst->setEnabled(!first);
    m_toPrevious->setEnabled(!first);
    m_toNext->setEnabled(!last);
    m_toLast->setEnabled(!last);
}

void DetailsDialog::onCurrentIndexChanged(int row)
{
    QAbstractItemModel* model = m_mapper->model();
    // page() uses the model and row without checking them, so both cases must stop here.
    if (row < 0 || !model) {
        onDataModelUpdated();
        return;
    }
    raise();
    // In a table with a single row, row 0 is both first and last, and all four buttons go off.
    enableButtons(row == 0, row == model->rowCount() - 1);
    m_browser->setHtml(page(row));
}

// Empties the page but leaves the mapper's index alone; the next index change fills the page
// again.
void DetailsDialog::onDataModelUpdated()
{
    m_browser->clear();
    for (QToolButton* button : {m_toFirst, m_toPrevious, m_toNext, m_toLast})
        button->setEnabled(false);
}

QString DetailsDialog::page(int row) const
{
    const QAbstractItemModel* model = m_mapper->model();
    QString rows;
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
        // Empty fields get no line. Header and value are both escaped, so a "<" in a file name
        // appears as text instead of starting a tag.
        if (!text.isEmpty())
            rows += Row.arg(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toHtmlEscaped(),
                            text.toHtmlEscaped());
    }
    const QModelIndex status = model->index(row, Models::ReportModel::Status);
    // The code sits in the status cell's user role, not in a column of its own, so the loop above
    // does not reach it. It is added only when the status shown is the error one and a code is
    // present.
    const QString code = status.data(Qt::UserRole).toString();
    if (status.data(Qt::DisplayRole).toString() == Core::EventRecord::StatusError && !code.isEmpty())
        rows += Row.arg(QStringLiteral("Error code"), code.toHtmlEscaped());
    return QStringLiteral("<!DOCTYPE HTML><html><head><meta charset=\"utf-8\"></head><body>") + rows
           + QStringLiteral("</body></html>");
}

} // namespace Report
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
