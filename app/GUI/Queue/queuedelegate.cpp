/*
 * Draws a transfer-queue row by building short-lived Qt widgets, rendering each into the view's
 * painter, and then letting the styled delegate add the icon and name. The row's state comes from
 * model roles, QueueRowLayout places the parts, and QueueRowSpeed turns the bytes done into a
 * speed at paint time. Painting also stores the button corners that editorEvent later tests mouse
 * positions against. Clicks end in the queue manager, either by a direct call or through the
 * removeItem signal.
 */
#include "GUI/Queue/queuedelegate.h"

#include "Core/Operation/queueoperationmanager.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Platform/controltint.h"
#include "GUI/Queue/queuerowlayout.h"
#include "GUI/iconmanager.h"
#include "GUI/iconprovider.h"
#include "Models/queuemodel.h"

#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Delegates {

using Core::Operation::QueueOperationManager;
using Queue::QueueRowLayout;

namespace {

constexpr int NameFontPointSize = 13;

// The result is markup, so the label that shows it must be set to rich text.
QString smallText(const QString& text)
{
    return QStringLiteral("<span style = 'font-size: 11px;'>%1</span>").arg(text);
}

// The file size text with a decimal point.
QString bytesText(quint64 bytes)
{
    return SizeDelegate::sizeText(1, static_cast<double>(bytes)).replace(QLatin1Char(','), QLatin1Char('.'));
}

// editorEvent casts to QMouseEvent on the strength of this answer, so list only types that Qt
// delivers as that class.
bool isMouseEvent(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

} // namespace

QueueDelegate::QueueDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// The speed samples are dropped along with the old clock, so every row starts again at speed 0.
void QueueDelegate::setClock(Queue::QueueRowSpeed::Clock clock)
{
    m_speed.setClock(std::move(clock));
}

void QueueDelegate::setPartObserver(PartObserver observer)
{
    m_partObserver = std::move(observer);
}

QString QueueDelegate::progressText(quint64 done, quint64 total, quint64 speed)
{
    QString speedText = bytesText(speed);
    // An empty size text would leave "speed: /s" on the line.
    if (speedText.isEmpty())
        speedText = QStringLiteral("0.0 bytes");
    return smallText(QStringLiteral("%1/%2 | speed: %3/s").arg(bytesText(done), bytesText(total), speedText));
}

void QueueDelegate::render(QPainter* painter, QWidget* part, const QPoint& at) const
{
    if (m_partObserver)
        m_partObserver(part, at);
    painter->save();
    // The origin moves to the part's corner and the part is rendered at offset zero. The save and
    // restore around it bring the next part back to the view's coordinates.
    painter->translate(at);
    part->render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter->restore();
}

void QueueDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QueueRowLayout layout(option.rect);
    const quint64 total = index.data(Qt::DisplayPropertyRole).value<quint64>();
    const quint64 done = index.data(Qt::EditRole).value<quint64>();
    // Progress in thousandths: 250 of 2000 bytes gives 125. An unknown total of 0 counts as no
    // progress, which also avoids dividing by zero.
    const quint64 fraction = total == 0 ? 0 : done * 1000 / total;
    const QUuid globalId = index.data(Qt::UserRole).toUuid();
    const bool cancelled = index.data(Qt::WhatsThisRole).toBool();
    const bool interrupted = index.data(Qt::WhatsThisPropertyRole).toBool();
    // Taken on every paint, whatever the row goes on to show, because the paints are what feed the
    // speed measurement.
    const quint64 speed = m_speed.speed(globalId, done);

    if (!interrupted) {
        QProgressBar bar;
        bar.setFixedSize(layout.barWidth(), QueueRowLayout::BarHeight);
        // The range matches the thousandths in fraction, which passes 1000 when more bytes are
        // done than the total says.
        bar.setRange(0, 1000);
        // A value out of range leaves the bar empty.
        if (fraction <= 1000)
            bar.setValue(static_cast<int>(fraction));
        bar.setTextVisible(false);
        // A row that is not running keeps the transparent chunk, so only the bar's border shows.
        QString chunk = QStringLiteral("transparent");
        if (QueueOperationManager::instance()->isRunning(globalId))
            chunk = cancelled ? QColor(Qt::lightGray).name() : MAC::controlTintColorName();
        bar.setStyleSheet(QStringLiteral("QProgressBar {background-color: transparent; border: 1px solid lightGray; "
                                         "border-radius: 4px}QProgressBar::chunk {background-color: %1; "
                                         "border-radius: 2px}")
                              .arg(chunk));
        render(painter, &bar, layout.barPoint());
    }

    if (!cancelled) {
        QToolButton cancel;
        // The button is just a picture that is gone after this block; editorEvent answers the
        // clicks on it.
        cancel.setEnabled(false);
        cancel.setFixedSize(QueueRowLayout::ButtonSize, QueueRowLayout::ButtonSize);
        cancel.setIcon(TKV::GUI::IconManager::icon(TKV::GUI::IconManager::CancelButton, 0));
        cancel.setStyleSheet(tr("QToolButton {background-color: transparent; border: none;}"));
        // Kept for editorEvent, which reads only the x of this point and checks y against the row
        // it is given.
        m_cancelPoint = layout.cancelPoint();
        render(painter, &cancel, m_cancelPoint);
    }

