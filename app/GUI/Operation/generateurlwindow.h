#pragma once

#include "GUI/Operation/operationwindowbase.h"

#include <QDateTime>

class QCheckBox;
class QDateTimeEdit;
class QPlainTextEdit;
class QProgressBar;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

/// Makes time-limited links to the objects selected in the active account pane: asks,
/// lets the user pick an expiry within seven days, runs the generation on the global
/// thread pool while it shows its progress, then shows the links for copying. The links
/// are only shown and put on the clipboard, never logged.
class GenerateUrlWindow : public OperationWindowBase
{
    Q_OBJECT

public:
    explicit GenerateUrlWindow(QWidget* parent);

signals:
    void signUrl(QDateTime expiry, Core::Operation::Data* data);

public slots:
    /// A progress text of the generation: "Listing files..." or an object's name.
    void updateData(QString text);

private slots:
    /// The generation has ended: shows its links, or a failure message and closes.
    void finished();
    void execOperation() override;
    void copyToClipboard();
    /// Sends a value outside the editor's range back to its maximum.
    void checkDateTime(QDateTime value);

private:
    QDateTimeEdit* m_dateTime;
    QPlainTextEdit* m_view = nullptr;
    QCheckBox* m_expire;
    QProgressBar* m_busy = nullptr;
};

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
