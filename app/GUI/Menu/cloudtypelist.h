#pragma once

#include "Foundation/cloudtype.h"

#include <QMenu>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Menu {

/// The provider list from which the user picks the kind of account to add: one entry for
/// each provider that has account dialogs.
class CloudTypeList : public QMenu
{
    Q_OBJECT

public:
    static CloudTypeList* instance();

    explicit CloudTypeList(QWidget* parent);

    /// Adds the provider entries.
    void build();

    /// The provider type an entry's text names; 0 for a text that names none.
    static Cloud::Type typeOfText(const QString& text);

public slots:
    void onSelectedCloudType();

signals:
    void selectedCloudType(NRQ::Cloud::Type type);
};

} // namespace Menu
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
