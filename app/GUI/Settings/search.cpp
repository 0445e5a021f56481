/*
 * A settings page of two check boxes that has no save button: the constructor loads both values
 * from the shared SettingsManager, and from then on a change to either box goes straight back
 * through stateChange(). The boxes themselves hold the page's only state.
 */
#include "GUI/Settings/search.h"

#include "Core/Settings/settingsmanager.h"
#include "GUI/Widgets/selectionline.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

Search::Search(QWidget* parent)
    : QWidget(parent)
{
    using Core::Settings::SettingsManager;
    setWindowTitle(tr("Search"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new Widgets::SelectionLine(tr("General"), this));
    m_useCurrentDir = new QCheckBox(tr("Search in current directory"), this);
    m_useCurrentDir->setObjectName(QStringLiteral("useCurrentDir"));
    column->addWidget(m_useCurrentDir, 0, Qt::AlignHCenter);

    column->addWidget(new Widgets::SelectionLine(tr("Cloud storage"), this));
    auto* cacheRow = new QHBoxLayout;
    cacheRow->addStretch();
    m_useCache = new QCheckBox(tr("Cache search results"), this);
    m_useCache->setObjectName(QStringLiteral("useCache"));
    cacheRow->addWidget(m_useCache);
    auto* info = new QLabel(this);
    info->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    info->setToolTip(tr("Cache your search results to use them later and avoid listing directories again."));
    cacheRow->addWidget(info);
    cacheRow->addStretch();
    column->addLayout(cacheRow);
    column->addStretch();

    // Both boxes are filled before their signals are connected. Connected earlier, checking the
    // first box would run stateChange() while the second is still unchecked, and the stored cache
    // setting would be overwritten with false before it is read.
    m_useCurrentDir->setChecked(SettingsManager::instance().useCurrentDir());
    m_useCache->setChecked(SettingsManager::instance().useCache());
    connect(m_useCurrentDir, &QCheckBox::stateChanged, this, &Search::stateChange);
    connect(m_useCache, &QCheckBox::stateChanged, this, &Search::stateChange);
}

Search::~Search() = default;

void Search::stateChange(int state)
{
    Q_UNUSED(state)
    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    // Both values are written whichever box changed, so one slot serves the two signals and the
    // state argument is not needed.
    settings.setUseCache(m_useCache->isChecked());
    settings.setUseCurrentDir(m_useCurrentDir->isChecked());
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
