/*
 * Maps a cloud type to its provider dialog and returns it through the common base class, so
 * callers need not know the concrete types. Adding and editing have separate switches over the
 * same six types; a new provider needs a case in both, or one of its dialogs comes back as null.
 * Each call builds a new dialog, which belongs to the parent when one is given.
 */
#include "GUI/Accounts/accountdialogfactory.h"

#include "GUI/Accounts/amazons3add.h"
#include "GUI/Accounts/amazons3edit.h"
#include "GUI/Accounts/azureadd.h"
#include "GUI/Accounts/azureedit.h"
#include "GUI/Accounts/backblazeadd.h"
#include "GUI/Accounts/backblazeedit.h"
#include "GUI/Accounts/minioadd.h"
#include "GUI/Accounts/minioedit.h"
#include "GUI/Accounts/pelloxadd.h"
#include "GUI/Accounts/pelloxedit.h"
#include "GUI/Accounts/s3compatibleadd.h"
#include "GUI/Accounts/s3compatibleedit.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

namespace {

// The flag is added to those the dialog already has. This happens before the dialog is shown,
// since changing window flags hides a visible widget.
AccountBase::Add* asSheet(AccountBase::Add* dialog)
{
    if (dialog)
        dialog->setWindowFlags(dialog->windowFlags() | Qt::Sheet);
    return dialog;
}

} // namespace

AccountBase::Add* AccountDialogFactory::createAddDialog(Cloud::Type type, QWidget* parent)
{
    switch (type) {
    case Cloud::TypeAmazonS3:
        return asSheet(new AccountAmazonS3::Add(parent));
    case Cloud::TypeAzureBlob:
        return asSheet(new Azure::Add(parent));
    case Cloud::TypeS3Compatible:
        return asSheet(new AccountS3Compatible::Add(parent));
    case Cloud::TypeMinio:
        return asSheet(new AccountMinio::Add(parent));
    case Cloud::TypePellox:
        return asSheet(new Pellox::Add(parent));
    case Cloud::TypeBackBlaze:
        return asSheet(new AccountBackBlaze::Add(parent));
    // A type without a dialog is an expected result here, so callers have to test for null before
    // they show anything.
    default:
        return nullptr;
    }
}

AccountBase::Add* AccountDialogFactory::createEditDialog(Cloud::Type type, const QUuid& accountId, QWidget* parent)
{
    switch (type) {
    case Cloud::TypeAmazonS3:
        return asSheet(new AccountAmazonS3::Edit(accountId, parent));
    case Cloud::TypeAzureBlob:
        return asSheet(new Azure::Edit(accountId, parent));
    case Cloud::TypeS3Compatible:
        return asSheet(new AccountS3Compatible::Edit(accountId, parent));
    case Cloud::TypeMinio:
        return asSheet(new AccountMinio::Edit(accountId, parent));
    case Cloud::TypePellox:
        return asSheet(new Pellox::Edit(accountId, parent));
    case Cloud::TypeBackBlaze:
        return asSheet(new AccountBackBlaze::Edit(accountId, parent));
    default:
        return nullptr;
    }
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
