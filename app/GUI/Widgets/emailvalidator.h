#pragma once

#include <QValidator>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// Checks an e-mail address as it is typed; the text is trimmed and made lower case first.
class EmailValidator : public QValidator
{
    Q_OBJECT

public:
    explicit EmailValidator(QObject* parent);

    /// Acceptable for a complete address, Intermediate for the start of one, else Invalid.
    State validate(QString& input, int& pos) const override;
    /// Trims the text and makes it lower case.
    void fixup(QString& input) const override;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
