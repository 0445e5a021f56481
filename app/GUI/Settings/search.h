#pragma once

#include <QWidget>

class QCheckBox;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// The "Search" page of the settings window: search scope and result cache, stored at once.
class Search : public QWidget
{
    Q_OBJECT

public:
    explicit Search(QWidget* parent);
    ~Search() override;

private slots:
    void stateChange(int state);

private:
    QCheckBox* m_useCurrentDir = nullptr;
    QCheckBox* m_useCache = nullptr;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
