#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Notification {

/// The application's badge. Linux desktops have no dock tile to write on, so the count is
/// shown after the window's title, "Pellox Skovel (3)", and taken away at 0.
class NotificationMac : public QObject
{
    Q_OBJECT

public:
    /// The badge goes on the title of the parent's window (the parent is the main window).
    explicit NotificationMac(QObject* parent = nullptr);

    /// The title the window has without a badge.
    QString baseTitle() const;

public slots:
    void showNotifications(int count);
    void clearNotifications();

private:
    QWidget* window() const;
    void setBadge(const QString& badge);

    QString m_baseTitle;
    QString m_badge;
};

} // namespace Notification
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
