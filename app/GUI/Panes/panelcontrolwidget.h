#pragma once

#include "Core/Operation/Panes/panecontrol.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

namespace NRQ {
namespace Skovel {
namespace GUI {

class PanelWidget;

/// The two-pane area of the main window: a splitter with pane 0 on the left and pane 1
/// on the right. It remembers the active pane, opens the sidebar's picks there, moves the
/// focus to the other pane on Tab and restores both panes' saved tabs once at start. The
/// operations reach the panes through it (it is the registered pane control).
class PanelControlWidget : public QWidget, public Core::Operation::PaneControl
{
    Q_OBJECT

public:
    explicit PanelControlWidget(QWidget* parent = nullptr);
    ~PanelControlWidget() override;

    /// The controller that registered itself last; null when none lives.
    static PanelControlWidget* instance();

    QVector<QPointer<PanelWidget>>& panels();
    int activePanel() const override;

    void openVolume(const QUuid& id);
    void openAccount(const QUuid& id);
    int currentModelType() const;
    QString currentPath() const;
    QVariantMap currentSettings() const;
    void focusPanel(int index);

    QVector<QPointer<QObject>> panes() const override;
    QAbstractItemModel* currentModel(int pane) const override;

public slots:
    void onPanelActive();
    void onFocusChanged();
    /// Restores the saved tabs of both panes; defaultId is the root volume.
    void setDefaultActiveMountPoint(QUuid defaultId);

signals:
    void componetstVisible(bool isVisible);

private:
    PanelWidget* active() const;
    void restorePane(PanelWidget* pane, int side, const QUuid& defaultId);

    int m_activePanel = 0;
    QVector<QPointer<PanelWidget>> m_panels;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
