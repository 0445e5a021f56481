/*
 * Builds the page from the stored settings and then follows each edit. A change in any control
 * emits saveSettings, which runs onSaveSettings on the same object. That slot compares the chosen
 * limit with the stored one, shows or hides the restart note and keeps the choice in
 * m_pendingMaxSpeed. Only the folder-size switch is written to the settings here; the limit is
 * left for a caller to read through pendingMaxSpeed and isMaxSpeedChanged.
 */
#include "GUI/Settings/advanced.h"

#include "Core/Settings/settingsmanager.h"
#include "GUI/Widgets/selectionline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

namespace {

// The icon comes from the parent's style, so the parent must not be null; it also owns the label.
QLabel* iconLabel(QStyle::StandardPixmap kind, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(parent->style()->standardIcon(kind).pixmap(16, 16));
    return label;
}

Core::Settings::SettingsManager& settings()
{
    return Core::Settings::SettingsManager::instance();
}

} // namespace

// "45" and "999999" match, while "0", "045" and the seven-digit "1000000" do not.
const QString Advanced::SpeedPattern = QStringLiteral("^[1-9]\\d{0,5}$");

// The list is built on the first call and then shared, so the returned reference stays valid until
// the program ends.
const QStringList& Advanced::speedValues()
{
    static const QStringList values{QStringLiteral("10"),   QStringLiteral("25"),   QStringLiteral("40"),
                                    QStringLiteral("45"),   QStringLiteral("50"),   QStringLiteral("55"),
                                    QStringLiteral("60"),   QStringLiteral("75"),   QStringLiteral("100"),
                                    QStringLiteral("150"),  QStringLiteral("200"),  QStringLiteral("250"),
                                    QStringLiteral("500"),  QStringLiteral("750"),  QStringLiteral("1000"),
                                    QStringLiteral("5000"), QStringLiteral("10000")};
    return values;
}

Advanced::Advanced(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(tr("Advanced"));
    auto* outer = new QHBoxLayout(this);
    outer->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    outer->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    column->addWidget(new Widgets::SelectionLine(tr("Bandwidth"), this));
    column->addWidget(new QLabel(tr("When using cloud storage:"), this));

    auto* speedRow = new QHBoxLayout;
    speedRow->addSpacing(50);
    m_maxSpeedEnabled = new QCheckBox(tr("Max speed:"), this);
    m_maxSpeedEnabled->setObjectName(QStringLiteral("maxSpeedEnabled"));
    speedRow->addWidget(m_maxSpeedEnabled);
    m_maxSpeed = new QComboBox(this);
    m_maxSpeed->setObjectName(QStringLiteral("maxSpeed"));
    // The box must be editable before setValidator is called, because the validator is attached to
    // its line edit. Other speeds than the listed ones can then be typed.
    m_maxSpeed->setEditable(true);
    m_maxSpeed->setEnabled(false);
    m_maxSpeed->addItems(speedValues());
    m_maxSpeed->setValidator(new QRegularExpressionValidator(QRegularExpression(SpeedPattern), m_maxSpeed));
    speedRow->addWidget(m_maxSpeed);
    speedRow->addWidget(new QLabel(tr("KByte/s"), this));
    speedRow->addStretch();
    column->addLayout(speedRow);
    // Connected before loadSettings runs, so ticking the box for a stored limit also enables the
    // combo box, which starts disabled.
    connect(m_maxSpeedEnabled, &QCheckBox::toggled, m_maxSpeed, &QComboBox::setEnabled);

    auto* noteRow = new QHBoxLayout;
    m_restartIcon = iconLabel(QStyle::SP_MessageBoxWarning, this);
    m_restartIcon->setObjectName(QStringLiteral("restartIcon"));
    m_restartNote = new QLabel(
        QStringLiteral("<span style = 'font-size: 11px'>%1</span>").arg(tr("Bandwidth changes upon restart.")), this);
    m_restartNote->setObjectName(QStringLiteral("restartNote"));
    m_restartIcon->hide();
    m_restartNote->hide();
    noteRow->addWidget(m_restartIcon);
    noteRow->addWidget(m_restartNote, 1);
    column->addLayout(noteRow);

    column->addWidget(new Widgets::SelectionLine(tr("Cloud storage"), this));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addStretch();
    m_requestSize = new QCheckBox(tr("Request folder size"), this);
    m_requestSize->setObjectName(QStringLiteral("requestSize"));
    sizeRow->addWidget(m_requestSize);
    m_requestSizeIcon = iconLabel(QStyle::SP_MessageBoxWarning, this);
    m_requestSizeIcon->setToolTip(
        tr("The folder may contain numerous files the request \ncould lead to additional charges."));
    sizeRow->addWidget(m_requestSizeIcon);
    sizeRow->addStretch();
    column->addLayout(sizeRow);
    column->addStretch();

    m_pendingMaxSpeed = settings().maxSpeed();
    m_maxSpeedEnabled->setChecked(false);
    m_requestSize->setChecked(false);
    loadSettings();

    // These connections come after loadSettings on purpose. Otherwise ticking the speed box for a
    // stored limit would run onSaveSettings while the folder-size box is still unticked, storing
    // false before loadSettings has read the real value.
    connect(this, &Advanced::saveSettings, this, &Advanced::onSaveSettings);
    // Picking a listed speed can fire both this signal and editTextChanged. The second run only
    // repeats the same comparison with the same result.
    connect(m_maxSpeed, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Advanced::saveSettings);
    connect(m_maxSpeed, &QComboBox::editTextChanged, this, &Advanced::saveSettings);
    connect(m_maxSpeedEnabled, &QCheckBox::toggled, this, &Advanced::saveSettings);
    connect(m_requestSize, &QCheckBox::toggled, this, &Advanced::saveSettings);
}

Advanced::~Advanced() = default;

const QString& Advanced::pendingMaxSpeed() const
{
    return m_pendingMaxSpeed;
}

// Holds the result of the last onSaveSettings run, so it is false until a control has been
// changed.
bool Advanced::isMaxSpeedChanged() const
{
    return m_speedChanged;
}

// An empty stored speed means no limit. The combo box then keeps its text, which on a new page is
// the first listed speed, "10", shown disabled.
void Advanced::loadSettings()
{
    const QString stored = settings().maxSpeed();
    if (!stored.isEmpty()) {
        m_maxSpeedEnabled->setChecked(true);
        m_maxSpeed->setEditText(stored);
    } else {
        m_maxSpeedEnabled->setChecked(false);
    }
    if (settings().requestSize())
        m_requestSize->setChecked(true);
}

// With "100" stored, choosing "250" sets the changed flag and makes "250" pending; unticking the
// box also counts as a change and makes the pending text empty. Going back to "100" clears the
// flag and hides the note. With nothing stored, an unticked box is no change. The speeds are
// compared as text, not as numbers.
void Advanced::onSaveSettings()
{
    const QString stored = settings().maxSpeed();
    if (m_maxSpeedEnabled->isChecked())
        m_speedChanged = m_maxSpeed->currentText() != stored;
    else
        m_speedChanged = !stored.isEmpty();
    m_restartNote->setVisible(m_speedChanged);
    m_restartIcon->setVisible(m_speedChanged);
    m_pendingMaxSpeed = m_maxSpeedEnabled->isChecked() ? m_maxSpeed->currentText() : QString();
    settings().setRequestSize(m_requestSize->isChecked());
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
