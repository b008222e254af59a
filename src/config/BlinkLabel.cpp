// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/BlinkLabel.h"

BlinkLabel::BlinkLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_shown = !m_shown;
        update();
    });
}

void BlinkLabel::setBlinkInterval(int ms)
{
    m_timer.setInterval(ms);
}

void BlinkLabel::setBlinking(bool on)
{
    m_shown = true;
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void BlinkLabel::paintEvent(QPaintEvent *event)
{
    // The label keeps its place in the layout while its text is off.
    if (m_shown)
        QLabel::paintEvent(event);
}
