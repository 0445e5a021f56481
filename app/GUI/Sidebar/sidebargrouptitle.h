#pragma once

#include "Foundation/cloudtype.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPixmap;

namespace NRQ {
namespace Skovel {
namespace GUI {
class ProgressWheel;
}
} // namespace Skovel
} // namespace NRQ

namespace TKV {
namespace GUI {

/// The header of a sidebar group: its title, a "Hide"/"Show" toggle that collapses the
/// group, an optional add button and room for a busy indicator. The toggle and the button
/// show while the mouse is over the header; the button stays while no account is stored.
class SidebarGroupTitle : public QWidget
{
    Q_OBJECT

public:
    SidebarGroupTitle(const QString& title, QWidget* parent);

    /// Gives the header an add button with the picture.
    void setButton(const QPixmap& picture, bool enabled);
    void setButtonEnabled(bool enabled);
    /// Adds a running busy indicator right of the title.
    void createProgress();

    bool isShown() const;
    QLabel* toggleLabel() const;
    QLabel* buttonLabel() const;

signals:
    void show(bool shown);
    void onButtonClicked();
    void buttonClicked(NRQ::Cloud::Type type);

public slots:
    void progress(bool running);

private slots:
    void showMenu();
    void onSelectedAccountType(NRQ::Cloud::Type type);
    void changeButtonVisible();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool storeIsEmpty() const;

    QLabel* m_title = nullptr;
    QLabel* m_toggle = nullptr;
    QLabel* m_button = nullptr;
    QPointer<NRQ::Skovel::GUI::ProgressWheel> m_progress;
    bool m_shown = true;
    bool m_buttonEnabled = false;
};

} // namespace GUI
} // namespace TKV
