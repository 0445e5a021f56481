/*
 * Looks through a pane's sort proxy to the model behind it and reads that model's kind from a
 * property.
 */
#include "Core/Operation/Panes/panesource.h"

#include "Core/Operation/Panes/panemodels.h"

#include <QSortFilterProxyModel>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

PaneSource PaneSource::of(QAbstractItemModel* paneModel)
{
    PaneSource source;
    // A null paneModel also casts to null and gives the default source.
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(paneModel);
    if (!proxy || !proxy->sourceModel())
        return source;
    source.model = proxy->sourceModel();
    source.kind = source.model->property(ModelTypeProperty).toInt();
    return source;
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
