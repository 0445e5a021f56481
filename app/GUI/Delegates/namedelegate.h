#pragma once

#include <QStyledItemDelegate>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

/// The name column of a pane tab: the in-place rename editor. The model's setData does
/// the rename and reports failures; this delegate checks nothing.
class NameDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit NameDelegate(QObject* parent = nullptr);
    ~NameDelegate() override;

    /// Whether a rename editor is open.
    bool isEditing() const;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // Set by const overrides, so mutable.
    mutable bool m_editing = false;
};

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
