/*
 * Builds a waiting sheet with an animated wheel beside a grey label. It neither starts the loading
 * nor watches it, so the code that opens the sheet has to close it when the work ends.
 */
#include "GUI/Report/loadhistorydialog.h"

#include "Core/editioninfo.h"
#include "GUI/Widgets/progresswheel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Report {

LoadHistoryDialog::LoadHistoryDialog(QWidget* parent)
    : QDialog(parent, Qt::Sheet)
{
    setWindowTitle(Core::EditionInfo().displayName());
    auto* layout = new QHBoxLayout(this);
    auto* wheel = new ProgressWheel(this);
    wheel->animate(true);
    layout->addWidget(wheel);
    auto* label = new QLabel(tr("Loading history..."), this);
    label->setStyleSheet(QStringLiteral("QLabel {color: gray;}"));
    layout->addWidget(label);
}

LoadHistoryDialog::~LoadHistoryDialog() = default;

} // namespace Report
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
