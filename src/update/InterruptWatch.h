// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl+C (SIGINT) and SIGTERM as a Qt signal on the thread that made the watch, so that a
// command-line run can stop in good order: the handler itself only writes a byte into a pipe
// (all that is safe inside a signal handler); the event loop reads it. The previous handlers
// come back when the watch is destroyed. On Windows the console's Ctrl+C and close events.
#include <QObject>

#include <memory>

class InterruptWatch : public QObject
{
    Q_OBJECT
public:
    explicit InterruptWatch(QObject *parent = nullptr);
    ~InterruptWatch() override;

Q_SIGNALS:
    // count: 1 for the first interrupt, 2 for the second ...
    void interrupted(int count);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_count = 0;
    Q_INVOKABLE void deliver();
};
