/*
 * Shows a count as a suffix on the title of the parent's top-level window. It remembers the plain
 * title and the last badge, so each update can tell its own suffix from a title set elsewhere.
 */
#include "GUI/Notification/notificationmac.h"

#include <QWidget>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Notification {

namespace {

QString badged(const QString& title, const QString& badge)
{
    return badge.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, badge);
}

} // namespace

NotificationMac::NotificationMac(QObject* parent)
    : QObject(parent)
{
    if (QWidget* target = window())
        m_baseTitle = target->windowTitle();
}

QString NotificationMac::baseTitle() const
{
    return m_baseTitle;
}

void NotificationMac::showNotifications(int count)
{
    // Zero and negative counts give an empty badge, which restores the plain title.
    setBadge(count < 1 ? QString() : QString::number(count, 10));
}

void NotificationMac::clearNotifications()
{
    setBadge(QString());
}

QWidget* NotificationMac::window() const
{
    // Null without a parent or when the parent is not a widget; setBadge() then does nothing.
    auto* widget = qobject_cast<QWidget*>(parent());
    return widget ? widget->window() : nullptr;
}

void NotificationMac::setBadge(const QString& badge)
{
    QWidget* target = window();
    if (!target)
        return;
    // The window may have been renamed since: keep what it shows without our badge.
    const QString shown = target->windowTitle();
    // With base "A" and badge "3", a shown "A (3)" keeps the base. A shown "B" becomes the new
    // base, so badge "4" gives "B (4)".
    if (shown != badged(m_baseTitle, m_badge))
        m_baseTitle = shown;
    m_badge = badge;
    target->setWindowTitle(badged(m_baseTitle, m_badge));
}

} // namespace Notification
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
