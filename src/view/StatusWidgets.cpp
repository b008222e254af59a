#include "view/StatusWidgets.h"

#include <QPainter>

#include <algorithm>

MeterWidget::MeterWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(Width);
}

void MeterWidget::setValue(int value)
{
    value = std::clamp(value, 0, Segments);
    if (value == value_)
        return;
    value_ = value;
    update();
}

QColor MeterWidget::segmentColor(int segment, bool lit)
{
    static const QColor colours[Segments] = {QColor(63, 255, 63), QColor(255, 255, 63), QColor(255, 63, 63)};
    const QColor c = colours[std::clamp(segment, 0, Segments - 1)];
    return lit ? c : c.darker(400);
}

QSize MeterWidget::sizeHint() const
{
    return {Width, 16};
}

void MeterWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect area = rect().adjusted(1, 2, -1, -2);
    const int step = area.width() / Segments;
    for (int i = 0; i < Segments; ++i) {
        const QRect segment(area.left() + i * step, area.top(), step - 1, area.height());
        p.fillRect(segment, segmentColor(i, i < value_));
    }
}

SegmentedProgressBar::SegmentedProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
}

int SegmentedProgressBar::litSegments() const
{
    const qint64 span = qint64(maximum()) - minimum();
    if (span <= 0 || value() < minimum())
        return 0;
    return int(std::clamp<qint64>((qint64(value()) - minimum()) * Segments / span, 0, Segments));
}

void SegmentedProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().mid().color());
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect area = rect().adjusted(2, 2, -2, -2);
    const int lit = litSegments();
    for (int i = 0; i < lit; ++i) {
        // Spread the remainder so the segments fill the whole bar.
        const int left = area.left() + i * area.width() / Segments;
        const int right = area.left() + (i + 1) * area.width() / Segments - 1;
        p.fillRect(QRect(QPoint(left, area.top()), QPoint(right - 1, area.bottom())), segmentColor());
    }
}
