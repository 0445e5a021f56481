/*
 * Offers the cloud types as a menu and reports the chosen one through selectedCloudType. build
 * makes one action per table entry, in table order, and the slot finds the type from the text of
 * the action that fired. The text is therefore the key, and a changed entry may need a matching
 * change in typeOfText.
 */
#include "GUI/Menu/cloudtypelist.h"

#include "GUI/iconmanager.h"

#include <QAction>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Menu {

namespace {

struct Entry {
    const char* text;
    TKV::GUI::IconManager::Storage logo;
};

// The texts are matched to type names, so they are shown untranslated.
const Entry Entries[] = {{"Azure Blob", TKV::GUI::IconManager::Azure},
                         {"Pellox", TKV::GUI::IconManager::Pellox},
                         {"S3 Compatible", TKV::GUI::IconManager::S3Compatible},
                         {"Minio", TKV::GUI::IconManager::Minio},
                         {"BackBlaze B2", TKV::GUI::IconManager::Backblaze},
                         {"Amazon S3", TKV::GUI::IconManager::Amazon}};

} // namespace

CloudTypeList* CloudTypeList::instance()
{
    // Built on the first call, which has to come after the QApplication exists because a menu is a
    // widget.
    static CloudTypeList list(nullptr);
    return &list;
}

CloudTypeList::CloudTypeList(QWidget* parent)
    : QMenu(parent)
{
    build();
}

void CloudTypeList::build()
{
    for (const Entry& entry : Entries) {
        QAction* action = addAction(TKV::GUI::IconManager::icon(entry.logo, 0), QString::fromLatin1(entry.text));
        connect(action, SIGNAL(triggered(bool)), this, SLOT(onSelectedCloudType()));
    }
}

Cloud::Type CloudTypeList::typeOfText(const QString& text)
{
    QString name = text;
    // Menu texts with a space are reduced to the form looked up below: "Azure Blob" becomes
    // "AzureBlob" and "BackBlaze B2" becomes "BackBlaze".
    if (name == QLatin1String("Azure Blob") || name == QLatin1String("S3 Compatible")
        || name == QLatin1String("Amazon S3"))
        name.remove(QLatin1Char(' '));
    else if (name == QLatin1String("BackBlaze B2"))
        name = QStringLiteral("BackBlaze");
    for (auto it = Cloud::CloudTypeNames.cbegin(); it != Cloud::CloudTypeNames.cend(); ++it) {
        if (it.value() == name)
            return it.key();
    }
    return static_cast<Cloud::Type>(0);
}

void CloudTypeList::onSelectedCloudType()
{
    // sender() is set only while a signal is being delivered, so this slot is meant to run from an
    // action's triggered signal.
    const auto* action = qobject_cast<const QAction*>(sender());
    emit selectedCloudType(typeOfText(action ? action->text() : QString()));
}

} // namespace Menu
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
