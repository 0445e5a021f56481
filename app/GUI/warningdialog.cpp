#include "GUI/warningdialog.h"

#include "Core/editioninfo.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// The order of the buttons, which the Tab key walks.
const QMessageBox::StandardButton answers[] = {QMessageBox::Yes, QMessageBox::YesToAll, QMessageBox::No,
                                               QMessageBox::NoToAll};

} // namespace

WarningDialog::WarningDialog(const QString& text, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowFlags(windowFlags() | Qt::Sheet);
    setIcon(QMessageBox::Warning);
    setWindowTitle(Core::EditionInfo().displayName());
    setText(text);
    setStandardButtons(QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll);
    // The transfer side compares the answer with the standard buttons, so only the texts change.
    button(QMessageBox::Yes)->setText(QStringLiteral("Replace"));
    button(QMessageBox::YesToAll)->setText(QStringLiteral("Replace All"));
    button(QMessageBox::No)->setText(QStringLiteral("Skip"));
    button(QMessageBox::NoToAll)->setText(QStringLiteral("Skip All"));
    button(QMessageBox::Yes)->setFocus(Qt::OtherFocusReason);
}

void WarningDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab) {
        const int count = int(sizeof(answers) / sizeof(answers[0]));
        for (int i = 0; i < count; ++i) {
            QAbstractButton* current = button(answers[i]);
            if (!current->hasFocus())
                continue;
            current->clearFocus();
            button(answers[(i + 1) % count])->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
    QMessageBox::keyPressEvent(event);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
