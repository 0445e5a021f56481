#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class QAbstractItemModel;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// What the operation manager and the selection controller need of the application's
/// two panes. The pane controller implements it and registers itself once it and its
/// panes exist.
class PaneControl
{
public:
    virtual ~PaneControl();

    /// The two panes, 0 left and 1 right. Each is an object with the signals meActive(),
    /// isNavigation(bool,int) and onNavigation(int) and the slots updateView(),
    /// onSelectRow(QString,int) and createUrlsEanbled(bool).
    virtual QVector<QPointer<QObject>> panes() const = 0;
    /// The model of the pane's current table: a sort proxy over the tab's source model,
    /// which carries the "ModelType" property; null when the pane shows no table.
    virtual QAbstractItemModel* currentModel(int pane) const = 0;
    /// 0 or 1; any other value when no pane is active.
    virtual int activePanel() const = 0;

    /// The registered pane controller; null before one exists.
    static PaneControl* instance();
    static void setInstance(PaneControl* control);
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
