#pragma once

class QAbstractItemModel;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// The source model behind a pane's table and its kind.
struct PaneSource
{
    /// Null when the pane's model is no sort proxy.
    QAbstractItemModel* model = nullptr;
    /// The source model's "ModelType"; 0 when it has none.
    int kind = 0;

    /// The source of the pane's current table model.
    static PaneSource of(QAbstractItemModel* paneModel);
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
