// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/StatusWidgets.h"

#include "view/Accessibility.h"

#include <QStatusBar>

#include <QEvent>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

// Builds the indicators of the main window's status bar and paints those that Qt's style does not
// draw. addStatusPanes creates labels, meter and progress bar as children of the status bar and
// hands back pointers, so callers afterwards only set texts and values. The meter paints itself
// from its stored value, while the progress bar stays a QProgressBar whose paint events an event
// filter takes over. showProgressInSegments rounds a percentage before it reaches the bar, and
// litProgressSegments turns the bar's value into a segment count at paint time.
MeterWidget::MeterWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(Width);
    Accessibility::installInterfaces();
}

void MeterWidget::setValue(int value)
{
    // Clamped before the comparison, so going from 3 to 7 counts as no change and causes no
    // repaint.
    value = std::clamp(value, 0, Segments);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

QColor MeterWidget::segmentColor(int segment, bool lit)
{
    static const QColor colours[Segments]
        = { QColor(63, 255, 63), QColor(255, 255, 63), QColor(255, 63, 63) };
    // An index outside 0..2 takes the nearest end colour instead of reading past the array.
    const QColor c = colours[std::clamp(segment, 0, Segments - 1)];
    return lit ? c : QColor(c.darker(400).rgb()); // 8-bit channels, as painted
}

QSize MeterWidget::sizeHint() const
{
    return { Width, 16 };
}

void MeterWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect area = rect().adjusted(1, 2, -1, -2);
    // At the width of 24 the area is 22 pixels and the step 7: segments start at 1, 8 and 15, each
    // 6 wide, which leaves a one-pixel gap.
    const int step = area.width() / Segments;
    for (int i = 0; i < Segments; ++i) {
        const QRect segment(area.left() + i * step, area.top(), step - 1, area.height());
        p.fillRect(segment, segmentColor(i, i < m_value));
    }
}

namespace {

// Paints the bar in place of the style; an event filter keeps the bar a plain QProgressBar.
class SegmentPainter : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true ends the handling of the paint event, so the style's own bar is never drawn
    // over this one; other events pass through untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        // The cast holds because styleSegmentedProgressBar, which installs this filter, accepts
        // nothing but a QProgressBar.
        auto *bar = static_cast<QProgressBar *>(watched);
        QPainter p(bar);
        const QRect r = bar->rect();
        p.fillRect(r, bar->palette().base());
        p.setPen(bar->palette().mid().color());
        // drawRect with a one-pixel pen covers one pixel more than the given width and height,
        // hence the -1.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect area = r.adjusted(2, 2, -2, -2);
        const int lit = litProgressSegments(bar);
        for (int i = 0; i < lit; ++i) {
            // The remainder is spread so that ten segments fill the whole bar; one pixel gap.
            const int left = area.left() + i * area.width() / ProgressSegments;
            // A QRect made from two points includes both, hence -2. In a bar 80 wide the area is
            // 76: the first segment covers pixels 2 to 7 and the second starts at 9.
            const int right = area.left() + (i + 1) * area.width() / ProgressSegments - 2;
            p.fillRect(QRect(QPoint(left, area.top()), QPoint(right, area.bottom())), QColor(63, 63, 255));
        }
        return true;
    }
};

} // namespace

void styleSegmentedProgressBar(QProgressBar *bar)
{
    bar->setTextVisible(false);
    // The bar is the filter's parent and deletes it.
    bar->installEventFilter(new SegmentPainter(bar));
    bar->update();
}

void showProgressInSegments(QProgressBar *bar, int percent)
{
    const int step = 100 / ProgressSegments;
    // Rounds down, so 47 shows as 40 and 99 as 90; only 100 fills the bar. This relies on a range
    // of 0 to 100.
    const int shown = percent <= 0 ? 0 : percent / step * step;
    if (bar->value() != shown)
        bar->setValue(shown);
}

int litProgressSegments(const QProgressBar *bar)
{
    // Taken in 64 bits, since the span of two ints can overflow an int. An empty range, or a value
    // below the minimum as after reset(), lights nothing.
    const qint64 span = qint64(bar->maximum()) - bar->minimum();
    if (span <= 0 || bar->value() < bar->minimum())
        return 0;
    const qint64 done = qint64(bar->value()) - bar->minimum();
    return int(std::clamp<qint64>(done * ProgressSegments / span, 0, ProgressSegments));
}

void fitPaneWidth(QLabel *pane, int minimumWidth)
{
    const QMargins margins = pane->contentsMargins();
    // Measures the text the pane holds now, so call it after each setText; a shorter text lets the
    // pane shrink back to the minimum.
    const int needed = pane->fontMetrics().horizontalAdvance(pane->text()) + margins.left() + margins.right()
        + 2 * (pane->frameWidth() + pane->margin() + pane->fontMetrics().averageCharWidth());
    pane->setFixedWidth(std::max(minimumWidth, needed));
}

StatusPanes addStatusPanes(QStatusBar *bar)
{
    bar->setObjectName(u"statusBar"_s);
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(false);
    // A width of 0 leaves the pane's size to the layout.
    auto pane = [bar](const char *name, int width, Qt::Alignment align, const QString &hint) {
        auto *l = new QLabel(bar);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        if (width > 0)
            l->setFixedWidth(width);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setProperty("hint", hint);
        l->setAccessibleDescription(hint);
        return l;
    };
    StatusPanes p;
    p.hint = pane("hintPane", 191, Qt::AlignLeft, u"Сообщения пользователю"_s);
    bar->addWidget(p.hint);
    p.meter = new MeterWidget(bar);
    p.meter->setObjectName(u"meter"_s);
    p.meter->setFixedWidth(24);
    p.meter->setProperty("hint", u"Индикатор загрузки\n(критических действий)"_s);
    p.meter->setAccessibleDescription(u"Индикатор загрузки (критических действий)"_s);
    bar->addWidget(p.meter);
    p.timeout
        = pane("timeoutPane", 70, Qt::AlignHCenter, u"Время загрузки карточки\n(установленный таймаут)"_s);
    bar->addWidget(p.timeout);
    p.progress = new QProgressBar(bar);
    p.progress->setObjectName(u"progressBar"_s);
    p.progress->setFixedWidth(80);
    p.progress->setRange(0, 100);
    p.progress->setValue(0);
    styleSegmentedProgressBar(p.progress);
    p.progress->setProperty("hint", u"Индикатор хода процесса"_s);
    p.progress->setAccessibleName(u"Индикатор хода процесса"_s);
    bar->addWidget(p.progress);
    p.count = pane("countPane", CountPaneWidth, Qt::AlignHCenter,
        u"Количество карточек на сервере:\nс уникальными позывными / все"_s);
    bar->addWidget(p.count);
    p.filter = pane("filterPane", 0, Qt::AlignLeft, u"Индикатор фильтра"_s);
    // The stretch of 1 gives this last pane the room the fixed ones leave.
    bar->addWidget(p.filter, 1);
    return p;
}
