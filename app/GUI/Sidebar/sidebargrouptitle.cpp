#include "GUI/Sidebar/sidebargrouptitle.h"

#include "Core/accountmanager.h"
#include "GUI/Sidebar/sidebarcolors.h"
#include "GUI/Sidebar/sidebarmenus.h"
#include "GUI/Widgets/progresswheel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSpacerItem>

namespace TKV {
namespace GUI {

using NRQ::Skovel::Core::AccountManager;

SidebarGroupTitle::SidebarGroupTitle(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(26);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    m_title = new QLabel(title, this);
    QFont titleFont = QApplication::font();
    titleFont.setPointSize(qMax(1, titleFont.pointSize() - 2));
    m_title->setFont(titleFont);

    m_button = new QLabel(this);
    m_button->setContextMenuPolicy(Qt::CustomContextMenu);
    m_button->hide();

    m_toggle = new QLabel(tr("Hide"), this);
    QFont toggleFont = m_toggle->font();
    toggleFont.setPixelSize(qMax(1, toggleFont.pointSize() - 2));
    m_toggle->setFont(toggleFont);
    m_toggle->hide();

    layout->addWidget(m_title);
    layout->addWidget(m_button);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(m_toggle);

    setSidebarColor(m_title, QPalette::WindowText, SidebarTitleTextColor);
    setSidebarColor(m_toggle, QPalette::WindowText, SidebarTitleTextColor);
    setSidebarBackground(this, SidebarBackgroundColor);

    m_toggle->installEventFilter(this);
    m_button->installEventFilter(this);
    setMouseTracking(true);

    connect(this, &SidebarGroupTitle::onButtonClicked, this, &SidebarGroupTitle::showMenu);
    connect(SidebarMenus::instance(), &SidebarMenus::selectedCloudType, this,
            &SidebarGroupTitle::onSelectedAccountType);
    if (AccountManager* store = AccountManager::instance()) {
        // Queued: the store finishes its own handling of the change first.
        connect(store, &AccountManager::add, this, &SidebarGroupTitle::changeButtonVisible, Qt::QueuedConnection);
        connect(store, &AccountManager::remove, this, &SidebarGroupTitle::changeButtonVisible,
                Qt::QueuedConnection);
    }
}

bool SidebarGroupTitle::storeIsEmpty() const
{
    AccountManager* store = AccountManager::instance();
    return !store || store->accounts().isEmpty();
}

void SidebarGroupTitle::setButton(const QPixmap& picture, bool enabled)
{
    m_buttonEnabled = enabled;
    m_button->setPixmap(picture);
    m_button->setVisible(enabled && storeIsEmpty());
}

void SidebarGroupTitle::setButtonEnabled(bool enabled)
{
    m_buttonEnabled = enabled;
    m_button->setVisible(enabled && m_shown);
}

void SidebarGroupTitle::createProgress()
{
    m_progress = new NRQ::Skovel::GUI::ProgressWheel(this);
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (box && box->count() >= 1)
        box->insertWidget(1, m_progress);
    m_progress->startAnimate();
}

bool SidebarGroupTitle::isShown() const
{
    return m_shown;
}

QLabel* SidebarGroupTitle::toggleLabel() const
{
    return m_toggle;
}

QLabel* SidebarGroupTitle::buttonLabel() const
{
    return m_button;
}

void SidebarGroupTitle::progress(bool running)
{
    if (!m_progress)
        return;
    if (running)
        m_progress->startAnimate();
    else
        m_progress->stopAnimate();
}

void SidebarGroupTitle::showMenu()
{
    // The provider list turns the pick into buttonClicked through onSelectedAccountType.
    if (SidebarMenus::instance()->showProviderList(m_button->mapToGlobal(m_button->rect().bottomLeft())))
        return;
    emit buttonClicked(NRQ::Cloud::TypePellox);
}

void SidebarGroupTitle::onSelectedAccountType(NRQ::Cloud::Type type)
{
    emit buttonClicked(type);
}

void SidebarGroupTitle::changeButtonVisible()
{
    if (m_buttonEnabled)
        m_button->setVisible(storeIsEmpty());
}

bool SidebarGroupTitle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && isEnabled()) {
        if (watched == m_toggle) {
            m_shown = !m_shown;
            m_toggle->setText(m_shown ? tr("Hide") : tr("Show"));
            emit show(m_shown);
        } else if (watched == m_button) {
            emit onButtonClicked();
        }
    }
    // Never consumed: both labels see their events too.
    return QWidget::eventFilter(watched, event);
}

void SidebarGroupTitle::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    m_toggle->show();
    if (m_buttonEnabled)
        m_button->show();
}

void SidebarGroupTitle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_toggle->hide();
    if (m_buttonEnabled)
        m_button->setVisible(storeIsEmpty());
}

} // namespace GUI
} // namespace TKV
