#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Decides, whenever a pane becomes active or its contents or selection change, which
/// file actions fit the active pane as source and the other pane as target, and says so
/// by signals; routes the toolbar's navigation to the active pane. GUI thread only.
class Controller : public QObject
{
    Q_OBJECT

public:
    /// Made on first use; the pane controller must exist by then.
    static Controller* instance();

public slots:
    void checkData();

signals:
    void isCopyReady(bool ready);
    void isDeleteReady(bool ready);
    void isNewFolderReady(bool ready);
    void isCreateUrlReady(bool ready);
    void isNavigation(bool enabled, int direction);
    void onNavigation(int direction);
    void currentPanelChanged(int pane);
    void sendSearchData(QString text);
    void isSearchEnabled(bool enabled);

private:
    Controller();

    // Step of the check for the active pane; false when the check ends there.
    bool evaluateSource(QObject* model, int kind, int otherKind);
    bool evaluateTarget(QObject* model, int kind);

    QVector<QPointer<QObject>> m_panels;
    QString m_activePath;
    QString m_otherPath;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
