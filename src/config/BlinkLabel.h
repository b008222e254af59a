// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A label whose text blinks: shown for one interval, hidden for the next.
#include <QLabel>
#include <QTimer>

class BlinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit BlinkLabel(const QString &text, QWidget *parent = nullptr);

    void setBlinkInterval(int ms);
    int blinkInterval() const { return m_timer.interval(); }
    void setBlinking(bool on);
    bool isBlinking() const { return m_timer.isActive(); }
    bool isTextShown() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer m_timer;
    bool m_shown = true;
};
