/*
 * Shows a success message in a small dialog, with an icon and text above a single button.
 * Everything is built in the constructor, and the button closes the dialog through reject, so exec
 * returns Rejected and callers cannot read the result as a confirmation.
 */
#include "GUI/Info/successifo.h"

#include "GUI/iconmanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Info {

SuccessIfo::SuccessIfo(const QString& message, QWidget* parent)
    : QDialog(parent)
    , m_message(message)
{
    setWindowTitle(QObject::tr("Vantix Skovel"));
    // Comes before the dialog is shown, as changing window flags hides a visible window.
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* layout = new QVBoxLayout(this);

    auto* messageRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Ok, TKV::GUI::IconManager::Size32)
                        .pixmap(32, 32));
    icon->setFixedSize(32, 32);
    messageRow->addWidget(icon);
    auto* messageLabel = new QLabel(m_message, this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageRow->addWidget(messageLabel);
    // Takes up the spare width so the icon and text stay together at one side.
    messageRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed));
    layout->addLayout(messageRow);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* okButton = new QPushButton(QObject::tr("Ok"), this);
    okButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    buttonRow->addWidget(okButton);
    layout->addLayout(buttonRow);

    // Needs the finished layout to compute the size.
    adjustSize();
    connect(okButton, &QPushButton::clicked, this, &SuccessIfo::reject);
}

} // namespace Info
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
