#pragma once

#include "GUI/Queue/queuerowspeed.h"

#include <QPoint>
#include <QStyledItemDelegate>
#include <QUuid>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

/// Paints a transfer-queue row (icon, name, progress bar, status line with speed, cancel
/// and resume buttons, separator) and answers the clicks on its buttons: cancel asks the
/// queue to remove the row, resume continues an interrupted upload.
class QueueDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    /// Sees every part widget just before it is rendered, with its top-left point (tests).
    using PartObserver = std::function<void(const QWidget* part, const QPoint& at)>;

    explicit QueueDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// Replaces the clock the rows' speed is measured on (milliseconds; tests).
    void setClock(Queue::QueueRowSpeed::Clock clock);
    void setPartObserver(PartObserver observer);

    /// The progress text of a row: "done/total | speed: speed/s" with sizes in the file
    /// size format and a decimal point.
    static QString progressText(quint64 done, quint64 total, quint64 speed);

public slots:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

signals:
    void removeItem(QUuid globalId);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    void render(QPainter* painter, QWidget* part, const QPoint& at) const;

    // Top-left corners of the buttons as last painted; the same x for every row.
    mutable QPoint m_cancelPoint;
    mutable QPoint m_resumePoint;
    mutable Queue::QueueRowSpeed m_speed;
    PartObserver m_partObserver;
};

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
