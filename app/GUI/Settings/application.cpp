/*
 * Shows the current transfer and logging values and reacts to each edit through one slot per
 * control. Chunk size, log level and rotation go straight to SettingsManager, and a new log level
 * is applied to the running LogManager as well. The thread count is only compared with the one
 * TransferEngine is using and kept for pendingThreadCount. The constructor fills the controls
 * first and connects the slots last, so opening the page changes nothing.
 */
#include "GUI/Settings/application.h"

#include "Core/Settings/settingsmanager.h"
#include "Core/transferengine.h"
#include "GUI/Widgets/selectionline.h"
#include "Log/logmanager.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

namespace {

// The settings hold the chunk size in bytes, while the spin box counts in units of this size.
constexpr quint64 MiB = 1048576;

QLabel* rightAligned(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

Application::Application(QWidget* parent)
    : QWidget(parent)
{
    using Core::Settings::SettingsManager;
    SettingsManager& settings = SettingsManager::instance();
    setWindowTitle(tr("Application"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new Widgets::SelectionLine(tr("General"), this), 0, 0, 1, 3);
    grid->addWidget(rightAligned(tr("Max thread count:"), this), 1, 0);
    m_threadCount = new QSpinBox(this);
    m_threadCount->setObjectName(QStringLiteral("threadCount"));
    m_threadCount->setRange(1, 100);
    grid->addWidget(m_threadCount, 1, 1);

    grid->addWidget(rightAligned(tr("Chunk size:"), this), 2, 0);
    m_chunkSize = new QSpinBox(this);
    m_chunkSize->setObjectName(QStringLiteral("chunkSize"));
    m_chunkSize->setRange(5, 5120);
    grid->addWidget(m_chunkSize, 2, 1);
    grid->addWidget(new QLabel(tr("MB"), this), 2, 2);

    grid->addWidget(new Widgets::SelectionLine(tr("Logging"), this), 3, 0, 1, 3);
    grid->addWidget(rightAligned(tr("Mode:"), this), 4, 0);
    m_logLevel = new QComboBox(this);
    m_logLevel->setObjectName(QStringLiteral("logLevel"));
    grid->addWidget(m_logLevel, 4, 1);

    grid->addWidget(rightAligned(tr("Rotation:"), this), 5, 0);
    m_rotation = new QSpinBox(this);
    m_rotation->setObjectName(QStringLiteral("rotation"));
    m_rotation->setRange(1, 1000);
    grid->addWidget(m_rotation, 5, 1);
    m_rotationUnit = new QLabel(this);
    m_rotationUnit->setObjectName(QStringLiteral("rotationUnit"));
    grid->addWidget(m_rotationUnit, 5, 2);

    auto* noteRow = new QHBoxLayout;
    m_restartIcon = new QLabel(this);
    m_restartIcon->setObjectName(QStringLiteral("restartIcon"));
    m_restartIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    m_restartIcon->hide();
    m_restartNote = new QLabel(this);
    m_restartNote->setObjectName(QStringLiteral("restartNote"));
    noteRow->addWidget(m_restartIcon);
    noteRow->addWidget(m_restartNote);
    noteRow->addStretch();
    grid->addLayout(noteRow, 6, 0, 1, 3);

    // The starting value is the count the engine runs with, so the pending count equals it and no
    // restart note is needed yet.
    const int inForce = Core::TransferEngine::threadCount();
    m_threadCount->setValue(inForce);
    m_pendingThreadCount = inForce;
    // The division drops any remainder, and the spin box limits the result to 5 to 5120. Since
    // setChunkSize is not connected yet, a rounded or limited value is only displayed, not written
    // back.
    m_chunkSize->setValue(static_cast<int>(settings.chunkSize() / MiB));
    // QMap iterates in ascending key order, so the names appear by level. The row index is used as
    // the level itself, both just below and in setLogLevel, so the keys must run from 0 without
    // gaps.
    const QMap<int, QString>& names = settings.logLevelNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_logLevel->addItem(it.value());
    m_logLevel->setCurrentIndex(settings.logLevel());
    m_rotation->setValue(settings.logsRotateTimeOut());
    // The unit has to be set by hand here because setLogRotation runs only on later changes: 1
    // gives "day", 2 and above "days".
    m_rotationUnit->setText(m_rotation->value() < 2 ? tr("day") : tr("days"));

    // Connecting earlier would make the setup calls above store settings and reconfigure logging.
    connect(m_threadCount, QOverload<int>::of(&QSpinBox::valueChanged), this, &Application::setThreadCount);
    connect(m_chunkSize, QOverload<int>::of(&QSpinBox::valueChanged), this, &Application::setChunkSize);
    connect(m_logLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Application::setLogLevel);
    connect(m_rotation, QOverload<int>::of(&QSpinBox::valueChanged), this, &Application::setLogRotation);
}

Application::~Application() = default;

int Application::pendingThreadCount() const
{
    return m_pendingThreadCount;
}

// If the engine runs 10 threads, choosing 20 shows the note and going back to 10 removes it. The
// pending count is updated in both cases, so it always matches the last choice handled here.
void Application::setThreadCount(int threadCount)
{
    if (threadCount != Core::TransferEngine::threadCount()) {
        m_restartNote->setText(
            QStringLiteral("<span style = 'font-size: 11px'>%1</span>").arg(tr("Thread count changes upon restart")));
        m_restartIcon->show();
    } else {
        m_restartNote->clear();
        m_restartIcon->hide();
    }
    m_pendingThreadCount = threadCount;
}

// The product is computed in 64 bits because the upper end, 5120 times 1048576, is 5368709120 and
// does not fit in 32. The smallest choice, 5, stores 5242880.
void Application::setChunkSize(int chunkSize)
{
    Core::Settings::SettingsManager::instance().setChunkSize(static_cast<quint64>(chunkSize) * MiB);
}

// The cast takes the row index as the numeric value of LogLevel, so the order of the combo box
// must match that enumeration. The level is set before reconfigure is called, and then stored.
void Application::setLogLevel(int logLevel)
{
    NRQ::LogManager::instance().setLogLevel(static_cast<NRQ::LogManager::LogLevel>(logLevel));
    NRQ::LogManager::instance().reconfigure();
    Core::Settings::SettingsManager::instance().setLogLevel(logLevel);
}

void Application::setLogRotation(int logRotation)
{
    // The spin box already holds the new value when it emits valueChanged, so this agrees with the
    // argument.
    m_rotationUnit->setText(m_rotation->value() > 1 ? tr("days") : tr("day"));
    Core::Settings::SettingsManager::instance().setLogsRotateTimeOut(logRotation);
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
