#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// The "Advanced" page of the settings window: the network speed limit (remembered, it
/// takes effect after a restart) and folder-size requests (stored at once).
class Advanced : public QWidget
{
    Q_OBJECT

public:
    explicit Advanced(QWidget* parent);
    ~Advanced() override;

    /// KByte/s as text; empty for no limit.
    const QString& pendingMaxSpeed() const;
    /// Whether the chosen limit differs from the stored one.
    bool isMaxSpeedChanged() const;

    /// The speeds the combo box offers, in KByte/s.
    static const QStringList& speedValues();
    /// The pattern a typed speed must match: 1 to 999999 without a leading zero.
    static const QString SpeedPattern;

signals:
    void saveSettings();

public slots:
    void loadSettings();
    void onSaveSettings();

private:
    bool m_speedChanged = false;
    QCheckBox* m_maxSpeedEnabled = nullptr;
    QComboBox* m_maxSpeed = nullptr;
    QCheckBox* m_requestSize = nullptr;
    QLabel* m_requestSizeIcon = nullptr;
    QLabel* m_restartNote = nullptr;
    QLabel* m_restartIcon = nullptr;
    QString m_pendingMaxSpeed;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
