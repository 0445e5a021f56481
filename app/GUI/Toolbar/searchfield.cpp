/*
 * Turns the raw QLineEdit signals into an edit session: m_editing is set by the first keystroke
 * and cleared by Return or by leaving the field. The two icon actions inside the line report their
 * clicks through searchClicked() and clearClicked().
 */
#include "GUI/Toolbar/searchfield.h"

#include <QAction>
#include <QStyle>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

SearchField::SearchField(QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("searchField"));
    setPlaceholderText(QObject::tr("Search"));
    m_search = addAction(QIcon::fromTheme(QStringLiteral("edit-find"),
                                          style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                         QLineEdit::LeadingPosition);
    m_search->setObjectName(QStringLiteral("searchAction"));
    m_clear = addAction(QIcon::fromTheme(QStringLiteral("edit-clear"),
                                         style()->standardIcon(QStyle::SP_LineEditClearButton)),
                        QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("clearAction"));
    m_clear->setVisible(false);

    connect(m_search, &QAction::triggered, this, &SearchField::searchClicked);
    connect(m_clear, &QAction::triggered, this, [this] {
        // setText() emits textChanged but not textEdited, so clearing hides the button without
        // textChangedByUser(); listeners learn of it from clearClicked().
        setText(QString());
        emit clearClicked();
    });
    // textChanged also fires for text set by the program, so the clear button follows the content
    // whatever its source.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_clear->setVisible(!text.isEmpty()); });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_editing) {
            m_editing = true;
            emit editingBegan();
        }
        emit textChangedByUser(text);
    });
    // Return comes before editingFinished; leaving the field gives editingFinished alone.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        // Resetting the flag first makes the editingFinished that follows Return do nothing, so
        // one edit gives one editingEnded(). Return without a preceding edit still emits
        // editingEnded(true).
        m_editing = false;
        emit editingEnded(true);
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // Leaving the field without having typed anything ends no edit and reports nothing.
        if (!m_editing)
            return;
        m_editing = false;
        emit editingEnded(false);
    });
}

QAction* SearchField::searchAction() const
{
    return m_search;
}

QAction* SearchField::clearAction() const
{
    return m_clear;
}

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
