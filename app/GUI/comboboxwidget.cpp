/*
 * Keeps a drop-down list in step with a model whose column 0 carries a row's id, and its kind
 * under Qt::UserRole, while column 1 is displayed. A user's pick goes out through onActivated as
 * activatedRow. The id given to setCurrentId is remembered, and the model's insert and sort
 * signals apply it again, so the shown location survives a rebuilt list. Removal takes two steps:
 * beforeRemove notes the kind while the rows still exist, and rowRemove acts on it afterwards.
 */
#include "GUI/comboboxwidget.h"

#include "Models/comboboxmodel.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

constexpr int AccountKind = 2;

} // namespace

ComboBoxWidget::ComboBoxWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_comboBox = new QComboBox(this);
    m_comboBox->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::ComboBox));
    auto* filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    layout->addWidget(m_comboBox, 0);
    layout->addWidget(filler, 0);

    m_model.reset(new Models::ComboBoxModel);
    m_comboBox->setModel(m_model.get());
    m_comboBox->setModelColumn(1);

    // QComboBox emits activated for user picks only, so the setCurrentIndex call in setCurrentId
    // reports nothing.
    connect(m_comboBox, SIGNAL(activated(int)), this, SLOT(onActivated(int)));
    connect(m_model.get(), SIGNAL(rowsInserted(QModelIndex, int, int)), this,
            SLOT(currentIndexChanged(QModelIndex, int, int)));
    connect(m_model.get(), SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)), this,
            SLOT(beforeRemove(QModelIndex, int, int)));
    connect(m_model.get(), SIGNAL(rowsRemoved(QModelIndex, int, int)), this, SLOT(rowRemove(QModelIndex, int, int)));
    connect(m_model.get(), SIGNAL(unmounted(QUuid, QUuid)), this, SLOT(onUnmounted(QUuid, QUuid)));
    connect(m_model.get(), SIGNAL(sorting()), this, SLOT(onSetCurrentIndex()));
}

// Members die before the QWidget base deletes its children, so without the explicit delete the
// model would go first.
ComboBoxWidget::~ComboBoxWidget()
{
    // The box goes before the model it shows.
    delete m_comboBox;
}

QComboBox* ComboBoxWidget::comboBox() const
{
    return m_comboBox;
}

Models::ComboBoxModel* ComboBoxWidget::model() const
{
    return m_model.get();
}

void ComboBoxWidget::setCurrentId(const QUuid& id)
{
    if (id.isNull())
        return;
    // Stored even if no row matches yet: the next insertion or sort searches for it again.
    m_currentId = id;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->index(row, 0).data().toUuid() == id) {
            m_comboBox->setCurrentIndex(row);
            update(visibleRegion());
            return;
        }
    }
}

void ComboBoxWidget::onActivated(int row)
{
    const int kind = m_model->index(row, 0).data(Qt::UserRole).toInt();
    const QUuid id = m_model->index(row, 0).data().toUuid();
    emit activatedRow(kind, id);
}

void ComboBoxWidget::currentIndexChanged(const QModelIndex&, int, int)
{
    setCurrentId(m_currentId);
}

void ComboBoxWidget::onSetCurrentIndex()
{
    setCurrentId(m_currentId);
}

void ComboBoxWidget::beforeRemove(const QModelIndex&, int first, int)
{
    // Only the first row going is tested, and its kind stands for the whole range.
    m_accountsRemoved = m_model->index(first, 0).data(Qt::UserRole).toInt() == AccountKind;
}

void ComboBoxWidget::rowRemove(const QModelIndex&, int, int)
{
    // A volume list being rebuilt comes back at once; the insertion re-selects the location.
    if (!m_accountsRemoved)
        return;
    m_accountsRemoved = false;
    emit m_comboBox->activated(m_comboBox->currentIndex());
}

void ComboBoxWidget::onUnmounted(QUuid id, QUuid rootId)
{
    if (id != m_currentId)
        return;
    // Selecting by code emits nothing, so onActivated is called by hand, and only after the
    // selection has moved, since it reads the current row.
    setCurrentId(rootId);
    onActivated(m_comboBox->currentIndex());
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
