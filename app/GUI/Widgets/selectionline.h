#pragma once

#include <QWidget>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Widgets {

/// A section caption: a small label above a sunken horizontal line.
class SelectionLine : public QWidget
{
    Q_OBJECT

public:
    SelectionLine(const QString& caption, QWidget* parent);
    ~SelectionLine() override;
};

} // namespace Widgets
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
