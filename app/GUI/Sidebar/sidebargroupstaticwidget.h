#pragma once

#include "GUI/Sidebar/sidebargroupwidget.h"

#include <QVector>

class QPixmap;

namespace TKV {
namespace GUI {

class SidebarGroupItem;

/// A sidebar group of fixed rows, each a SidebarGroupItem.
class SidebarGroupStaticWidget : public SidebarGroupWidget
{
    Q_OBJECT

public:
    SidebarGroupStaticWidget(const QString& title, QWidget* parent);

    void insertItem(int index, const QPixmap& picture, const QString& text, const QVariant& identity);
    void removeItem(int index);
    void setItem(int index, const QPixmap& picture, const QString& text, const QVariant& identity);
    const QVector<SidebarGroupItem*>& items() const;

signals:
    void expanded(bool shown);
    void activated(QVariant identity);
    void globalActivated(QVariant identity);

public slots:
    void onShow(bool shown) override;
    void onGlobalActivated(QVariant identity) override;

private:
    QVector<SidebarGroupItem*> m_items;
};

} // namespace GUI
} // namespace TKV
