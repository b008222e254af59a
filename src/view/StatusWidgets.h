#pragma once
// Small status-bar widgets of the main window.
#include <QColor>
#include <QProgressBar>
#include <QWidget>

// Three segments, green, yellow and red from the left; value 0..3 lights that many.
class MeterWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Segments = 3;
    static constexpr int Width = 24;

    explicit MeterWidget(QWidget *parent = nullptr);

    int value() const { return value_; }
    void setValue(int value);  // clamped to 0..3

    // Colour segment `segment` (0..2) shows when lit or unlit.
    static QColor segmentColor(int segment, bool lit);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int value_ = 0;
};

// A progress bar drawn as ten blue segments and no text; lit segments follow the value.
class SegmentedProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    static constexpr int Segments = 10;
    static QColor segmentColor() { return QColor(63, 63, 255); }

    explicit SegmentedProgressBar(QWidget *parent = nullptr);

    int litSegments() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
