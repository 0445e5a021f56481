/*
 * Sets up two panes side by side and routes requests to the one that counts as active. A pane's
 * meActive signal makes it the active one, and focusChanged hands the focus to its neighbour; both
 * slots write m_activePanel, which active() turns into a pane for the opening and query methods.
 * Panes are held as guarded pointers, so one that is gone reads as null and callers test for that.
 * restorePane() rebuilds the tabs of one side from the settings.
 */
#include "GUI/Panes/panelcontrolwidget.h"

#include "Core/Settings/settingsmanager.h"
#include "Core/accountmanager.h"
#include "Core/mountpointmanager.h"
#include "GUI/Panes/panelwidget.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

PanelControlWidget::PanelControlWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    layout->addWidget(splitter);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(0);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    splitter->setFrameShape(QFrame::NoFrame);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { border: 1px solid transparent;}"));
    m_panels.append(new PanelWidget(splitter));
    m_panels.append(new PanelWidget(splitter));
    for (int i = 0; i < m_panels.size(); ++i) {
        PanelWidget* pane = m_panels.at(i);
        // The pane reads this property back in saveTabs() to pick the side its tabs are stored
        // under, and restorePane() asks for the same number.
        pane->setProperty("panel", i);
        splitter->addWidget(pane);
        // String-based connections are matched by name at run time, so renaming one of these
        // signals or slots still compiles but breaks the link.
        connect(pane, SIGNAL(meActive()), this, SLOT(onPanelActive()));
        connect(pane, SIGNAL(focusChanged()), this, SLOT(onFocusChanged()));
        connect(this, SIGNAL(componetstVisible(bool)), pane, SLOT(setComboBoxVisible(bool)));
    }
    setInstance(this);
}

PanelControlWidget::~PanelControlWidget()
{
    // A widget made later may have registered itself in the meantime, and its registration must
    // survive the end of this one.
    if (Core::Operation::PaneControl::instance() == this)
        setInstance(nullptr);
}

PanelControlWidget* PanelControlWidget::instance()
{
    return dynamic_cast<PanelControlWidget*>(Core::Operation::PaneControl::instance());
}

QVector<QPointer<PanelWidget>>& PanelControlWidget::panels()
{
    return m_panels;
}

int PanelControlWidget::activePanel() const
{
    return m_activePanel;
}

PanelWidget* PanelControlWidget::active() const
{
    // value() gives an empty pointer for an index out of range, where at() would assert.
    return m_panels.value(m_activePanel).data();
}

void PanelControlWidget::openVolume(const QUuid& id)
{
    if (PanelWidget* pane = active()) {
        pane->openVolume(id, QString(), pane->currentIndex());
        pane->clearForwardHistory();
    }
}

void PanelControlWidget::openAccount(const QUuid& id)
{
    if (PanelWidget* pane = active()) {
        pane->openAccount(id, QString(), pane->currentIndex());
        pane->clearForwardHistory();
    }
}

int PanelControlWidget::currentModelType() const
{
    PanelWidget* pane = active();
    return pane ? pane->currentModelType() : 0;
}

QString PanelControlWidget::currentPath() const
{
    PanelWidget* pane = active();
    return pane ? pane->currentPath() : QStringLiteral("/");
}

QVariantMap PanelControlWidget::currentSettings() const
{
    PanelWidget* pane = active();
    return pane ? pane->currentSettings() : QVariantMap();
}

void PanelControlWidget::focusPanel(int index)
{
    PanelWidget* pane = m_panels.value(index).data();
    QTableView* table = pane ? pane->currentView() : nullptr;
    if (table && !table->hasFocus())
        table->setFocus(Qt::OtherFocusReason);
}

QVector<QPointer<QObject>> PanelControlWidget::panes() const
{
    QVector<QPointer<QObject>> objects;
    for (const QPointer<PanelWidget>& pane : m_panels)
        objects.append(pane.data());
    return objects;
}

QAbstractItemModel* PanelControlWidget::currentModel(int pane) const
{
    PanelWidget* widget = m_panels.value(pane).data();
    return widget ? widget->currentModel() : nullptr;
}

void PanelControlWidget::onPanelActive()
{
    for (int i = 0; i < m_panels.size(); ++i) {
        // sender() is set only while the slot runs through a signal; a direct call would match no
        // living pane.
        if (m_panels.at(i) == sender()) {
            m_activePanel = i;
            return;
        }
    }
}

void PanelControlWidget::onFocusChanged()
{
    if (PanelWidget* pane = active()) {
        if (QTableView* table = pane->currentView())
            table->clearFocus();
    }
    // With two panes this flips the index: 0 gives 1 - 0 = 1, and 1 gives 1 - 1 = 0.
    m_activePanel = m_activePanel > 0 ? m_activePanel - 1 : 1 - m_activePanel;
    if (PanelWidget* pane = active()) {
        if (QTableView* table = pane->currentView())
            table->setFocus(Qt::OtherFocusReason);
    }
}

void PanelControlWidget::setDefaultActiveMountPoint(QUuid defaultId)
{
    for (int side = 0; side < m_panels.size(); ++side) {
        if (PanelWidget* pane = m_panels.at(side))
            restorePane(pane, side, defaultId);
    }
}

void PanelControlWidget::restorePane(PanelWidget* pane, int side, const QUuid& defaultId)
{
    const QJsonArray records = Core::Settings::SettingsManager::instance().tabs(side);
    if (records.isEmpty()) {
        pane->openTab(defaultId, true, QString(), 0);
        return;
    }
    Core::AccountManager* store = Core::AccountManager::instance();
    const QPointer<Core::MountPointManager> watcher = Core::MountPointManager::instance();
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString path = record.value(QStringLiteral("PATH")).toString();
        const QString rootPath = record.value(QStringLiteral("ROOT_PATH")).toString();
        const QUuid id(record.value(QStringLiteral("ID")).toString());
        const int index = record.value(QStringLiteral("INDEX")).toInt();
        // The id decides first: a record whose id belongs to a known account reopens as an account
        // tab. Other records, those of a removed account included, fall through to the volumes.
        if (!id.isNull() && store && store->accounts().value(id)) {
            pane->openTab(id, false, path, index);
            continue;
        }
        const QMap<QUuid, QSharedPointer<Core::MountPoint>> volumes =
            watcher ? watcher->mountPoints() : QMap<QUuid, QSharedPointer<Core::MountPoint>>();
        // Without the default volume there is no fallback target. A record then opens a default
        // tab only while the pane is still initial and is skipped otherwise; its path is not used
        // either way.
        if (!volumes.contains(defaultId)) {
            if (pane->isInitial())
                pane->openTab(defaultId, true, QString(), index);
            continue;
        }
        QUuid found;
        for (auto it = volumes.cbegin(); it != volumes.cend(); ++it) {
            // A volume is recognised by its mount path, not by the saved id. With no match the
            // default volume takes the tab, still with the saved path.
            if (it.value() && it.value()->path() == rootPath)
                found = it.key();
        }
        pane->openTab(found.isNull() ? defaultId : found, true, path, index);
    }
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
