// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work that waits for the main window's first frame: it runs, in the order given, once that
// frame has been drawn and handed to the display, so that none of it stands between the start
// and the frame.
#include <QObject>

#include <functional>
#include <vector>

class QWidget;

class FirstFrame : public QObject
{
public:
    explicit FirstFrame(QWidget *window); // watches the application's events until the frame
    ~FirstFrame() override;
    void then(std::function<void()> work);

    // For the start-up benchmark: prints the present moment, in nanoseconds of the system clock,
    // as one line on the standard output.
    static void printMoment();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    std::vector<std::function<void()>> m_work;
    bool m_seen = false;
};
