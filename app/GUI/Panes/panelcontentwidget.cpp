/*
 * Builds the page of one tab: a path line over a table, a delegate for each of four columns, and a
 * signal that passes on the end of a name edit. The parts are created once in the constructor and
 * owned by the page through Qt parents; the getters lend out pointers to them. The table gets its
 * model from outside, so the destructor has to find out what kind of model it shows.
 */
#include "GUI/Panes/panelcontentwidget.h"

#include "Core/Operation/Panes/panemodels.h"
#include "GUI/Delegates/datetimedelegate.h"
#include "GUI/Delegates/namedelegate.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Delegates/typefolderdelegate.h"
#include "GUI/Panes/pathlinewidget.h"
#include "Models/Sorting/sortfilterproxymodel.h"
#include "Models/cloudcontentmodel.h"

#include <QTableView>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

PanelContentWidget::PanelContentWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_pathLine = new PathLineWidget(this);
    layout->addWidget(m_pathLine);
    m_view = new QTableView(this);
    layout->addWidget(m_view);

    m_nameDelegate = new Delegates::NameDelegate(this);
    connect(m_nameDelegate, &QAbstractItemDelegate::closeEditor, this, &PanelContentWidget::closeEditor);
    m_sizeDelegate = new Delegates::SizeDelegate(this);
    m_typeDelegate = new Delegates::TypeFolderDelegate(this);
    m_dateDelegate = new Delegates::DateTimeDelegate(this);
    // The view does not take ownership of a delegate, so each has the page as its parent. The
    // column numbers have to match the model's order of name, size, type and date.
    m_view->setItemDelegateForColumn(0, m_nameDelegate);
    m_view->setItemDelegateForColumn(1, m_sizeDelegate);
    m_view->setItemDelegateForColumn(2, m_typeDelegate);
    m_view->setItemDelegateForColumn(3, m_dateDelegate);

    m_view->setSortingEnabled(true);
    // Tab switches panes, not cells.
    m_view->setTabKeyNavigation(false);
    m_view->setStyleSheet(QObject::tr("QTableView {border: none;}"));
}

PanelContentWidget::~PanelContentWidget()
{
    // A listing still running for this tab requests no further pages.
    auto* proxy = qobject_cast<Models::Sorting::SortFilterProxyModel*>(m_view->model());
    // A page may close before it was given a model, or with its proxy already detached, and then
    // there is nothing to stop.
    if (!proxy || !proxy->sourceModel()) {
        return;
    }
    QAbstractItemModel* source = proxy->sourceModel();
    if (source->property(Core::Operation::ModelTypeProperty).toInt() != Core::Operation::CloudAccountModel) {
        return;
    }
    if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source)) {
        cloud->stop();
    }
}

PathLineWidget* PanelContentWidget::pathLine() const
{
    return m_pathLine;
}

QTableView* PanelContentWidget::view() const
{
    return m_view;
}

Delegates::NameDelegate* PanelContentWidget::nameDelegate() const
{
    return m_nameDelegate;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
