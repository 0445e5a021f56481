#pragma once

#include <QLabel>

namespace TKV {
namespace GUI {

/// A label that shortens its text to its width; the full text is its tooltip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr,
                Qt::WindowFlags flags = Qt::WindowFlags());

    /// Sets the text and the tooltip and elides to the current width.
    void setText(const QString& text);
    /// Recomputes the shown text for the width.
    void updateElidedText(int width);
    /// The text as painted.
    const QString& elidedText() const;

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Qt::TextElideMode m_mode = Qt::ElideRight;
    QString m_elided;
};

} // namespace GUI
} // namespace TKV