    if (interrupted) {
        QToolButton resume;
        resume.setEnabled(false);
        resume.setFixedSize(QueueRowLayout::ButtonSize, QueueRowLayout::ButtonSize);
        resume.setIcon(IconProvider().icon(IconProvider::RefreshTemplate));
        resume.setStyleSheet(tr("QToolButton {background-color: transparent; border: none;}"));
        m_resumePoint = layout.resumePoint();
        render(painter, &resume, m_resumePoint);

        // initStyleOption blanks the text of an interrupted row, so its name is painted here.
        // Plain text keeps markup characters in a file name literal, and the name is cut in the
        // middle to half the row's width. The font is the one in the view's option, which has not
        // been through initStyleOption at this point.
        QLabel name;
        name.setTextFormat(Qt::PlainText);
        name.setFont(option.font);
        name.setText(option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                   option.rect.width() / 2));
        name.adjustSize();
        render(painter, &name, layout.namePoint());
    }

    // Interrupted wins over cancelled, and cancelled over progress. Less than a thousandth done
    // still reads "Wait": 999 of 1,000,000 bytes gives a fraction of 0.
    QString status;
    if (interrupted)
        status = smallText(tr("Upload canceled"));
    else if (fraction == 0 || cancelled)
        status = smallText(cancelled ? tr("Canceled") : tr("Wait"));
    else
        status = progressText(done, total, speed);
    QLabel line;
    line.setTextFormat(Qt::RichText);
    line.setStyleSheet(QStringLiteral("QLabel {color: gray;}"));
    line.setText(status);
    line.setFixedSize(layout.statusWidth(interrupted), line.fontMetrics().height());
    render(painter, &line, layout.statusPoint(interrupted));

    // The last row gets no separator, as the line is drawn below the row's own rectangle to part
    // it from the next.
    if (index.model() && index.row() != index.model()->rowCount(index.parent()) - 1) {
        QFrame separator;
        separator.setFrameShape(QFrame::HLine);
        separator.setLineWidth(2);
        separator.setFixedSize(layout.separatorWidth(), QueueRowLayout::SeparatorHeight);
        separator.setStyleSheet(QStringLiteral("QFrame {color: lightGray}"));
        render(painter, &separator, layout.separatorPoint());
    }

    // A cancelled row's icon and name are drawn disabled.
    QStyleOptionViewItem standard(option);
    // The assignment replaces all flags, State_Enabled included, and that is what makes the style
    // draw the row disabled.
    if (cancelled)
        standard.state = QStyle::State_Off;
    // The base class runs initStyleOption on its own copy of the option, so the adjustments made
    // there reach the icon and name but none of the parts painted above.
    QStyledItemDelegate::paint(painter, standard, index);
}

QSize QueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Unless the model supplies a size itself, the base class measures after initStyleOption, so
    // the doubled icon and the name's font size count towards the row height.
    return QStyledItemDelegate::sizeHint(option, index);
}

void QueueDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call must come first: it fills in font, icon size and text from the index, and the
    // lines below override them.
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    option->decorationSize *= 2;
    option->font.setPointSize(NameFontPointSize);
    // Rebuilt after the size change, since the elided text below is measured with these metrics.
    option->fontMetrics = QFontMetrics(option->font);
    option->rect.setBottom(option->rect.bottom() + 6);
    // Three quarters of the row, rounded up: a width of 290 gives 290 - 72 = 218.
    const int width = option->rect.width() - option->rect.width() / 4;
    // An interrupted row paints its name itself, in the upper part of the row.
    option->text = index.data(Qt::WhatsThisPropertyRole).toBool()
                       ? QString()
                       : option->fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width);
}

// Acts on any of the four mouse event types alike, so it relies on the view to hand over releases
// and nothing else, as ListView does; otherwise one click could cancel or resume twice.
bool QueueDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (!isMouseEvent(event))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QPoint at = static_cast<QMouseEvent*>(event)->localPos().toPoint();
    const QueueRowLayout layout(option.rect);
    const QUuid globalId = index.data(Qt::UserRole).toUuid();
    QueueOperationManager* queue = QueueOperationManager::instance();
    if (QueueRowLayout::inButtonColumn(at.x(), m_cancelPoint)) {
        if (!layout.inRowRange(at.y()))
            return false;
        // An item the manager finds is marked cancelled before the signal goes out, so receivers
        // already see the flag.
        if (Models::QueueModel::Item* row = queue->findItem(globalId)) {
            row->setCancelled(true);
            emit removeItem(globalId);
        } else {
            // Not an active row: an interrupted upload, dropped with its resume data.
            queue->removeInterruptedItem(globalId);
        }
        return false;
    }
    // The resume column runs through every row, but the button is painted only on interrupted
    // ones, hence the role check before continuing.
    if (QueueRowLayout::inButtonColumn(at.x(), m_resumePoint)) {
        if (layout.inRowRange(at.y()) && index.data(Qt::WhatsThisPropertyRole).toBool())
            queue->continueInterrupted(globalId);
        return false;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace Delegates
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
