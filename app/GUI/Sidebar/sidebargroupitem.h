#pragma once

#include <QVariant>
#include <QWidget>

class QLabel;
class QPixmap;

namespace TKV {
namespace GUI {

class ElidedLabel;

/// One fixed row of a static sidebar group: a picture and a shortened text; a click
/// hands out the row's identity.
class SidebarGroupItem : public QWidget
{
    Q_OBJECT

public:
    SidebarGroupItem(const QPixmap& picture, const QString& text, const QVariant& identity,
                     QWidget* parent = nullptr);

    void setItem(const QPixmap& picture, const QString& text, const QVariant& identity);
    const QVariant& identity() const;
    ElidedLabel* textLabel() const;

signals:
    void clicked(QVariant identity);

public slots:
    /// Highlighted exactly when the value is this row's identity.
    void onActivate(QVariant identity);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QVariant m_identity;
    QLabel* m_picture = nullptr;
    ElidedLabel* m_text = nullptr;
};

} // namespace GUI
} // namespace TKV
