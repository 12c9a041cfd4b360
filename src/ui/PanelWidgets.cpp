/*
 * Draws a percentage as a filling disc, repainted when the value changes, and turns double clicks
 * on a watched widget into calls of a handler.
 */
#include "ui/PanelWidgets.h"

#include <QEvent>
#include <QPainter>

void GaugeWidget::SetPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == percent_) return;
    percent_ = percent;
    update();
}

void GaugeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height()) - 2;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(circle);
    p.setBrush(QColor(0, 128, 255));
    // Qt counts pie angles in sixteenths of a degree: 90 * 16 is twelve o'clock and a negative
    // span runs clockwise, so 25 percent spans -1440. A full disc is drawn as an ellipse, without
    // the pie's edge line.
    if (percent_ >= 100)
        p.drawEllipse(circle);
    else if (percent_ > 0)
        p.drawPie(circle, 90 * 16, -percent_ * 360 * 16 / 100);
    p.setPen(percent_ > 55 ? Qt::white : Qt::black);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.drawText(circle, Qt::AlignCenter, QString::number(percent_) + "%");
}

DoubleClickFilter::DoubleClickFilter(QWidget* watched, std::function<void()> handler)
    : QObject(watched), handler_(std::move(handler)) {
    watched->installEventFilter(this);
}

bool DoubleClickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && handler_) {
        handler_();
        // True stops the event here, so the widget does not see it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
