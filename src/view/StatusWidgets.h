// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small status-bar widgets of the main window.
#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

class QStatusBar;

// Three segments, green, yellow and red from the left; value 0..3 lights that many.
class MeterWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Segments = 3;
    static constexpr int Width = 24;

    explicit MeterWidget(QWidget *parent = nullptr);

    int value() const { return m_value; }
    void setValue(int value); // clamped to 0..3

    // Colour segment `segment` (0..2) shows when lit or unlit.
    static QColor segmentColor(int segment, bool lit);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_value = 0;
};

// Makes a plain progress bar draw ten blue segments (RGB 63, 63, 255) and no text; the lit
// segments follow the value (a full bar lights all ten).
inline constexpr int ProgressSegments = 10;
void styleSegmentedProgressBar(QProgressBar *bar);
int litProgressSegments(const QProgressBar *bar);
// Shows `percent` on a segmented bar in whole segments (a tenth each): what the bar draws is the
// same, and a screen reader hears ten changes in a run, not a hundred.
void showProgressInSegments(QProgressBar *bar, int percent);

// A status pane keeps its own width while its text fits and grows when it does not (six-digit
// counters), so no text is ever clipped.
void fitPaneWidth(QLabel *pane, int minimumWidth);
inline constexpr int CountPaneWidth = 85; // grows for counters that do not fit

// The main window's status bar, from the left: hints, the meter, the card run's pace, the
// progress bar, the counters, the filter (or the step of "Получить новое для всех"). The panes
// are plain widgets whose slots (setText, setValue) the fronts of the jobs connect.
struct StatusPanes
{
    QLabel *hint = nullptr;
    MeterWidget *meter = nullptr;
    QLabel *timeout = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *count = nullptr;
    QLabel *filter = nullptr;
};
StatusPanes addStatusPanes(QStatusBar *bar);
