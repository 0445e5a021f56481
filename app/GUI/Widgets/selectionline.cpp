/*
 * Stacks a caption label and a sunken rule in one column without margins; everything is built in
 * the constructor and the children belong to the widget.
 */
#include "GUI/Widgets/selectionline.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Widgets {

SelectionLine::SelectionLine(const QString& caption, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(caption, this);
    QFont font = label->font();
    // This changes a copy, so setFont() must follow; a label font of 9 points gives a caption of
    // 8.
    font.setPointSize(font.pointSize() - 1);
    label->setFont(font);
    layout->addWidget(label);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
}

SelectionLine::~SelectionLine() = default;

} // namespace Widgets
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
