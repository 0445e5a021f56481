#pragma once

#include "Foundation/cloudtype.h"

#include <QUuid>

class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

namespace AccountBase {
class Add;
}

/// The way into the account dialogs: the Add or Edit dialog of a provider type, as a sheet
/// of its parent; null for a type that has no dialog.
class AccountDialogFactory
{
public:
    AccountDialogFactory() = default;

    AccountBase::Add* createAddDialog(Cloud::Type type, QWidget* parent);
    AccountBase::Add* createEditDialog(Cloud::Type type, const QUuid& accountId, QWidget* parent);
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
