#pragma once

#include <QTextEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// A multi-line plain-text field that keeps at most limit() characters and reports the
/// length after every change.
class TextEditInputLimit : public QTextEdit
{
    Q_OBJECT

public:
    TextEditInputLimit(int limit, QWidget* parent);

    void setLimit(int limit);
    int limit() const;

signals:
    void numberOfCharactersChanged(int number);

private slots:
    /// Trims what goes over the limit, then reports the length.
    void onTextChanged();

private:
    int m_limit;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
