#pragma once

#include "Foundation/cloudtype.h"

#include <QVariant>
#include <QWidget>

namespace TKV {
namespace GUI {

class SidebarGroupTitle;

/// One collapsible group of the sidebar: a header above content that a subclass supplies.
/// A pick is reported as activated(identity); globalActivated highlights an identity.
class SidebarGroupWidget : public QWidget
{
    Q_OBJECT

public:
    SidebarGroupWidget(const QString& title, QWidget* parent);

    SidebarGroupTitle* title() const;

signals:
    void expanded(bool shown);
    void activated(QVariant identity);
    void globalActivated(QVariant identity);
    void buttonClicked(NRQ::Cloud::Type type);

public slots:
    virtual void onShow(bool shown) = 0;
    virtual void onGlobalActivated(QVariant identity) = 0;

protected:
    SidebarGroupTitle* m_title = nullptr;
};

} // namespace GUI
} // namespace TKV
