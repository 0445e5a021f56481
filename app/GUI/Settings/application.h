#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QSpinBox;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// The "Application" page of the settings window: transfer thread count, chunk size and
/// logging. The thread count is only remembered (it takes effect after a restart); the
/// other values are stored the moment they change.
class Application : public QWidget
{
    Q_OBJECT

public:
    explicit Application(QWidget* parent);
    ~Application() override;

    /// The thread count the user chose; equal to the one in force until changed.
    int pendingThreadCount() const;

private slots:
    void setThreadCount(int threadCount);
    void setChunkSize(int chunkSize);
    void setLogLevel(int logLevel);
    void setLogRotation(int logRotation);

private:
    QSpinBox* m_threadCount = nullptr;
    QSpinBox* m_chunkSize = nullptr;
    QComboBox* m_logLevel = nullptr;
    QSpinBox* m_rotation = nullptr;
    QLabel* m_rotationUnit = nullptr;
    QLabel* m_restartNote = nullptr;
    QLabel* m_restartIcon = nullptr;
    int m_pendingThreadCount = 0;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
