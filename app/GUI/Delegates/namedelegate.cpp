#include "GUI/Delegates/namedelegate.h"

#include <QFontMetrics>
#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

NameDelegate::NameDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    // Connected before any view's own handler, so the flag is down when the pane hears of
    // the closed editor. A cancelled rename (Escape) must not leave it up either.
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this]() { m_editing = false; });
}

NameDelegate::~NameDelegate() = default;

bool NameDelegate::isEditing() const
{
    return m_editing;
}

QWidget* NameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    m_editing = true;
    return new QLineEdit(parent);
}

void NameDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // A view also drops editors without closeEditor (model reset, row removed).
    m_editing = false;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void NameDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (!lineEdit) {
        return;
    }
    lineEdit->setText(index.model() ? index.data(Qt::DisplayRole).toString() : QString());
}

void NameDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (lineEdit && model) {
        model->setData(index, lineEdit->text(), Qt::EditRole);
    }
    m_editing = false;
}

void NameDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const int fontHeight = editor->fontMetrics().height();
    editor->setFixedHeight(fontHeight);
    // One line of text, centred in a taller row.
    QStyleOptionViewItem centred(option);
    centred.rect.setTop(option.rect.top() + (option.rect.height() - fontHeight) / 2);
    QStyledItemDelegate::updateEditorGeometry(editor, centred, index);
}

void NameDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // An item that can only be seen (a locked entry) is drawn grey, never selected.
    if (index.flags() == Qt::ItemFlags(Qt::ItemIsEnabled)) {
        option->state = QStyle::State_Off;
    }
}

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
