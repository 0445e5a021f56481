#pragma once

#include <QUuid>
#include <QWidget>

#include <memory>

class QComboBox;

namespace NRQ {
namespace Skovel {

namespace Models {
class ComboBoxModel;
}

namespace GUI {

/// The drop-down list above a pane's tabs: every volume and account, the pick reported as
/// (kind, id). It keeps showing the pane's location while the list changes and moves the
/// pane to the root volume when the volume it shows is unmounted.
class ComboBoxWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ComboBoxWidget(QWidget* parent = nullptr);
    ~ComboBoxWidget() override;

    /// Shows the location with this id; a null id is ignored.
    void setCurrentId(const QUuid& id);

    QComboBox* comboBox() const;
    Models::ComboBoxModel* model() const;

signals:
    /// Kind 1 a volume, 2 an account, and its id.
    void activatedRow(int kind, QUuid id);

private slots:
    void onActivated(int row);
    void currentIndexChanged(const QModelIndex& parent, int first, int last);
    void rowRemove(const QModelIndex& parent, int first, int last);
    void onUnmounted(QUuid id, QUuid rootId);
    void onSetCurrentIndex();
    void beforeRemove(const QModelIndex& parent, int first, int last);

private:
    QUuid m_currentId;
    QComboBox* m_comboBox = nullptr;
    std::unique_ptr<Models::ComboBoxModel> m_model;
    // The rows going are accounts: only then does the pane open what is current afterwards.
    bool m_accountsRemoved = false;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
