#include "GUI/Widgets/texteditinputlimit.h"

#include <QTextCursor>

namespace NRQ {
namespace Skovel {
namespace GUI {

TextEditInputLimit::TextEditInputLimit(int limit, QWidget* parent)
    : QTextEdit(parent)
    , m_limit(limit)
{
    connect(this, &QTextEdit::textChanged, this, &TextEditInputLimit::onTextChanged);
}

void TextEditInputLimit::setLimit(int limit)
{
    m_limit = limit;
}

int TextEditInputLimit::limit() const
{
    return m_limit;
}

void TextEditInputLimit::onTextChanged()
{
    const QString text = toPlainText();
    const int excess = text.size() - m_limit;
    QTextCursor cursor = textCursor();
    if (excess == 1 && cursor.position() > 0) {
        // One character over: the one just typed, before the cursor.
        cursor.deletePreviousChar();
    } else if (excess >= 1) {
        // Plain text, so a description that looks like markup keeps its characters.
        setPlainText(text.left(m_limit));
        cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    emit numberOfCharactersChanged(toPlainText().size());
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
