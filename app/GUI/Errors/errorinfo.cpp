/*
 * Shows an error message in a dialog whose details and diagnostic link stay hidden until asked
 * for. The constructor builds all widgets at once, and the details button only toggles visibility.
 * Activating the link calls a factory held in one function-level static that all boxes share, so
 * replacing it also affects boxes that are already open.
 */
#include "GUI/Errors/errorinfo.h"

#include <QCommonStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextEdit>
#include <QVBoxLayout>

// The diagnostic window belongs to the issue report; until it is part of the build the link
// opens nothing unless a factory is set.
#include "GUI/Settings/diagnostic.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Errors {

namespace {

QDialog* defaultDiagnosticWindow(QWidget* parent)
{
    return new Settings::Diagnostic(parent);
}

// Creates the factory on first use, so it is ready whenever setDiagnosticWindowFactory is called,
// even during static initialisation. The returned reference is what lets the setter replace it.
ErrorInfo::DiagnosticWindowFactory& diagnosticWindowFactory()
{
    static ErrorInfo::DiagnosticWindowFactory factory = defaultDiagnosticWindow;
    return factory;
}

} // namespace

ErrorInfo::ErrorInfo(const QString& message, const QString& details, QWidget* parent)
    : QDialog(parent)
    , m_details(details)
{
    setWindowTitle(QObject::tr("Vantix Skovel"));
    // Qt::Sheet makes the box a sheet of its parent window on macOS. The flags are set before the
    // box is shown because changing them hides a visible window.
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* layout = new QVBoxLayout(this);

    auto* messageRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // Qt's own critical icon, the same on every platform style.
    icon->setPixmap(QCommonStyle().standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    messageRow->addWidget(icon);
    auto* messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageRow->addWidget(messageLabel);
    messageRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Fixed));
    layout->addLayout(messageRow);

    auto* buttonRow = new QHBoxLayout;
    auto* detailsButton = new QPushButton(QObject::tr("Details >>"), this);
    detailsButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    buttonRow->addWidget(detailsButton);
    buttonRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* closeButton = new QPushButton(QObject::tr("Close"), this);
    closeButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    buttonRow->addWidget(closeButton);
    layout->addLayout(buttonRow);

    m_detailsView = new QTextEdit(this);
    m_detailsView->setReadOnly(true);
    m_detailsView->setPlainText(m_details);
    m_detailsView->setMaximumHeight(100);
    m_detailsView->hide();
    layout->addWidget(m_detailsView);

    // The href is only a token: the label does not open links itself, so a click just emits
    // linkActivated.
    m_link = new QLabel(QStringLiteral("<a href=open><small>%1</small></a>").arg(QObject::tr("View diagnostic information")),
                        this);
    m_link->setTextFormat(Qt::RichText);
    m_link->hide();
    layout->addWidget(m_link, 1);

    connect(closeButton, &QPushButton::clicked, this, &ErrorInfo::reject);
    connect(detailsButton, &QPushButton::clicked, this, &ErrorInfo::onShowDetails);
    connect(m_link, &QLabel::linkActivated, this, &ErrorInfo::onOpenDiagnosticWindow);
}

ErrorInfo::~ErrorInfo() = default;

void ErrorInfo::setDiagnosticWindowFactory(DiagnosticWindowFactory factory)
{
    // Storing an empty std::function would make the link's call throw std::bad_function_call.
    diagnosticWindowFactory() = factory ? std::move(factory) : DiagnosticWindowFactory(defaultDiagnosticWindow);
}

void ErrorInfo::onShowDetails()
{
    m_detailsShown = !m_detailsShown;
    m_link->setVisible(m_detailsShown);
    m_detailsView->setVisible(m_detailsShown);
    // Resizes after the visibility changes, so the box grows for the details and shrinks again
    // when they are hidden.
    adjustSize();
}

void ErrorInfo::onOpenDiagnosticWindow()
{
    QDialog* window = diagnosticWindowFactory()(this);
    // A factory may return null, and the link then does nothing.
    if (window)
        window->exec();
}

} // namespace Errors
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
